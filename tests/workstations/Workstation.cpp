// One clerk at one workstation, as a program of its own, for the test that
// runs several on one data folder. The workstation's machine code comes from
// the volume serial given; its data root is the common folder in
// LUM_COMMON_APPDATA (shared by all), its runtime folder XDG_RUNTIME_DIR (its
// own). Each round it records inquiries through the entry window in the
// company that numbers automatically (1) and in the one whose clerks type
// their numbers (2), then transmits each company's inquiries from the list
// window and prints every reply to a PDF file.
//
//   workstation INDEX SERIAL USER PASSWORD ROUNDS PER-ROUND PDF-FOLDER
//
// The data tables are on a database server when the settings name one
// (section DataServer), as at a workstation.
//
// Writes "SAVED <company> <inquiry>" once each inquiry is saved, "STEP <text>"
// for each step of a transmission ("reply kept 2 17", "applying 17" ...),
// "BOX <text>" for every message box (answered with its first button),
// "REFUSED" when the program refuses the data folder at start, and "DONE" at
// the end of a run that went through.
#include "WorkstationPlan.h"

#include <BoxLines.h>
#include <CAppl.h>
#include <CStrres.h>
#include <InquiryPrinting.h>
#include <LumData.h>
#include <Lum_Print.h>
#include <MessageBox.h>
#include <Nexa32.h>
#include <TNInquiryInput.h>
#include <TNInquiryUnit.h>
#include <TN_GLob.h>
#include <dmuLumMain.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>
#include <utility>

namespace {

void type(QLineEdit* box, const QString& text) {
    box->setText(text);
    emit box->textEdited(text);
}

// The transmission's steps go to standard output, for the test to act on;
// the offscreen platform's notes about window sizes are of no interest here.
void onMessage(QtMsgType, const QMessageLogContext& context, const QString& text) {
    if (context.category && std::strcmp(context.category, "lum.transmit") == 0)
        writeLine("STEP " + text.toUtf8());
    else if (!text.contains(QLatin1String("propagateSizeHints")))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(onMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("lum.transmit.debug=true"));
    const QStringList args = app.arguments();
    if (args.size() != 8) {
        std::fprintf(stderr, "usage: workstation INDEX SERIAL USER PASSWORD ROUNDS PER-ROUND PDF-FOLDER\n");
        return 2;
    }
    const int index = args.at(1).toInt();
    const std::uint32_t serial = args.at(2).toUInt();
    const QString user = args.at(3);
    const QString password = args.at(4);
    const int rounds = args.at(5).toInt();
    const int perRound = args.at(6).toInt();
    const QString pdfFolder = args.at(7);

    SetVolumeSerialSource([serial] { return std::optional<std::uint32_t>(serial); });
    if (!AcquireSingleInstance()) {
        writeLine("SECOND INSTANCE");
        return 4;
    }
    answerBoxesAsLines();

    TdmLumMain main;
    main.tmLumMain.stop();
    try {
        ConnectDataServer();
    } catch (const tabledb::DatabaseError& e) {
        writeLine("BOX " + e.message().toUtf8());
        return 3;
    }
    if (!DataFolderUsable(LumApp->DataDir)) {
        writeLine("REFUSED");
        return 3;
    }
    main.CreateCompanyTable();
    CurrentUserId = user;
    ResLib = LoadResourceLibrary(LumApp->ExeDir, QString::fromLatin1(kResLibFileName));
    NexaSetDirectory(NexaShortString((LumApp->DataRoot + QStringLiteral("NEXA32")).toStdString()));
    const NexaShortString empty("");
    if (NexaPreAuthenticate(NexaShortString("DEMO01"), NexaShortString(user.toStdString()),
                            NexaShortString(password.toStdString()),
                            NexaShortString(TGlobal().AccessString().toStdString()), empty, empty, empty,
                            empty) == 0) {
        writeLine("LOGON REFUSED");
        return 1;
    }

    // Each report goes to a file named after its row: company, control
    // number, the workstation's machine code, this process and a count.
    int printed = 0;
    SetInquiryReportPrinter([&](bool dln, TdmTNLumData& data, bool, QWidget*) {
        auto field = [&data](const char* name) {
            return data.LumInquiryFindTbl.fieldByName(QString::fromLatin1(name)).asString();
        };
        const QString path = QDir(pdfFolder).filePath(QStringLiteral("%1-%2-%3-%4-%5.pdf")
                                                          .arg(field("CompanyCode"), field("ControlNbr"),
                                                               field("MachineCode"))
                                                          .arg(QCoreApplication::applicationPid())
                                                          .arg(++printed));
        return SaveInquiryReportPdf(dln ? TReportKind::DriverLicence : TReportKind::Vehicle, data, path);
    });

    const WorkstationPlan plan(index, rounds, perRound);
    for (int round = 0; round < rounds; ++round) {
        for (int company : {kAutoCompany, kTypedCompany}) {
            CurrentCompanyId = company;
            TfrmTNInquiry list(TInquiryContext::Current());
            list.show();
            QCoreApplication::processEvents();
            {
                TFrmTNInquiryInput input(list.data(), TFrmTNInquiryInput::Mode::New, TInquiryContext::Current(),
                                         &list);
                input.show();
                QCoreApplication::processEvents();
                auto* control = input.findChild<QLineEdit*>(QStringLiteral("txtControlNumber"));
                for (const PlannedInquiry& inquiry : plan.round(round, company)) {
                    if (company == kTypedCompany)
                        control->setText(inquiry.control);
                    const char* boxName = inquiry.kind == QLatin1String("VIN")   ? "txtVINNumber"
                                          : inquiry.kind == QLatin1String("LIC") ? "txtPlate"
                                                                                 : "txtDLN";
                    auto* box = input.findChild<QLineEdit*>(QString::fromLatin1(boxName));
                    type(box, inquiry.value);
                    input.sbSaveInquiryClick();
                    // A save that went through starts the next inquiry afresh.
                    if (box->text().isEmpty())
                        writeLine(QStringLiteral("SAVED %1 %2:%3").arg(company).arg(inquiry.kind, inquiry.value).toUtf8());
                    QCoreApplication::processEvents();
                }
                input.close();
            }
            list.SelectAll();
            list.sbTransmitClick();
            list.close();
        }
    }
    NexaLumHostClose();
    writeLine("DONE");
    return 0;
}
