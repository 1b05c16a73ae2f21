// The progress window of a host session: it runs the session once shown,
// keeps two clocks, offers Cancel once, and reports a silent abort.
#include "CommInfo.h"

#include "MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <stdexcept>

namespace {

QString labelText(const char* name) {
    auto* label = frmCommInfo ? frmCommInfo->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
    return label ? label->text() : QStringLiteral("<missing>");
}

QPushButton* cancelButton() { return frmCommInfo->findChild<QPushButton*>(QStringLiteral("cmdCancel")); }

} // namespace

TEST(CommInfo, ClockText) {
    EXPECT_EQ(TfrmCommInfo::clockText(0, 0), QStringLiteral("00:00"));
    EXPECT_EQ(TfrmCommInfo::clockText(1, 1), QStringLiteral("01:01"));
    EXPECT_EQ(TfrmCommInfo::clockText(99, 59), QStringLiteral("99:59"));
    EXPECT_EQ(TfrmCommInfo::clockText(100, 5), QStringLiteral("100:05"));
}

// The session runs inside the window once it is on the screen; both clocks
// tick, the item clock restarts per inquiry, and the window is gone after.
TEST(CommInfo, SessionRunsInsideShownWindowWithClocks) {
    bool ran = false;
    RunCommunications([&] {
        ran = true;
        ASSERT_NE(frmCommInfo, nullptr);
        EXPECT_TRUE(frmCommInfo->isVisible());
        EXPECT_EQ(frmCommInfo->windowTitle(), QStringLiteral("Communications"));
        EXPECT_EQ(labelText("lblTransInfo"), QStringLiteral("Opening communications session."));
        EXPECT_EQ(labelText("lblElTime"), QStringLiteral("00:00"));
        EXPECT_EQ(labelText("lblMsg"), QString());

        for (int i = 0; i < 61; ++i)
            frmCommInfo->CommTimerTimer();
        EXPECT_EQ(labelText("lblElTime"), QStringLiteral("01:01"));
        EXPECT_EQ(labelText("lblIndTime"), QStringLiteral("01:01"));

        ResetItemTime();
        frmCommInfo->CommTimerTimer();
        EXPECT_EQ(labelText("lblElTime"), QStringLiteral("01:02"));
        EXPECT_EQ(labelText("lblIndTime"), QStringLiteral("00:01"));

        for (int i = 0; i < 99 * 60; ++i)
            frmCommInfo->CommTimerTimer();
        EXPECT_EQ(labelText("lblElTime"), QStringLiteral("100:02"));

        SetCommProgress(QStringLiteral("Closing communications session."));
        EXPECT_EQ(labelText("lblTransInfo"), QStringLiteral("Closing communications session."));
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(frmCommInfo, nullptr);
    EXPECT_FALSE(CommCancelled());
}

// The real timer advances the clocks while the session handles pending events.
TEST(CommInfo, TimerTicksWhileSessionHandlesEvents) {
    RunCommunications([] {
        QElapsedTimer waited;
        waited.start();
        while (labelText("lblElTime") == QStringLiteral("00:00") && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(labelText("lblElTime"), QStringLiteral("00:01"));
    });
}

// A second press changes nothing: the button is disabled by the first; the
// session learns of the cancel at its next question, and Escape cannot pull
// the window away while the session runs.
TEST(CommInfo, CancelTwiceActsOnceAndWindowStaysUntilSessionEnds) {
    int asked = 0;
    RunCommunications([&] {
        EXPECT_FALSE(CommCancelled());
        QPushButton* cancel = cancelButton();
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->isEnabled());
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_TRUE(CommCancelled());
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_EQ(labelText("lblMsg"), QStringLiteral("User aborted communications"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        EXPECT_TRUE(CommCancelled());
        EXPECT_EQ(labelText("lblMsg"), QStringLiteral("User aborted communications"));

        QTest::keyClick(frmCommInfo, Qt::Key_Escape);
        frmCommInfo->close();
        QCoreApplication::processEvents();
        ASSERT_NE(frmCommInfo, nullptr);
        EXPECT_TRUE(frmCommInfo->isVisible());
        ++asked;
    });
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(CommCancelled()); // the flag belongs to the window, which is gone
}

TEST(CommInfo, SilentAbortIsReportedAsFailedSession) {
    lum::ScriptedMessages boxes;
    RunCommunications([] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        throw EAbort();
    });
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("Communications processing failed."));
    EXPECT_EQ(boxes.boxes()[0].type, lum::MsgType::Error);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(frmCommInfo, nullptr);
}

// Any other failure closes the window and reaches the caller unchanged.
TEST(CommInfo, OtherFailureClosesWindowAndReachesCaller) {
    lum::ScriptedMessages boxes;
    EXPECT_THROW(RunCommunications([] { throw std::runtime_error("table locked"); }), std::runtime_error);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(frmCommInfo, nullptr);
    const QWidgetList windows = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); }));
}
