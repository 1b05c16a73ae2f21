// A clerk's transmission run in a program of its own, for the crash test:
// the transmission module, without any window, on the data root in
// LUM_COMMON_APPDATA, logged on to the host whose settings are in its NEXA32
// folder, transmits the marked inquiries and saves each reply report as a
// PDF file.
//
//   transmit_worker PDF-FOLDER [--select-all] [--hold-at STEP]
//
// Every step of the transmission is written to standard output as a line
// "STEP <text>". With --hold-at, the run stops for good (until it is killed)
// right after writing the first step whose text starts with STEP, so that the
// test can kill it exactly there. A message box is written as "BOX <text>"
// and answered with its first button. "DONE" ends a run that went through.
#include <BoxLines.h>
#include <CAppl.h>
#include <CStrres.h>
#include <HostCalls.h>
#include <InquiryPrinting.h>
#include <InquiryTransmission.h>
#include <LumData.h>
#include <LumTbls.h>
#include <Lum_Print.h>
#include <MessageBox.h>
#include <Nexa32.h>
#include <TN_GLob.h>
#include <TableDb.h>
#include <dmuLumMain.h>

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

QByteArray holdAt;

void onMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (!context.category || std::strcmp(context.category, "lum.transmit") != 0) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return;
    }
    const QByteArray step = text.toUtf8();
    writeLine("STEP " + step);
    if (!holdAt.isEmpty() && step.startsWith(holdAt)) {
        writeLine("HELD");
        for (;;)
            QThread::sleep(60);
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: transmit_worker PDF-FOLDER [--select-all] [--hold-at STEP]\n");
        return 2;
    }
    const QString pdfFolder = args.at(1);
    const bool selectAll = args.contains(QStringLiteral("--select-all"));
    const qsizetype hold = args.indexOf(QStringLiteral("--hold-at"));
    if (hold > 0 && hold + 1 < args.size())
        holdAt = args.at(hold + 1).toUtf8();

    qInstallMessageHandler(onMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("lum.transmit.debug=true"));

    TdmLumMain main;
    main.tmLumMain.stop();
    ConnectDataServer(); // tables on a database server when the settings name one
    CurrentCompanyId = 1;
    CurrentUserId = QStringLiteral("CLERK");
    ResLib = LoadResourceLibrary(LumApp->ExeDir, QString::fromLatin1(kResLibFileName));
    NexaSetDirectory(NexaShortString((LumApp->DataRoot + QStringLiteral("NEXA32")).toStdString()));
    const NexaShortString empty("");
    if (NexaPreAuthenticate(NexaShortString("DEMO01"), NexaShortString("CLERK"), NexaShortString("CLERK1"),
                            NexaShortString(TGlobal().AccessString().toStdString()), empty, empty, empty,
                            empty) == 0) {
        writeLine("LOGON REFUSED");
        return 1;
    }

    answerBoxesAsLines();

    // Each report goes to a file of its own: control number, process, count.
    int printed = 0;
    SetInquiryReportPrinter([&](bool dln, TdmTNLumData& data, bool, QWidget*) {
        const QString control = data.LumInquiryFindTbl.fieldByName(QStringLiteral("ControlNbr")).asString();
        const QString path = QDir(pdfFolder).filePath(
            QStringLiteral("%1-%2-%3.pdf").arg(control).arg(QCoreApplication::applicationPid()).arg(++printed));
        return SaveInquiryReportPdf(dln ? TReportKind::DriverLicence : TReportKind::Vehicle, data, path);
    });

    {
        const TInquiryContext context = TInquiryContext::Current();
        TdmTNLumData data;
        TdmLumTbls staging;
        OpenInquiryViews(data, context);
        if (selectAll) {
            // Every row of this clerk on this workstation, as Select All
            // marks them in the list window.
            tabledb::execSql(data.DataDir(),
                             QStringLiteral("UPDATE \"%1\" SET InqRecordSelected = 1 WHERE UserID = ? AND "
                                            "MachineCode = ? AND InqRecordPrinted = 'No' AND StateCode = 'TN'")
                                 .arg(QString::fromLatin1(kInquiryTable)),
                             {context.UserId, context.MachineCode});
            data.LumInquiryTbl.refresh();
        }
        TInquiryTransmission transmission(data, staging, context);
        transmission.Transmit();
    }
    WaitForHostCalls();
    writeLine("DONE");
    return 0;
}
