// Long verifications and rebuilds: the work runs off the window thread, the
// status windows move and answer Abort meanwhile, and the same work runs
// with no window at all.
#include "TuFixture.h"

#include <Meter.h>
#include <Rebdlg.h>
#include <Tu.h>
#include <TuWorker.h>
#include <Verdlg.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <thread>

namespace {

class TuProgressTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One large table for the suite, copied for each test.
        s_dir = new QTemporaryDir;
        tutest::makeOrders(s_dir->path(), QStringLiteral("BIG.DB"), 150000);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        table = dir.path() + QStringLiteral("/ORDERS.DB");
        ASSERT_TRUE(QFile::copy(s_dir->path() + QStringLiteral("/BIG.DB"), table));
    }

    // Samples fn on the window thread every few milliseconds while work runs
    // in the background; returns the values seen.
    template <typename F> QList<int> sampleWhile(const std::function<void()>& work, F fn)
    {
        QList<int> seen;
        QTimer timer;
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const int v = fn();
            if (v >= 0 && (seen.isEmpty() || seen.last() != v))
                seen << v;
        });
        timer.start();
        tableutil::runInBackground(work);
        timer.stop();
        return seen;
    }

    static QTemporaryDir* s_dir;
    QTemporaryDir dir;
    QString table;
};
QTemporaryDir* TuProgressTest::s_dir = nullptr;

// The seven meters of a showing verify window added up (-1 when none shows).
int meterSum(TFormVerifyStatus* w)
{
    if (!w || !w->isVisible())
        return -1;
    int sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += w->meter(i)->Progress();
    return sum;
}

TEST_F(TuProgressTest, StatusWindowsMoveWhileTheWorkRunsOffTheWindowThread)
{
    TTUtility tu;
    TVerifyDlg verifyDlg;
    TRebuildDlg rebuildDlg;
    tu.setCBVerifyDialog(&verifyDlg);
    tu.setCBRebuildDialog(&rebuildDlg);
    tu.setTableName(table);

    Qt::HANDLE workThread = nullptr;
    tu.OnInfoRebuild = [&](QObject*, const TRebuildCBData&) { workThread = QThread::currentThreadId(); };
    // The data meter of the verify window and the rebuild window's meter, as
    // the window thread sees them while the work runs.
    const QList<int> verifyMeter = sampleWhile([&] { tu.Verify(); }, [&] { return meterSum(verifyDlg.window()); });
    const QList<int> rebuildMeter = sampleWhile([&] { tu.Rebuild(tu.GetTableDesc()); }, [&] {
        return rebuildDlg.window() && rebuildDlg.window()->isVisible() ? rebuildDlg.window()->meter()->Progress() : -1;
    });
    EXPECT_NE(workThread, nullptr);
    EXPECT_NE(workThread, QThread::currentThreadId()) << "the rebuild ran on the window thread";

    // Values seen strictly between the start and the end.
    auto between = [](const QList<int>& values, int end = 100) {
        QSet<int> inner;
        for (int v : values)
            if (v > 0 && v < end)
                inner.insert(v);
        return inner.size();
    };
    EXPECT_GE(between(verifyMeter, 700), 3) << "verify meters seen at " << verifyMeter.size() << " values";
    EXPECT_GE(between(rebuildMeter, 100), 3) << "rebuild meter seen at " << rebuildMeter.size() << " values";
    EXPECT_EQ(verifyDlg.window(), nullptr);
    EXPECT_EQ(rebuildDlg.window(), nullptr);
    EXPECT_EQ(tutest::rowCount(table), 150000);
    EXPECT_EQ(tu.LastRebuild().Copied, 150000);
    EXPECT_EQ(tu.LastRebuild().Lost, 0);
}

TEST_F(TuProgressTest, AbortInTheStatusWindowStopsTheWorkAndLeavesTheTableAsItWas)
{
    TTUtility tu;
    TVerifyDlg verifyDlg;
    TRebuildDlg rebuildDlg;
    tu.setCBVerifyDialog(&verifyDlg);
    tu.setCBRebuildDialog(&rebuildDlg);
    tu.setTableName(table);
    TTableDesc* desc = tu.GetTableDesc();
    const QByteArray before = tutest::tableDigest(table);

    // Abort pressed once the meter has moved.
    int pressedAt = -1;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TFormRebuildStatus* w = rebuildDlg.window();
        if (pressedAt < 0 && w && w->meter()->Progress() > 0) {
            pressedAt = w->meter()->Progress();
            auto* abort = w->findChild<QPushButton*>(QStringLiteral("cmdAbort"));
            QTest::mouseClick(abort, Qt::LeftButton);
        }
    });
    timer.start();
    EXPECT_THROW(tableutil::runInBackground([&] { tu.Rebuild(desc); }), EAbort);
    timer.stop();
    EXPECT_GT(pressedAt, 0);
    EXPECT_LT(pressedAt, 100);
    EXPECT_EQ(rebuildDlg.window(), nullptr);
    EXPECT_EQ(tutest::tableDigest(table), before);

    // Escape in the verify window, where the window system delivers it.
    bool escaped = false;
    QObject::disconnect(&timer, nullptr, nullptr, nullptr);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        TFormVerifyStatus* w = verifyDlg.window();
        if (!escaped && meterSum(w) > 0) {
            escaped = true;
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : w;
            QTest::keyClick(target, Qt::Key_Escape);
        }
    });
    timer.start();
    EXPECT_THROW(tableutil::runInBackground([&] { tu.Verify(); }), EAbort);
    timer.stop();
    EXPECT_TRUE(escaped);

    // The next operation starts afresh.
    tableutil::runInBackground([&] { tu.Verify(); });
    EXPECT_EQ(tu.VerifyErrorLevel(), 0);
}

// An observer of a program without windows, on a thread without an event loop.
struct Recorder : TUtilityObserver {
    QStringList events;
    int lastPercent = -1;
    int abortAt = 101;
    void operationStarted(TTUtility&, TUOperation op) override { events << (op == tuVerify ? "verify" : "rebuild"); }
    void rebuildProgress(TTUtility& tu, const TRebuildCBData& d) override
    {
        if (d.PercentDone >= 0)
            lastPercent = d.PercentDone;
        if (d.PercentDone >= abortAt)
            tu.Abort();
    }
    void operationFinished(TTUtility&, TUOperation op) override { events << (op == tuVerify ? "/verify" : "/rebuild"); }
};

TEST_F(TuProgressTest, TheWorkRunsWithoutWindowsOnAnyThreadAndAnObserverCanStopIt)
{
    Recorder recorder;
    TTUtility tu;
    tu.setCBRebuildDialog(&recorder);
    tu.setTableName(table);
    TTableDesc* desc = tu.GetTableDesc();
    const QByteArray before = tutest::tableDigest(table);
    recorder.abortAt = 30;
    bool aborted = false;
    std::thread([&] {
        try {
            tu.Rebuild(desc);
        } catch (const EAbort&) {
            aborted = true;
        }
    }).join();
    EXPECT_TRUE(aborted);
    EXPECT_EQ(recorder.events, (QStringList{"rebuild", "/rebuild"}));
    EXPECT_GE(recorder.lastPercent, 30);
    EXPECT_LT(recorder.lastPercent, 100);
    EXPECT_EQ(tutest::tableDigest(table), before);
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());

    recorder.abortAt = 101;
    std::thread([&] { tu.Rebuild(desc); }).join();
    EXPECT_EQ(recorder.lastPercent, 100);
    EXPECT_EQ(tu.LastRebuild().Copied, 150000);
}

} // namespace
