// The inquiry list as the clerk meets it: a child window of the main window,
// whose own captions share some keys with the list's tool bar.
#include "InquiryFixture.h"

#include <LumDmvCodes.h>
#include <TNInquiryUnit.h>

#include <CStrres.h>
#include <Combo2Box.h>
#include <Logon.h>
#include <MessageBox.h>
#include <ModalScript.h>
#include <Nexa32.h>
#include <RERorMain.h>
#include <UrlOpener.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {

class InquiryInMainWindow : public InquiryWorld {};

} // namespace

// With the focus in the list, Alt+H is the list's Help and Alt+C its
// Configure, though the main window has a "&Help" and a "&Communications"
// of its own.
TEST_F(InquiryInMainWindow, TheListsKeysWinWhileItHasTheFocus) {
    addCodes(1, QStringLiteral("DEMO01"));
    NexaSetDirectory(NexaShortString((LumApp->DataRoot + QStringLiteral("NEXA32")).toStdString()));
    lum::ScriptedMessages boxes;
    lum::RecordedUrls urls;
    TfrmRERorMain::SplashMilliseconds = 0;
    ModalScript logon;
    logon.then<TLoginForm>([](TLoginForm* f) {
        f->cbCMF->setEditText(QStringLiteral("DEMO01"));
        f->edtUserId->setText(QStringLiteral("CLERK"));
        f->edtPassword->setText(QStringLiteral("CLERK1"));
        f->LogonBtn->click();
    });
    TfrmRERorMain main;
    ASSERT_TRUE(main.LoggedOn);
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    main.FormActivate();
    main.JvLookOutBtnInquiryClick();
    auto* list = qobject_cast<TfrmTNInquiry*>(frmTNInquiry.data());
    ASSERT_NE(list, nullptr);
    auto* grid = list->findChild<QTableView*>(QStringLiteral("dgInquiries"));
    grid->setFocus();
    QCoreApplication::processEvents();

    QTest::keyClick(grid, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(urls.urls().size(), 1);

    QString opened;
    ModalScript codes;
    codes.then<TfrmLumCodes>([&opened](TfrmLumCodes* w) {
        opened = w->objectName();
        w->close();
    });
    QTest::keyClick(grid, Qt::Key_C, Qt::AltModifier);
    EXPECT_EQ(opened, QStringLiteral("frmTNCodes"));
    EXPECT_TRUE(boxes.boxes().empty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    main.close();
}
