#pragma once
// The entry point of the benchmark programs that run windows: an offscreen
// widget application, then every benchmark asked for on the command line.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <functional>

// beforeExit runs while the application still exists (what the benchmarks
// set up for the whole run goes there).
inline int runWidgetBenchmarks(int argc, char** argv, const std::function<void()>& beforeExit = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeExit)
        beforeExit();
    return 0;
}
