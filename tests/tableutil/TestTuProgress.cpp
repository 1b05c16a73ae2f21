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

#include <functional>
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

// A utility on a table with both status windows attached.
struct Watched {
    TTUtility tu;
    TVerifyDlg verifyDlg;
    TRebuildDlg rebuildDlg;
    explicit Watched(const QString& table)
    {
        tu.setCBVerifyDialog(&verifyDlg);
        tu.setCBRebuildDialog(&rebuildDlg);
        tu.setTableName(table);
    }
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
    Watched w(table);
    TTUtility& tu = w.tu;
    TVerifyDlg& verifyDlg = w.verifyDlg;
    TRebuildDlg& rebuildDlg = w.rebuildDlg;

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

// The Abort button of the rebuild window and Escape in the verify window
// (where the window system delivers it), pressed once the meters moved.
TEST_F(TuProgressTest, AbortInTheStatusWindowStopsTheWorkAndLeavesTheTableAsItWas)
{
    Watched w(table);
    TTableDesc* desc = w.tu.GetTableDesc();
    const QByteArray before = tutest::tableDigest(table);
    struct Case {
        const char* name;
        std::function<void()> work;
        std::function<QDialog*()> window;
        std::function<int()> progress; // -1 while no window shows
        int full;                      // the progress when done
        std::function<void(QDialog*)> stop;
    };
    const Case cases[] = {
        {"Abort button of the rebuild window", [&] { w.tu.Rebuild(desc); }, [&] { return w.rebuildDlg.window(); },
         [&] {
             TFormRebuildStatus* f = w.rebuildDlg.window();
             return f && f->isVisible() ? f->meter()->Progress() : -1;
         },
         100,
         [](QDialog* f) {
             QTest::mouseClick(f->findChild<QPushButton*>(QStringLiteral("cmdAbort")), Qt::LeftButton);
         }},
        {"Escape in the verify window", [&] { w.tu.Verify(); }, [&] { return w.verifyDlg.window(); },
         [&] { return meterSum(w.verifyDlg.window()); }, 700,
         [](QDialog* f) {
             QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : f;
             QTest::keyClick(target, Qt::Key_Escape);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int pressedAt = -1;
        QTimer timer;
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            const int v = c.progress();
            if (pressedAt < 0 && v > 0) {
                pressedAt = v;
                c.stop(c.window());
            }
        });
        timer.start();
        EXPECT_THROW(tableutil::runInBackground(c.work), EAbort);
        timer.stop();
        EXPECT_GT(pressedAt, 0);
        EXPECT_LT(pressedAt, c.full);
        EXPECT_EQ(c.window(), nullptr);
        EXPECT_EQ(tutest::tableDigest(table), before);
    }

    // The next operation starts afresh.
    tableutil::runInBackground([&] { w.tu.Verify(); });
    EXPECT_EQ(w.tu.VerifyErrorLevel(), 0);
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
