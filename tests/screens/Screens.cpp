// Opens the windows of TNOXA as a clerk meets them on a first start (logon,
// no company yet, company maintenance, the main window, the about box, a
// long host message) on the demo host, and saves a picture of the whole
// screen at each step:
//   tnoxa-screens OUTPUT_FOLDER
// The data folder is a fresh temporary one.
#include "Application.h"
#include "CAppl.h"
#include "Combo2Box.h"
#include "Logon.h"
#include "LumCompany.h"
#include "ModalScript.h"
#include "RERorMain.h"
#include "TN_about.h"
#include "dmuLumMain.h"

#include <MessageBox.h>

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {
QString g_out;

void shoot(const char* name)
{
    QTest::qWait(300); // let the windows paint
    const QString file = QDir(g_out).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(file);
    std::printf("%s\n", qPrintable(file));
}
} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tnoxa-screens OUTPUT_FOLDER\n");
        return 2;
    }
    QTemporaryDir root;
    qputenv("LUM_COMMON_APPDATA", QFile::encodeName(root.path()));
    TApplication app(argc, argv);
    g_out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(g_out);

    TfrmRERorMain::SplashMilliseconds = 500;
    TdmLumMain dm(&app, QCoreApplication::applicationDirPath() + QStringLiteral("/tnoxa"));
    ModalScript script;
    script
        .then<TLoginForm>([](TLoginForm* f) {
            f->cbCMF->setEditText(QStringLiteral("DEMO01"));
            f->edtUserId->setText(QStringLiteral("DEMO"));
            f->edtPassword->setText(QStringLiteral("DEMO1"));
            shoot("1-logon");
            f->LogonBtn->click();
        })
        .then<QMessageBox>([](QMessageBox* box) {
            shoot("2-no-companies");
            box->button(QMessageBox::Ok)->click();
        })
        .then<TfrmCompany>([](TfrmCompany* c) {
            QTest::keyClicks(c->dbeName1, QStringLiteral("MUSIC CITY MOTORS"));
            QTest::keyClicks(c->dbeAddress1, QStringLiteral("100 BROADWAY"));
            c->dblcbZip->setFocus();
            QTest::keyClicks(c->dblcbZip->lineEdit(), QStringLiteral("37201"));
            c->ZipExit();
            QTest::keyClicks(c->dbeContact, QStringLiteral("PAT SMITH"));
            QTest::keyClicks(c->dbePhone, QStringLiteral("6155550100"));
            shoot("3-company");
            c->cmdOK->click();
        });
    TfrmRERorMain window;
    if (window.ExitRequested()) return 1;
    window.show();
    shoot("4-main");
    script.then<TfrmAboutBox>([](TfrmAboutBox* about) {
        shoot("5-about");
        about->accept();
    });
    window.About1Click();
    // A host message as long as the reply buffer holds: the box stays on the
    // screen, its text scrolls, its button is in reach.
    script.then<QDialog>([](QDialog* box) {
        shoot("6-long-host-message");
        box->reject();
    });
    QString message;
    while (message.size() < 4089)
        message += QStringLiteral("NOTICE %1: THE STATE FILE WILL BE CLOSED FOR MAINTENANCE. ").arg(message.size());
    lum::showMessage(lum::MsgType::Information, message.left(4089));
    window.close();
    return 0;
}
