// The inquiry list window: filter, marks, tool-bar state, deleting, and the
// transmission through the host library's built-in demo host, with the
// replies spread over their rows and printed.
#include "InquiryFixture.h"

#include <CommInfo.h>
#include <HostCalls.h>
#include <HostCases.h>
#include <HostSimProcess.h>
#include <InquiryGridModel.h>
#include <InquiryPrinting.h>
#include <LumTbls.h>
#include <TNInquiryUnit.h>

#include <CStrres.h>
#include <Clock.h>
#include <Desk.h>
#include <LumDmvCodes.h>
#include <ModalScript.h>
#include <TNInquiryInput.h>
#include <MessageBox.h>
#include <Mnemonics.h>
#include <Nexa32.h>
#include <UrlOpener.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <map>

namespace {

// What the report printer was given: the one row of the find view.
struct Printed {
    QString inqId;
    QString title;
    bool dln = false;
    qint64 rows = 0;
};

class InquiryList : public InquiryWorld {
protected:
    void SetUp() override {
        InquiryWorld::SetUp();
        addCodes(1, QStringLiteral("DEMO01"), QStringLiteral("TN000101"));
        if (!ResLib)
            ResLib = LoadResourceLibrary(LumApp->ExeDir, QString::fromLatin1(kResLibFileName));
        NexaSetDirectory(NexaShortString((LumApp->DataRoot + QStringLiteral("NEXA32")).toStdString()));
        m_previousPrinter = SetInquiryReportPrinter([this](bool dln, TdmTNLumData& d, bool, QWidget*) {
            Printed p;
            p.dln = dln;
            p.rows = d.LumInquiryFindTbl.recordCount();
            p.inqId = d.LumInquiryFindTbl.fieldByName(QStringLiteral("InqID")).asString();
            p.title = d.LumInquiryFindTbl.fieldByName(QStringLiteral("S3ReportTitle")).asString();
            printed.push_back(p);
            return printerWorks;
        });
    }
    void TearDown() override {
        window.reset();
        SetInquiryReportPrinter(m_previousPrinter);
        NexaLumHostClose();
        InquiryWorld::TearDown();
    }

    static void logon(const char* user = "CLERK", const char* password = "CLERK1") {
        const NexaShortString empty("");
        ASSERT_NE(NexaPreAuthenticate(NexaShortString("DEMO01"), NexaShortString(user), NexaShortString(password),
                                      NexaShortString(TGlobal().AccessString().toStdString()), empty, empty, empty,
                                      empty),
                  0);
    }

    TfrmTNInquiry* open() {
        window = std::make_unique<TfrmTNInquiry>(context);
        window->resize(640, 480);
        window->show();
        QCoreApplication::processEvents();
        return window.get();
    }
    // The host library talks to the host server on that port.
    static void useHostServer(int port, int replyTimeoutMs) {
        QDir().mkpath(LumApp->DataRoot + QStringLiteral("NEXA32"));
        QFile ini(LumApp->DataRoot + QStringLiteral("NEXA32/NEXA32.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[Host]\nMode=Server\nAddress=127.0.0.1\nPort=%1\nConnectTimeout=5000\n"
                                 "ReplyTimeout=%2\n")
                      .arg(port)
                      .arg(replyTimeoutMs)
                      .toLatin1());
    }
    QAction* action(const char* name) { return window->findChild<QAction*>(QString::fromLatin1(name)); }
    bool enabled(const char* name) { return action(name)->isEnabled(); }
    QString caption() { return window->findChild<QGroupBox*>(QStringLiteral("gbInquiries"))->title(); }

    // The list in control number order, as the pop-up menu sets it.
    void byControl() { action("mnuByControl")->trigger(); }
    // Marks rows by their control numbers through the grid.
    void mark(const QStringList& controls) {
        for (const QString& control : controls) {
            const int rows = window->gridModel()->rowCount();
            for (int r = 0; r < rows; ++r)
                if (window->gridModel()->index(r, 0).data().toString() == control) {
                    window->SetCurrentRow(r);
                    window->ToggleMark();
                }
        }
    }

    std::vector<Printed> printed;
    bool printerWorks = true;
    std::unique_ptr<TfrmTNInquiry> window;

private:
    TInquiryReportPrinter m_previousPrinter;
};

} // namespace

TEST_F(InquiryList, ShowsOnlyThisClerksUnprintedRowsAndFollowsTheMarks) {
    addInquiry(QStringLiteral("VIN:AAA"), QStringLiteral("1"));
    addInquiry(QStringLiteral("LIC:BBB"), QStringLiteral("2"));
    addInquiry(QStringLiteral("VIN:CCC"), QStringLiteral("3"), QStringLiteral("CLERK"), {}, "Yes");
    addInquiry(QStringLiteral("VIN:DDD"), QStringLiteral("4"), QStringLiteral("OTHER"));
    addInquiry(QStringLiteral("VIN:EEE"), QStringLiteral("5"), QStringLiteral("CLERK"), QStringLiteral("0000FFFF"));
    lum::ScriptedMessages boxes;
    open();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Vuzidedod Ozozivi Window"));
    EXPECT_EQ(caption(), QStringLiteral(" Inquiry Request [ 2 ] "));
    EXPECT_EQ(window->gridModel()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Record Printed  "));
    EXPECT_EQ(window->gridModel()->index(0, 1).data().toString(), QStringLiteral("BBB")); // key order
    EXPECT_TRUE(enabled("sbEditOrModify"));
    EXPECT_TRUE(enabled("sbDelete"));
    EXPECT_FALSE(enabled("sbTransmit"));
    EXPECT_FALSE(enabled("sbReprintInquiry"));

    // Double click marks; Space marks and moves on.
    window->SetCurrentRow(0);
    emit window->grid()->doubleClicked(window->gridModel()->index(0, 0));
    EXPECT_EQ(window->MarkedCount(), 1);
    EXPECT_TRUE(enabled("sbTransmit"));
    EXPECT_EQ(window->gridModel()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::cyan));
    QTest::keyClick(window->grid(), Qt::Key_Space); // unmarks row 0, moves on
    EXPECT_EQ(window->MarkedCount(), 0);
    EXPECT_EQ(window->CurrentRow(), 1);
    QTest::keyClick(window->grid(), Qt::Key_Space);
    EXPECT_EQ(window->MarkedCount(), 1);
    window->DeselectAll();
    EXPECT_EQ(window->MarkedCount(), 0);
    EXPECT_FALSE(enabled("sbTransmit"));
    window->SelectAll();
    EXPECT_EQ(window->MarkedCount(), 2);

    // The printed rows: Open and Transmit off, Print follows the marks.
    window->findChild<QCheckBox*>(QStringLiteral("cbIncludePrintedInquiry"))->click();
    EXPECT_EQ(caption(), QStringLiteral(" Inquiry Request [ 1 ] "));
    EXPECT_FALSE(enabled("sbEditOrModify"));
    EXPECT_FALSE(enabled("sbTransmit"));
    EXPECT_FALSE(enabled("sbReprintInquiry"));
    window->ToggleMark();
    EXPECT_TRUE(enabled("sbReprintInquiry"));
}

TEST_F(InquiryList, MarksDoNotSurviveReopening) {
    addInquiry(QStringLiteral("VIN:AAA"), QStringLiteral("1"));
    addInquiry(QStringLiteral("VIN:BBB"), QStringLiteral("2"));
    addInquiry(QStringLiteral("VIN:CCC"), QStringLiteral("3"), QStringLiteral("CLERK"), {}, "Yes", true);
    open();
    window->SelectAll();
    EXPECT_EQ(window->MarkedCount(), 2);
    window->close();
    window.reset();
    open();
    EXPECT_EQ(window->MarkedCount(), 0);
    // A row the filter hid keeps its mark.
    EXPECT_EQ(inquiryField(QStringLiteral("3"), "InqRecordSelected"), QStringLiteral("1"));
}

TEST_F(InquiryList, DeleteAsksPerRowInSelectionOrder) {
    struct Case {
        std::vector<int> answers;
        QStringList left;
        int questions;
    } cases[] = {
        {{lum::mrAll}, {}, 1},
        {{lum::mrYes, lum::mrCancel}, {QStringLiteral("2"), QStringLiteral("3")}, 2},
        {{lum::mrNo, lum::mrYes, lum::mrYes}, {QStringLiteral("1")}, 3},
    };
    for (const Case& c : cases) {
        tabledb::execSql(dataDir(), QStringLiteral("DELETE FROM \"LumInquiry.DB\""));
        for (const char* control : {"1", "2", "3"})
            addInquiry(QStringLiteral("VIN:V") + QLatin1String(control), QString::fromLatin1(control));
        lum::ScriptedMessages boxes;
        for (int a : c.answers)
            boxes.answer(a);
        open();
        auto* selection = window->grid()->selectionModel();
        for (int r = 0; r < 3; ++r)
            selection->select(window->gridModel()->index(r, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window->sbDeleteClick();
        ASSERT_EQ(int(boxes.boxes().size()), c.questions);
        EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("About to delete VIN:V1 record. Ok to continue? "));
        EXPECT_EQ(boxes.boxes()[0].buttons, lum::btnYes | lum::btnNo | lum::btnCancel | lum::btnAll);
        QStringList left;
        for (const auto& row : tabledb::execSql(dataDir(), QStringLiteral("SELECT ControlNbr FROM \"LumInquiry.DB\" "
                                                                          "ORDER BY ControlNbr"))
                                   .rows)
            left << row[0].toString();
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(caption(), QStringLiteral(" Inquiry Request [ %1 ] ").arg(c.left.size()));
        window.reset();
    }
}

TEST_F(InquiryList, DeletingTheLastMarkedRowTurnsTransmitOff) {
    addInquiry(QStringLiteral("VIN:AAA"), QStringLiteral("1"));
    addInquiry(QStringLiteral("VIN:BBB"), QStringLiteral("2"));
    lum::ScriptedMessages boxes;
    open();
    mark({QStringLiteral("2")});
    EXPECT_TRUE(enabled("sbTransmit"));
    window->grid()->selectionModel()->clearSelection();
    window->grid()->selectionModel()->select(window->gridModel()->index(window->CurrentRow(), 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
    boxes.answer(lum::mrYes);
    window->sbDeleteClick();
    EXPECT_EQ(window->MarkedCount(), 0);
    EXPECT_FALSE(enabled("sbTransmit"));
    EXPECT_EQ(inquiryField(QStringLiteral("2"), "InqID"), QStringLiteral("<none>"));
}

// Without a code row the clerk is sent to the code window each time the list
// window is shown, and New stays off until codes exist.
TEST_F(InquiryList, MissingCodesSendTheClerkToTheCodeWindow) {
    tabledb::execSql(dataDir(), QStringLiteral("DELETE FROM \"LumCodes.DB\""));
    lum::ScriptedMessages boxes;
    int codeWindows = 0;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            EXPECT_EQ(modal->objectName(), QStringLiteral("frmTNCodes"));
            ++codeWindows;
            modal->close();
        }
    });
    auto closeCodeWindow = [&] { closer.start(); };
    closeCodeWindow();
    open();
    QTest::qWait(50);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("You must enter the CMF number for this company before "
                                                    "proceeding.\rThis number is assigned by Lum."));
    EXPECT_EQ(codeWindows, 1);
    EXPECT_FALSE(enabled("sbNew"));
    window->hide();
    closeCodeWindow();
    window->show();
    QTest::qWait(50);
    EXPECT_EQ(boxes.boxes().size(), 2u);
    EXPECT_EQ(codeWindows, 2);
}

// The logon's CMF number had no code row, so no company is current. The
// number entered in the code window that opens by itself makes its company
// this window's one: the clerk records at once, under that company.
TEST_F(InquiryList, CodesEnteredWhenTheLogonFoundNoCompanyLetTheClerkRecordAtOnce) {
    tabledb::execSql(dataDir(), QStringLiteral("DELETE FROM \"LumCodes.DB\""));
    CurrentCompanyId = 0;
    context.CompanyId = 0;
    lum::ScriptedMessages boxes;
    ModalScript script;
    script.then<TfrmLumCodes>([](TfrmLumCodes* w) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        desk::key(Qt::Key_Tab); // from the company list to the CMF number
        desk::type(QStringLiteral("demo01"));
        desk::alt('s');
        desk::alt('x');
    });
    window = std::make_unique<TfrmTNInquiry>(context);
    window->resize(640, 480);
    desk::showActive(window.get()); // the code window comes over it at once
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.finished() && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const auto codes = tabledb::execSql(dataDir(), QStringLiteral("SELECT CompanyID, LumCode FROM \"LumCodes.DB\"")).rows;
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0][0].toInt(), 1);
    EXPECT_EQ(codes[0][1].toString(), QStringLiteral("DEMO01"));
    const auto controlsOn = [this] {
        return enabled("sbNew") && enabled("sbPassword") &&
               window->findChild<QCheckBox*>(QStringLiteral("cbIncludePrintedInquiry"))->isEnabled() &&
               window->findChild<QCheckBox*>(QStringLiteral("cbPreviewReports"))->isEnabled();
    };
    EXPECT_TRUE(controlsOn());

    // Another Configure opens on that company and changes nothing.
    QString cmfShown;
    script.then<TfrmLumCodes>([&cmfShown](TfrmLumCodes* w) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        cmfShown = w->findChild<QLineEdit*>(QStringLiteral("dbeLumNumber"))->text();
        desk::alt('x');
    });
    desk::alt('c');
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.finished() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(cmfShown, QStringLiteral("DEMO01"));
    EXPECT_TRUE(controlsOn());

    script.then<TFrmTNInquiryInput>([](TFrmTNInquiryInput* w) {
        ASSERT_TRUE(QTest::qWaitFor([w] { return desk::focused() && desk::focused()->window() == w; }));
        desk::type(QStringLiteral("401"));
        desk::key(Qt::Key_Return);
        desk::type(QStringLiteral("1zka6u5wxbe929328"));
        desk::alt('s');
        desk::alt('x');
    });
    desk::alt('n');
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.finished() && !QApplication::activeModalWidget(); }));
    EXPECT_EQ(inquiryField(QStringLiteral("401"), "InqID"), QStringLiteral("VIN:1ZKA6U5WXBE929328"));
    EXPECT_EQ(inquiryField(QStringLiteral("401"), "CompanyCode"), QStringLiteral("1"));
    EXPECT_EQ(window->gridModel()->rowCount(), 1);
    EXPECT_EQ(boxes.boxes().size(), 1u) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// Every control is reached from the keyboard: Tab leaves the grid for the
// check boxes, and each check box answers its Alt key.
TEST_F(InquiryList, TabLeavesTheGridAndTheCheckBoxesAnswerTheirKeys) {
    addInquiry(QStringLiteral("VIN:AAA"), QStringLiteral("1"));
    addInquiry(QStringLiteral("VIN:BBB"), QStringLiteral("2"), QStringLiteral("CLERK"), {}, "Yes");
    window = std::make_unique<TfrmTNInquiry>(context);
    window->resize(640, 480);
    ASSERT_TRUE(desk::showActive(window.get()));
    EXPECT_EQ(SharedMnemonics(window.get()), QStringList{QStringLiteral("Alt+P: &Print / Chg &Pswd")});
    auto* grid = window->findChild<QTableView*>(QStringLiteral("dgInquiries"));
    auto* printed = window->findChild<QCheckBox*>(QStringLiteral("cbIncludePrintedInquiry"));
    auto* preview = window->findChild<QCheckBox*>(QStringLiteral("cbPreviewReports"));
    const QList<QWidget*> order{printed, preview, grid};
    // Round the window and back, from wherever the focus starts.
    const int start = order.indexOf(desk::focused());
    ASSERT_GE(start, 0) << "focus on " << (desk::focused() ? desk::focused()->objectName().toStdString() : "nothing");
    for (int i = 1; i <= 3; ++i) {
        desk::key(Qt::Key_Tab);
        EXPECT_EQ(desk::focused(), order[(start + i) % 3]) << i;
    }
    for (int i = 1; i <= 3; ++i) {
        desk::backTab();
        EXPECT_EQ(desk::focused(), order[(start + 3 - i) % 3]) << i;
    }

    desk::alt('r');
    EXPECT_TRUE(printed->isChecked());
    EXPECT_EQ(caption(), QStringLiteral(" Inquiry Request [ 1 ] "));
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("2"));
    desk::alt('e');
    EXPECT_TRUE(preview->isChecked());
    desk::alt('r');
    EXPECT_FALSE(printed->isChecked());
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("1"));
}

// ---------------------------------------------------------------------------
// Transmission through the demo host

TEST_F(InquiryList, TransmitRepliesLandInTheirRowsAndArePrinted) {
    lum::FixedClock clock(QDateTime(QDate(2026, 4, 2), QTime(14, 5)));
    logon();
    addInquiry(QStringLiteral("VIN:1ZKA6U5WXBE929328"), QStringLiteral("11"));
    addInquiry(QStringLiteral("LIC:PKN9324"), QStringLiteral("12"));
    addInquiry(QStringLiteral("DLN:834464478"), QStringLiteral("13"));
    addInquiry(QStringLiteral("VIN:NOTMARKED"), QStringLiteral("14"));
    lum::ScriptedMessages boxes;
    open();
    byControl();
    mark({QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13")});
    // What the progress window says, each time the session lets events in.
    QStringList progress;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&progress] {
        if (!frmCommInfo)
            return;
        const QString text = frmCommInfo->findChild<QLabel*>(QStringLiteral("lblTransInfo"))->text();
        if (progress.isEmpty() || progress.last() != text)
            progress << text;
    });
    watch.start(0);
    window->sbTransmitClick();
    watch.stop();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    for (const char* step : {"Sending and receiving VIN:1ZKA6U5WXBE929328, 1 of 3.",
                             "Sending and receiving LIC:PKN9324, 2 of 3.", "Sending and receiving DLN:834464478, 3 of 3."})
        EXPECT_TRUE(progress.contains(QString::fromLatin1(step))) << step << '\n'
                                                                  << progress.join(QLatin1Char('\n')).toStdString();

    ASSERT_EQ(printed.size(), 3u);
    EXPECT_EQ(printed[0].inqId, QStringLiteral("VIN:1ZKA6U5WXBE929328"));
    EXPECT_EQ(printed[0].title, QStringLiteral("Tennessee VIN Inquiry for DEMO MOTORS"));
    EXPECT_EQ(printed[0].rows, 1);
    EXPECT_EQ(printed[1].title, QStringLiteral("Tennessee Tag Inquiry for DEMO MOTORS"));
    EXPECT_TRUE(printed[2].dln);
    EXPECT_EQ(printed[2].title, QStringLiteral("Tennessee Driver License Status for DEMO MOTORS"));
    for (const char* control : {"11", "12", "13"}) {
        const QString c = QString::fromLatin1(control);
        EXPECT_EQ(inquiryField(c, "InqRecordTransmitOK"), QStringLiteral("1")) << control;
        EXPECT_EQ(inquiryField(c, "InqRecordPrinted"), QStringLiteral("Yes")) << control;
        EXPECT_EQ(inquiryField(c, "InqRecordSelected"), QStringLiteral("0")) << control;
        EXPECT_EQ(inquiryField(c, "InqRecordPrintedDate"), QStringLiteral("2026-04-02")) << control;
        EXPECT_EQ(inquiryField(c, "S3RequestDate"), QStringLiteral("04/02/26")) << control;
        EXPECT_EQ(inquiryField(c, "S3RequestTime"), QStringLiteral("02:05 PM")) << control;
    }
    EXPECT_FALSE(inquiryField(QStringLiteral("11"), "S4VehicleMakeBodyStyle").isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4}$"))
                    .match(inquiryField(QStringLiteral("11"), "S4ExpirationDate"))
                    .hasMatch())
        << inquiryField(QStringLiteral("11"), "S4ExpirationDate").toStdString();
    EXPECT_EQ(inquiryField(QStringLiteral("14"), "InqRecordTransmitOK"), QStringLiteral("0"));
    // Nothing left in the staging table; the list shows the unsent row only.
    EXPECT_EQ(tabledb::execSql(dataDir(), QStringLiteral("SELECT COUNT(*) FROM \"COMM.DB\"")).rows[0][0].toInt(), 0);
    EXPECT_EQ(caption(), QStringLiteral(" Inquiry Request [ 1 ] "));
}

// A stop of the host ends the walk: the reply before it is processed and
// printed, the row after it stays marked, and the status shows once.
TEST_F(InquiryList, HostStatusTwoStopsTheWalk) {
    logon();
    addInquiry(QStringLiteral("VIN:1ZKA6U5WXBE929328"), QStringLiteral("21"));
    addInquiry(QStringLiteral("LIC:STATUS2"), QStringLiteral("22"));
    addInquiry(QStringLiteral("LIC:PKN9324"), QStringLiteral("23"));
    lum::ScriptedMessages boxes;
    open();
    byControl();
    mark({QStringLiteral("21"), QStringLiteral("22"), QStringLiteral("23")});
    window->sbTransmitClick();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("The DMV is not available at this time.")});
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(inquiryField(QStringLiteral("21"), "InqRecordPrinted"), QStringLiteral("Yes"));
    for (const char* control : {"22", "23"}) {
        EXPECT_EQ(inquiryField(QString::fromLatin1(control), "InqRecordSelected"), QStringLiteral("1")) << control;
        EXPECT_EQ(inquiryField(QString::fromLatin1(control), "InqRecordTransmitOK"), QStringLiteral("0")) << control;
    }
    EXPECT_EQ(window->MarkedCount(), 2);
}

TEST_F(InquiryList, StatusNineLastIsProcessedAndShownOnce) {
    logon();
    addInquiry(QStringLiteral("VIN:1ZKA6U5WXBE929328"), QStringLiteral("31"));
    addInquiry(QStringLiteral("LIC:STATUS9"), QStringLiteral("32"));
    lum::ScriptedMessages boxes;
    open();
    byControl();
    mark({QStringLiteral("31"), QStringLiteral("32")});
    window->sbTransmitClick();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Data overflow.")});
    EXPECT_EQ(printed.size(), 2u);
    EXPECT_EQ(inquiryField(QStringLiteral("32"), "InqRecordPrinted"), QStringLiteral("Yes"));
}

// Cancel while the host takes its time: the progress window stays alive (its
// clock runs during the exchange), the session ends within a second of the
// click, nothing is processed or printed and the rows stay marked. The
// host's late answer is dropped: the next transmission gets its own reply.
TEST_F(InquiryList, CancelDuringASlowExchangeEndsTheSessionAtOnce) {
    HostSimProcess host({QStringLiteral("--fault"), QStringLiteral("delay=6000")});
    useHostServer(host.port(), 10000);
    logon();
    addInquiry(QStringLiteral("LIC:PKN9324"), QStringLiteral("41"));
    addInquiry(QStringLiteral("VIN:1ZKA6U5WXBE929328"), QStringLiteral("42"));
    lum::ScriptedMessages boxes;
    open();
    byControl();
    mark({QStringLiteral("41"), QStringLiteral("42")});

    auto label = [](const char* name) {
        return frmCommInfo->findChild<QLabel*>(QString::fromLatin1(name))->text();
    };
    QElapsedTimer exchange;  // from the first "Sending and receiving"
    QElapsedTimer sinceCancel;
    QStringList clocks;      // the elapsed clock as it read during the exchange
    QString message;         // the progress window's message after the click
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!frmCommInfo || sinceCancel.isValid())
            return;
        if (!exchange.isValid() && label("lblTransInfo").startsWith(QLatin1String("Sending and receiving")))
            exchange.start();
        if (!exchange.isValid())
            return;
        if (clocks.isEmpty() || clocks.last() != label("lblElTime"))
            clocks << label("lblElTime");
        // Cancel once the clock has been seen to move (a loaded machine may
        // be late with the first tick), and well before the host answers.
        if ((exchange.elapsed() >= 1000 && clocks.size() >= 2) || exchange.elapsed() >= 4500) {
            QTest::mouseClick(frmCommInfo->findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
            sinceCancel.start();
            message = label("lblMsg");
        }
    });
    watch.start(10);
    window->sbTransmitClick();
    const qint64 endedAfter = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    watch.stop();

    ASSERT_TRUE(sinceCancel.isValid()) << "no exchange was seen running for a second";
    RecordProperty("ms_from_cancel_to_session_end", int(endedAfter));
    EXPECT_LT(endedAfter, 1000);
    EXPECT_EQ(message, QStringLiteral("User aborted communications"));
    EXPECT_GE(clocks.size(), 2) << clocks.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(printed.empty());
    for (const char* control : {"41", "42"}) {
        EXPECT_EQ(inquiryField(QString::fromLatin1(control), "InqRecordSelected"), QStringLiteral("1")) << control;
        EXPECT_EQ(inquiryField(QString::fromLatin1(control), "InqRecordTransmitOK"), QStringLiteral("0")) << control;
    }
    EXPECT_EQ(window->MarkedCount(), 2);

    // The library's session closes once the late answer is in.
    ASSERT_TRUE(WaitForHostCalls(10000));
    QFile log(LumApp->DataRoot + QStringLiteral("NEXA32/NEXA32.LOG"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Close: session closed"));

    // Its answer went nowhere: the next transmission gets the reply to its
    // own request.
    mark({QStringLiteral("42")}); // unmarked again
    window->sbTransmitClick();
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].inqId, QStringLiteral("LIC:PKN9324"));
    EXPECT_EQ(inquiryField(QStringLiteral("41"), "InqRecordTransmitOK"), QStringLiteral("1"));
    EXPECT_EQ(inquiryField(QStringLiteral("42"), "InqRecordSelected"), QStringLiteral("0"));
}

// Failures the clerk meets are messages; rows without a reply stay marked.
TEST_F(InquiryList, FailuresAreMessagesAndKeepTheMarks) {
    struct Case {
        const char* plate;
        bool hostDown;
        QStringList messages;
    } cases[] = {
        {"HOSTMSG", false, {}},
        {"DROP", false, {QStringLiteral("Receive error has occurred.")}},
        {"PKN9324", true, {QStringLiteral("Communications failure.")}},
    };
    logon();
    for (const Case& c : cases) {
        tabledb::execSql(dataDir(), QStringLiteral("DELETE FROM \"LumInquiry.DB\""));
        if (c.hostDown) {
            // A host server that is not there.
            QFile ini(LumApp->DataRoot + QStringLiteral("NEXA32/NEXA32.INI"));
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write("[Host]\nMode=Server\nAddress=127.0.0.1\nPort=9\nConnectTimeout=500\nReplyTimeout=500\n");
        }
        addInquiry(QStringLiteral("LIC:") + QLatin1String(c.plate), QStringLiteral("51"));
        lum::ScriptedMessages boxes;
        open();
        mark({QStringLiteral("51")});
        window->sbTransmitClick();
        QStringList texts = boxes.texts();
        if (QLatin1String(c.plate) == QLatin1String("HOSTMSG")) {
            ASSERT_EQ(texts.size(), 1);
            EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Information);
        } else {
            EXPECT_EQ(texts, c.messages) << c.plate;
        }
        EXPECT_EQ(inquiryField(QStringLiteral("51"), "InqRecordSelected"), QStringLiteral("1")) << c.plate;
        EXPECT_EQ(inquiryField(QStringLiteral("51"), "InqRecordTransmitOK"), QStringLiteral("0")) << c.plate;
        EXPECT_TRUE(printed.empty());
        window.reset();
    }
}

// A row carrying an error text from the state is printed but stays
// unprinted in the list, with the text emptied; a report that could not be
// printed leaves its row replied and marked.
TEST_F(InquiryList, ErrorTextRowsAndFailedPrintsStayUnprinted) {
    logon();
    addInquiry(QStringLiteral("VIN:1ZKA6U5WXBE929328"), QStringLiteral("61"));
    tabledb::execSql(dataDir(), QStringLiteral("UPDATE \"LumInquiry.DB\" SET DMVErrorMessage = 'RECORD SUSPENDED'"));
    lum::ScriptedMessages boxes;
    open();
    mark({QStringLiteral("61")});
    window->sbTransmitClick();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordPrinted"), QStringLiteral("No"));
    EXPECT_EQ(inquiryField(QStringLiteral("61"), "DMVErrorMessage"), QString());
    EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordSelected"), QStringLiteral("0"));

    printerWorks = false;
    mark({QStringLiteral("61")});
    window->sbTransmitClick();
    EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordPrinted"), QStringLiteral("No"));
    EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordSelected"), QStringLiteral("1"));
    EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordTransmitOK"), QStringLiteral("1"));
}

// Stored replies that do not belong to a row of this clerk are not applied
// anywhere: the row is gone, or the reply names another request (the clerk
// is told which).
TEST_F(InquiryList, RepliesWithoutTheirRowAreNotApplied) {
    addInquiry(QStringLiteral("VIN:AAA111"), QStringLiteral("71"), QStringLiteral("CLERK"), {}, "No", true);
    lum::ScriptedMessages boxes;
    open();
    TdmLumTbls& staging = window->staging();
    staging.OpenInquiryStaging();
    auto store = [&](const QString& control, const QString& inqId, const QByteArray& record) {
        HostBuffer buffer{};
        std::memcpy(buffer.data(), record.constData(), size_t(record.size()));
        staging.AppendReply(1, control, inqId, buffer, std::uint16_t(record.size()));
    };
    // Group 3 names control 99: the reply of another inquiry.
    store(QStringLiteral("71"), QStringLiteral("VIN:AAA111"),
          QByteArray("TN02$DEMO01$$$$TINQ$0^$$$$AAA111^99$AAA111^TITLE9%"));
    store(QStringLiteral("72"), QStringLiteral("VIN:GONE"), QByteArray("TN02$DEMO01$$$$TINQ$0^$$$$GONE^72$GONE^T%"));
    window->transmission().ProcessReplies();
    EXPECT_EQ(inquiryField(QStringLiteral("71"), "InqRecordTransmitOK"), QStringLiteral("0"));
    EXPECT_EQ(inquiryField(QStringLiteral("71"), "S4TitleNumber"), QString());
    EXPECT_EQ(inquiryField(QStringLiteral("71"), "InqRecordSelected"), QStringLiteral("1"));
    EXPECT_EQ(inquiryCount(), 1);
    EXPECT_EQ(tabledb::execSql(dataDir(), QStringLiteral("SELECT COUNT(*) FROM \"COMM.DB\"")).rows[0][0].toInt(), 0);
    EXPECT_TRUE(printed.empty());
    ASSERT_EQ(boxes.texts().size(), 1);
    EXPECT_TRUE(boxes.texts()[0].contains(
        QStringLiteral("VIN:AAA111 (control number 71): the record answers another request")))
        << boxes.texts()[0].toStdString();
}

// The real host server, staged to answer with records that are no reply to
// the inquiry sent: random bytes, separators only, another request's reply,
// another request echoed, a reply cut in half, a reply whose values do not
// read; by plate, VIN and licence number. Those rows keep every field and
// their mark, nothing is printed for them, one box tells the clerk which
// inquiries they were, and the inquiries before, between and after them are
// answered and printed.
TEST_F(InquiryList, RecordsThatAreNoReplyLeaveTheirRowsAsTheyWere) {
    HostSimProcess host;
    useHostServer(host.port(), 5000);
    logon();
    const QMap<QString, QString> why = {
        {QStringLiteral("garbage"), QStringLiteral("the record is not laid out as a reply")},
        {QStringLiteral("separators"), QStringLiteral("the record answers another request")},
        {QStringLiteral("other"), QStringLiteral("the record answers another request")},
        {QStringLiteral("echo"), QStringLiteral("the record answers another request")},
        {QStringLiteral("cut"), QStringLiteral("the record is cut short")},
        {QStringLiteral("unreadable"), QStringLiteral("the record holds values that do not read as their fields")},
    };
    // Each staged record once by plate, VIN or licence in turn, in control
    // number order between good inquiries (11, R4 and Z9).
    struct Refused {
        QString control, inqId, why;
    };
    QList<Refused> refused;
    QSet<QString> staged;
    const hostsim::HostData hostData = hostsim::generateDemoData();
    static const char* const kKinds[] = {"VIN", "LIC", "DLN"}; // by NamedCase::By
    for (const hostsim::NamedCase& c : hostsim::namedCases()) {
        const QString fault = hostData.faults.value(c.value).text;
        if (!c.noReply || staged.contains(fault) || int(c.by) != int(refused.size() % 3))
            continue;
        staged.insert(fault);
        const QString control = QStringLiteral("R%1").arg(refused.size() < 3 ? refused.size() + 1 : refused.size() + 2);
        refused.append({control, QString::fromLatin1(kKinds[int(c.by)]) + QLatin1Char(':') + c.value, why.value(fault)});
        ASSERT_FALSE(refused.last().why.isEmpty()) << fault.toStdString();
    }
    ASSERT_EQ(refused.size(), why.size());
    const QMap<QString, QString> good = {{QStringLiteral("11"), QStringLiteral("VIN:1ZKA6U5WXBE929328")},
                                         {QStringLiteral("R4"), QStringLiteral("DLN:834464478")},
                                         {QStringLiteral("Z9"), QStringLiteral("LIC:PKN9324")}};
    QStringList all = good.keys();
    for (auto it = good.begin(); it != good.end(); ++it)
        addInquiry(it.value(), it.key());
    for (const Refused& r : refused) {
        addInquiry(r.inqId, r.control);
        all << r.control;
    }
    auto row = [this](const QString& control) {
        return tabledb::execSql(LumApp->DataDir, QStringLiteral("SELECT * FROM \"LumInquiry.DB\" WHERE ControlNbr = ?"),
                                {control})
            .rows;
    };
    lum::ScriptedMessages boxes;
    open();
    byControl();
    mark(all);
    std::map<QString, decltype(row(QString()))> before;
    for (const Refused& r : refused)
        before[r.control] = row(r.control);
    window->sbTransmitClick();

    QStringList printedIds;
    for (const Printed& p : printed)
        printedIds << p.inqId;
    EXPECT_EQ(printedIds, QStringList(good.values())) << printedIds.join(QLatin1Char(' ')).toStdString();
    for (const QString& c : good.keys()) {
        EXPECT_EQ(inquiryField(c, "InqRecordTransmitOK"), QStringLiteral("1")) << c.toStdString();
        EXPECT_EQ(inquiryField(c, "InqRecordPrinted"), QStringLiteral("Yes")) << c.toStdString();
        EXPECT_EQ(inquiryField(c, "InqRecordSelected"), QStringLiteral("0")) << c.toStdString();
    }
    ASSERT_EQ(boxes.texts().size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    const QString told = boxes.texts()[0];
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Warning);
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.inqId.toStdString());
        // Every field as it was, the mark included.
        EXPECT_EQ(row(r.control), before[r.control]);
        EXPECT_EQ(inquiryField(r.control, "InqRecordSelected"), QStringLiteral("1"));
        EXPECT_EQ(inquiryField(r.control, "InqRecordTransmitOK"), QStringLiteral("0"));
        EXPECT_TRUE(told.contains(QStringLiteral("%1 (control number %2): %3").arg(r.inqId, r.control, r.why)))
            << told.toStdString();
    }
    EXPECT_EQ(tabledb::execSql(dataDir(), QStringLiteral("SELECT COUNT(*) FROM \"COMM.DB\"")).rows[0][0].toInt(), 0);

    // The next transmission sends them again (and is refused again).
    boxes.clear();
    printed.clear();
    window->sbTransmitClick();
    EXPECT_TRUE(printed.empty());
    ASSERT_EQ(boxes.texts().size(), 1);
    for (const Refused& r : refused)
        EXPECT_TRUE(boxes.texts()[0].contains(r.inqId)) << r.inqId.toStdString();
}

// The Help button's menu and Chg Pswd: help opens the help address, About
// shows the about box over the list, and a changed password is the one the
// host takes at the next logon.
TEST_F(InquiryList, HelpMenuAndPasswordChange) {
    logon();
    lum::ScriptedMessages boxes;
    lum::RecordedUrls urls;
    open();
    auto* menu = window->findChild<QMenu*>(QStringLiteral("mnuHelp"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("&Help"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("&About"));
    menu->actions()[0]->trigger();
    EXPECT_EQ(urls.urls().size(), 1);

    QString shown;
    QTimer::singleShot(0, [&shown] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = modal->objectName();
            modal->close();
        }
    });
    menu->actions()[1]->trigger();
    EXPECT_EQ(shown, QStringLiteral("frmAboutBox"));

    ASSERT_TRUE(enabled("sbPassword"));
    auto changePassword = [this](const QString& from, const QString& to) {
        QTimer::singleShot(0, [from, to] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            ASSERT_EQ(dialog->objectName(), QStringLiteral("NexaPasswordDialog"));
            dialog->findChild<QLineEdit*>(QStringLiteral("edtOldPassword"))->setText(from);
            dialog->findChild<QLineEdit*>(QStringLiteral("edtNewPassword"))->setText(to);
            dialog->findChild<QLineEdit*>(QStringLiteral("edtConfirmPassword"))->setText(to);
            dialog->findChild<QPushButton*>(QStringLiteral("cmdOK"))->click();
        });
        action("sbPassword")->trigger();
    };
    changePassword(QStringLiteral("CLERK1"), QStringLiteral("CLERK2"));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Password updated successfully.")});
    logon("CLERK", "CLERK2");
    // The built-in host lives as long as this program: the next test logs on
    // with the old password again.
    changePassword(QStringLiteral("CLERK2"), QStringLiteral("CLERK1"));
}

// The keyboard reaches the tool bar. "&Print" and "Chg &Pswd" share Alt+P:
// the first of them that is enabled takes it. Alt+X closes the window.
TEST_F(InquiryList, ToolBarCaptionsAnswerTheirShortcut) {
    logon();
    open();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(action("sbNew")->shortcut(), QKeySequence(Qt::ALT | Qt::Key_N));
    EXPECT_EQ(SharedMnemonics(window.get()), QStringList{QStringLiteral("Alt+P: &Print / Chg &Pswd")});
    ASSERT_FALSE(enabled("sbReprintInquiry"));
    QString opened;
    QTimer::singleShot(0, [&opened] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            opened = modal->objectName();
            modal->close();
        }
    });
    QTest::keyClick(window.get(), Qt::Key_P, Qt::AltModifier);
    EXPECT_EQ(opened, QStringLiteral("NexaPasswordDialog"));
    QTest::keyClick(window.get(), Qt::Key_X, Qt::AltModifier);
    EXPECT_FALSE(window->isVisible());
}

// Another program holds a write lock on one of the tables the transmission
// writes: the clerk gets a message, and the rows without a reply stay marked.
TEST_F(InquiryList, TableLockedByAnotherProgram) {
    const int savedTimeout = tabledb::busyTimeout();
    tabledb::setBusyTimeout(300);
    logon();
    for (const char* table : {"COMMHDR.DB", "LumInquiry.DB"}) {
        SCOPED_TRACE(table);
        tabledb::execSql(dataDir(), QStringLiteral("DELETE FROM \"LumInquiry.DB\""));
        addInquiry(QStringLiteral("LIC:PKN9324"), QStringLiteral("61"));
        lum::ScriptedMessages boxes;
        open();
        mark({QStringLiteral("61")});
        QProcess locker;
        lockTable(locker, QString::fromLatin1(table));
        ASSERT_TRUE(locker.waitForReadyRead(5000));
        window->sbTransmitClick();
        locker.closeWriteChannel();
        locker.waitForFinished();
        EXPECT_EQ(boxes.texts(), QStringList{QString::fromLatin1(table) == QLatin1String("COMMHDR.DB")
                                                 ? QStringLiteral("Unable to write comm header.")
                                                 : QStringLiteral("LumInquiry.DB is busy: it is locked by another program")});
        // The window goes on: the row is still listed.
        EXPECT_EQ(window->gridModel()->rowCount(), 1);
        EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordSelected"), QStringLiteral("1"));
        EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordTransmitOK"), QStringLiteral("0"));
        EXPECT_TRUE(printed.empty());
        window.reset();
    }
    // A reprint while the table is locked: the message, the row stays marked
    // with its old print day, and the list shows it again.
    tabledb::execSql(dataDir(), QStringLiteral("UPDATE \"LumInquiry.DB\" SET InqRecordTransmitOK = 1, "
                                               "InqRecordSelected = 1, InqRecordPrinted = 'Yes', "
                                               "InqRecordPrintedDate = '2026-01-05'"));
    lum::ScriptedMessages boxes;
    open();
    window->findChild<QCheckBox*>(QStringLiteral("cbIncludePrintedInquiry"))->click();
    ASSERT_TRUE(enabled("sbReprintInquiry"));
    QProcess locker;
    lockTable(locker, QStringLiteral("LumInquiry.DB"));
    ASSERT_TRUE(locker.waitForReadyRead(5000));
    action("sbReprintInquiry")->trigger();
    locker.closeWriteChannel();
    locker.waitForFinished();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("LumInquiry.DB is busy: it is locked by another program")});
    EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordPrintedDate"), QStringLiteral("2026-01-05"));
    EXPECT_EQ(inquiryField(QStringLiteral("61"), "InqRecordSelected"), QStringLiteral("1"));
    EXPECT_EQ(window->gridModel()->rowCount(), 1);
    EXPECT_TRUE(window->findChild<QTableView*>(QStringLiteral("dgInquiries"))->updatesEnabled());
    tabledb::setBusyTimeout(savedTimeout);
}
