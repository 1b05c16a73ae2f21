// Opens the inquiry windows as a clerk works with them during a day, on the
// demo host, and saves a picture of the whole screen at each step:
//   tnoxa-inquiry-screens OUTPUT_FOLDER
// The data folder is a fresh temporary one, stocked with the demo dealer and
// a few hundred inquiries of the clerk (some marked, some printed).
#include "Application.h"
#include "CAppl.h"
#include "Combo2Box.h"
#include "Logon.h"
#include "ModalScript.h"
#include "RERorMain.h"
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
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {
QString g_out;

void shoot(const char* name) {
    QTest::qWait(300); // let the windows paint
    const QString file = QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    std::printf("%s\n", qPrintable(file));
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
} // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tnoxa-inquiry-screens OUTPUT_FOLDER\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir root;
    qputenv("LUM_COMMON_APPDATA", QFile::encodeName(root.path()));
    TApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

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

    ModalScript logon;
    logon.then<TLoginForm>([](TLoginForm* f) {
        f->cbCMF->setEditText(QStringLiteral("DEMO01"));
        f->edtUserId->setText(QStringLiteral("DEMO"));
        f->edtPassword->setText(QStringLiteral("DEMO1"));
        f->LogonBtn->click();
    });
    TfrmRERorMain window;
    if (window.ExitRequested()) return 1;
    window.show();
    // Activation makes the company of the logon current (without a window
    // manager the window may never be activated by the display).
    QApplication::setActiveWindow(&window);
    window.FormActivate();
    window.JvLookOutBtnInquiryClick();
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
    window.close();
    return 0;
}
