// Opens the inquiry windows as a clerk works with them during a day, on the
// demo host, and saves a picture of the whole screen at each step:
//   tnoxa-inquiry-screens OUTPUT_FOLDER
// The data folder is a fresh temporary one, stocked with the demo dealer and
// a few hundred inquiries of the clerk (some marked, some printed).
#include "CAppl.h"
#include "ModalScript.h"
#include "RERorMain.h"
#include "ScreenRun.h"
#include "TN_GLob.h"
#include "dmuLumMain.h"

#include <CommInfo.h>
#include <DemoDealer.h>
#include <InquiryPrinting.h>
#include <MessageBox.h>
#include <LumData.h>
#include <LumDmvCodes.h>
#include <LumTbls.h>
#include <TNInquiryInput.h>
#include <TNInquiryUnit.h>

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace {
void shoot(const char* name) {
    QTest::qWait(300); // let the windows paint
    screens::shoot(name);
}

// The demo dealer with 300 inquiries of the clerk DEMO on this workstation:
// every seventh marked, every fifth printed.
void stock() {
    const QString data = LumApp->DataDir;
    StockDemoDealer(data, LumApp->TblsDir);
    tabledb::Table inquiries(data, QStringLiteral("LumInquiry.DB"));
    inquiries.open();
    tabledb::Transaction tx(data, QStringLiteral("LumInquiry.DB"));
    for (int i = 0; i < 300; ++i) {
        const QString inqId = i % 3 == 0   ? QStringLiteral("VIN:1ZKA6U5WXBE9%1").arg(29328 + i, 5, 10, QLatin1Char('0'))
                              : i % 3 == 1 ? QStringLiteral("LIC:PKN%1").arg(9000 + i)
                                           : QStringLiteral("DLN:83446%1").arg(4000 + i);
        AppendDemoInquiry(inquiries, inqId, QString::number(1001 + i), QStringLiteral("DEMO"), LumApp->MachineCode,
                          QDate::currentDate(), i % 7 == 0 && i % 5 != 0, i % 5 == 0);
    }
    tx.commit();
}

int inquiryScreens(TApplication& app) {
    // Boxes are written out and answered; reports are not printed.
    lum::setMessageResponder([](const lum::MsgRequest& box) {
        std::printf("box: %s\n", qPrintable(box.text));
        return int(lum::mrOk);
    });
    SetInquiryReportPrinter([](bool, TdmTNLumData&, bool, QWidget*) { return true; });

    TfrmRERorMain::SplashMilliseconds = 100;
    TdmLumMain dm(&app, QCoreApplication::applicationDirPath() + QStringLiteral("/tnoxa"));
    dm.CreateCompanyTable();
    stock();

    auto window = screens::logOnDemoClerk();
    if (!window) return 1;
    window->JvLookOutBtnInquiryClick();
    auto* list = qobject_cast<TfrmTNInquiry*>(frmTNInquiry.data());
    if (!list) return 1;
    shoot("1-inquiry-list");

    {
        ModalScript entry;
        entry.then<TFrmTNInquiryInput>([](TFrmTNInquiryInput* input) {
            QTest::keyClicks(input->findChild<QLineEdit*>(QStringLiteral("txtVINNumber")),
                             QStringLiteral("1zka6u5wxbe929328"));
            shoot("2-entry-vin");
            // The clerk empties the VIN box from the keyboard, which frees the tag box.
            auto* vin = input->findChild<QLineEdit*>(QStringLiteral("txtVINNumber"));
            QTest::keyClick(vin, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(vin, Qt::Key_Delete);
            QTest::keyClick(vin, Qt::Key_Tab);
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pkn9324"));
            shoot("3-entry-tag");
            input->close();
        });
        list->sbNewClick();
    }
    {
        ModalScript codes;
        codes.then<TfrmLumCodes>([](TfrmLumCodes* w) {
            shoot("4-codes");
            w->close();
        });
        list->sbConfigureClick();
    }
    {
        // A transmission of the marked rows; the picture is taken while the
        // first exchange is under way.
        ModalScript progress;
        progress.then<TfrmCommInfo>([](TfrmCommInfo*) { shoot("5-progress"); });
        QTimer::singleShot(15000, [] {
            if (frmCommInfo) frmCommInfo->cmdCancelClick();
        });
        list->sbTransmitClick();
    }
    shoot("6-after-transmit");
    window->close();
    return 0;
}
} // namespace

int main(int argc, char* argv[]) {
    return screens::run(argc, argv, "tnoxa-inquiry-screens OUTPUT_FOLDER", inquiryScreens);
}
