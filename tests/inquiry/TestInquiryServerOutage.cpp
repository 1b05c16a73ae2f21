// The database server going away while the entry and list windows are open
// (its cluster stopped, then started again): each action in between is one
// message naming the server, nothing is half-written, and the next action
// after the server is back works without the window being opened again.
#include "InquiryFixture.h"

#include <TNInquiryInput.h>
#include <InquiryGridModel.h>
#include <TNInquiryUnit.h>

#include <Desk.h>
#include <MessageBox.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

class InquiryServerOutage : public InquiryWorld {
protected:
    bool tablesOnServer() const override { return true; }
    static lumtest::PgCluster& cluster() { return lumtest::PgCluster::shared(); }

    // The boxes shown, each one an error naming the server.
    static void expectServerBoxes(const lum::ScriptedMessages& boxes, size_t count) {
        ASSERT_EQ(boxes.boxes().size(), count) << boxes.texts().join(QLatin1Char('|')).toStdString();
        for (const lum::MsgRequest& box : boxes.boxes()) {
            EXPECT_EQ(box.type, lum::MsgType::Error);
            EXPECT_TRUE(box.text.contains(cluster().socketDir())) << box.text.toStdString();
        }
    }
};

} // namespace

// A save waits for another workstation's uncommitted row with the same key
// when the server stops: the company's next control number, already moved
// inside the save's transaction, goes back with the row. Saved again once
// the server is back, the inquiry takes that number.
TEST_F(InquiryServerOutage, SaveCutOffByTheServerWritesNothingAndGoesThroughOnceItIsBack) {
    tabledb::execSql(dataDir(), QStringLiteral("UPDATE \"Company.DB\" SET UseAutoControl = 1, Control = '100'"));
    const int savedTimeout = tabledb::busyTimeout();
    tabledb::setBusyTimeout(60000); // the wait ends with the server, not with the timeout
    lum::ScriptedMessages boxes;
    auto w = std::make_unique<TFrmTNInquiryInput>(*data, TFrmTNInquiryInput::Mode::New, context);
    w->show();
    ASSERT_TRUE(desk::showActive(w.get()));
    auto* control = w->findChild<QLineEdit*>(QStringLiteral("txtControlNumber"));
    ASSERT_EQ(control->text(), QStringLiteral("100"));
    const QString vin = QStringLiteral("1ZKA6U5WXBE929328");
    w->findChild<QLineEdit*>(QStringLiteral("txtVINNumber"))->setFocus(Qt::TabFocusReason);
    desk::type(vin);

    // The other workstation: the same inquiry's key, inserted and not committed.
    QProcess other;
    other.start(QStringLiteral("/usr/lib/postgresql/15/bin/psql"),
                {QStringLiteral("-h"), cluster().socketDir(), QStringLiteral("-U"), QStringLiteral("lum"),
                 QStringLiteral("-d"), QStringLiteral("postgres"), QStringLiteral("-XAtq")});
    ASSERT_TRUE(other.waitForStarted());
    other.write(QStringLiteral("BEGIN;\nINSERT INTO \"%1\".\"LumInquiry.DB\" (companycode, statecode, userid, inqid, "
                               "controlnbr, machinecode) VALUES ('1', 'TN', 'CLERK', 'VIN:%2', '100', '%3');\n"
                               "SELECT 'held';\n")
                    .arg(schema(), vin, context.MachineCode)
                    .toUtf8());
    ASSERT_TRUE(QTest::qWaitFor([&] { return other.readAllStandardOutput().contains("held"); }, 20000));

    // Stops the server as soon as the save waits for that row.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        for (int i = 0; i < 600; ++i) {
            const QString waiting =
                cluster().psql(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted")).trimmed();
            if (waiting != QLatin1String("0")) {
                cluster().stop();
                stopped = true;
                return;
            }
            QThread::msleep(50);
        }
    });
    desk::alt('s');
    stopper.join();
    tabledb::setBusyTimeout(savedTimeout);
    other.closeWriteChannel();
    other.waitForFinished(10000);
    ASSERT_TRUE(stopped) << "the save never waited for the other row";

    expectServerBoxes(boxes, 1);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QStringLiteral("The inquiry was not saved.")));
    // The clerk's entry stays, to be saved again.
    EXPECT_EQ(control->text(), QStringLiteral("100"));
    EXPECT_EQ(w->findChild<QLineEdit*>(QStringLiteral("txtVINNumber"))->text(), vin);

    boxes.clear();
    cluster().start();
    EXPECT_EQ(inquiryCount(), 0);
    EXPECT_EQ(companyControl(), QStringLiteral("100")); // went back with the row
    desk::alt('s');
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(inquiryCount(), 1);
    EXPECT_EQ(inquiryField(QStringLiteral("100"), "InqID"), QStringLiteral("VIN:") + vin);
    EXPECT_EQ(companyControl(), QStringLiteral("101"));
}

// The list window's actions while the server is away: each is one message
// (no crash, no unhandled error, the grid still paints), and once the
// server is back the same window's next action goes through.
TEST_F(InquiryServerOutage, ListActionsWhileTheServerIsAwayAreMessagesAndWorkOnceItIsBack) {
    addCodes(1, QStringLiteral("DEMO01"));
    for (int i = 1; i <= 3; ++i)
        addInquiry(QStringLiteral("VIN:AAA%1").arg(i), QString::number(i));
    lum::ScriptedMessages boxes;
    auto window = std::make_unique<TfrmTNInquiry>(context);
    window->resize(640, 480);
    window->show();
    ASSERT_TRUE(desk::showActive(window.get()));
    ASSERT_EQ(window->gridModel()->rowCount(), 3);
    ASSERT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();

    // Restarted while nobody used it: the next action simply works.
    cluster().stop();
    cluster().start();
    window->grid()->setFocus(Qt::TabFocusReason);
    desk::key(Qt::Key_Space); // marks the current row
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window->MarkedCount(), 1);

    cluster().stop();
    window->findChild<QAction*>(QStringLiteral("mnuSelectAll"))->trigger(); // from the grid's pop-up menu
    desk::key(Qt::Key_Space);
    desk::click(window->findChild<QCheckBox*>(QStringLiteral("cbIncludePrintedInquiry")));
    window->grid()->viewport()->repaint();
    expectServerBoxes(boxes, 3);
    EXPECT_EQ(window->MarkedCount(), 1);

    boxes.clear();
    cluster().start();
    desk::click(window->findChild<QCheckBox*>(QStringLiteral("cbIncludePrintedInquiry"))); // back to unprinted rows
    window->findChild<QAction*>(QStringLiteral("mnuSelectAll"))->trigger();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window->MarkedCount(), 3);
    EXPECT_EQ(tabledb::execSql(dataDir(), QStringLiteral("SELECT COUNT(*) FROM \"LumInquiry.DB\" WHERE "
                                                         "InqRecordSelected = 1"))
                  .rows[0][0]
                  .toInt(),
              3);
}
