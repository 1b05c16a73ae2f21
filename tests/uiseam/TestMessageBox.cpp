// The real message boxes (no responder): a text of any length is shown
// within the screen with its buttons in reach.
#include <Desk.h>
#include <MessageBox.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

struct TSeen {
    QString kind;       // class of the box
    QRect frame;        // on the screen
    QList<QRect> buttons;
    QStringList buttonTexts;
    bool scrolls = false;
    QString text;
};

// Shows one box for real; while it is up, notes what the clerk sees and
// presses the button with that text.
std::pair<int, TSeen> showAndPress(lum::MsgType type, const QString& text, int buttons, const QString& press)
{
    TSeen seen;
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) return;
        seen.kind = QString::fromLatin1(box->metaObject()->className());
        seen.frame = box->frameGeometry();
        if (auto* view = box->findChild<QPlainTextEdit*>(QStringLiteral("LongMessageText"))) {
            seen.scrolls = view->verticalScrollBar()->maximum() > 0;
            seen.text = view->toPlainText();
        }
        QAbstractButton* target = nullptr;
        for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
            if (!b->isVisible()) continue;
            seen.buttons << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
            seen.buttonTexts << b->text().remove(QLatin1Char('&'));
            if (b->text().remove(QLatin1Char('&')) == press) target = b;
        }
        if (target) QTest::mouseClick(target, Qt::LeftButton);
        else box->close();
    });
    const int result = lum::showMessage(type, text, buttons);
    return {result, seen};
}

TEST(MessageBox, AnyTextStaysWithinTheScreenWithItsButtonsInReach)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A host message of 16 kB with few blanks, many short lines, and one
    // word of 4,000 characters.
    QString hostMessage;
    while (hostMessage.size() < 16 * 1024) hostMessage += QStringLiteral("HOSTMESSAGE%1-").arg(hostMessage.size());
    QString lines;
    for (int i = 0; i < 400; ++i) lines += QStringLiteral("Line %1 of the message\n").arg(i);
    const QString word = QString(4000, QLatin1Char('W'));

    const struct {
        const char* what;
        QString text;
        int buttons;
        QString press;
        int result;
    } cases[] = {
        {"16 kB host message", hostMessage, lum::btnOK, "OK", lum::mrOk},
        {"400 lines", lines, lum::btnYes | lum::btnNo, "No", lum::mrNo},
        {"one long word", word, lum::btnYes | lum::btnNo | lum::btnCancel, "Cancel", lum::mrCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto [result, seen] = showAndPress(lum::MsgType::Information, c.text, c.buttons, c.press);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(seen.text, c.text); // the whole text, to scroll through
        EXPECT_TRUE(screen.contains(seen.frame)) << seen.frame.width() << "x" << seen.frame.height();
        ASSERT_FALSE(seen.buttons.isEmpty());
        for (const QRect& b : seen.buttons) EXPECT_TRUE(screen.contains(b));
    }
}

TEST(MessageBox, ShortTextsKeepThePlainBox)
{
    const auto [result, seen] = showAndPress(lum::MsgType::Confirmation, QStringLiteral("Delete this inquiry?"),
                                             lum::btnYes | lum::btnNo, QStringLiteral("Yes"));
    EXPECT_EQ(result, lum::mrYes);
    EXPECT_EQ(seen.kind, QStringLiteral("QMessageBox"));
}

TEST(MessageBox, LongTextAnswersEnterWithTheFirstButton)
{
    QTimer::singleShot(0, [] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : box, Qt::Key_Return);
        }
    });
    EXPECT_EQ(lum::showMessage(lum::MsgType::Warning, QString(20000, QLatin1Char('x')), lum::btnYes | lum::btnNo),
              lum::mrYes);
}

// Shows a long box for real and hands it, active, to `act` (which answers
// it with keys); returns the box's result.
int withLongBox(int buttons, const std::function<void(QWidget*)>& act)
{
    QString lines;
    for (int i = 0; i < 400; ++i) lines += QStringLiteral("Line %1 of the message\n").arg(i);
    QTimer::singleShot(0, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box || !QTest::qWaitForWindowActive(box)) {
            ADD_FAILURE() << "no active box";
            if (box) box->close();
            return;
        }
        act(box);
        // A box the keys left open fails the case instead of stalling it.
        QTimer::singleShot(2000, box, [box] {
            ADD_FAILURE() << "the box stayed open";
            box->close();
        });
    });
    return lum::showMessage(lum::MsgType::Warning, lines, buttons);
}

// Tab until the focus is on the button with that caption; false when a
// round of the box's widgets does not reach it.
bool tabTo(const QString& caption)
{
    for (int i = 0; i < 10; ++i) {
        auto* b = qobject_cast<QAbstractButton*>(desk::focused());
        if (b && b->text().remove(QLatin1Char('&')) == caption) return true;
        desk::key(Qt::Key_Tab);
    }
    return false;
}

// The keyboard alone reaches every button of a long box and scrolls its
// text, and Escape answers as it does in a plain box.
TEST(MessageBox, LongBoxesAnswerTheKeyboardAlone)
{
    const struct {
        const char* what;
        int buttons;
        QList<QPair<QString, int>> answers; // caption, result
        int escape;
    } cases[] = {
        {"OK", lum::btnOK, {{"OK", lum::mrOk}}, lum::mrOk},
        {"Yes/No", lum::btnYes | lum::btnNo, {{"Yes", lum::mrYes}, {"No", lum::mrNo}}, lum::mrNo},
        {"Yes/No/Cancel", lum::btnYes | lum::btnNo | lum::btnCancel,
         {{"Yes", lum::mrYes}, {"No", lum::mrNo}, {"Cancel", lum::mrCancel}}, lum::mrCancel},
        {"Yes/No/All", lum::btnYes | lum::btnNo | lum::btnAll,
         {{"Yes", lum::mrYes}, {"No", lum::mrNo}, {"All", lum::mrAll}}, lum::mrNo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [caption, result] : c.answers) {
            SCOPED_TRACE(caption.toStdString());
            EXPECT_EQ(withLongBox(c.buttons,
                                  [caption = caption](QWidget*) {
                                      if (tabTo(caption)) desk::key(Qt::Key_Space);
                                  }),
                      result);
        }
        EXPECT_EQ(withLongBox(c.buttons, [](QWidget*) { desk::key(Qt::Key_Escape); }), c.escape);
    }

    // Tab reaches the text too, where Ctrl+End scrolls to its end.
    int scrolledTo = -1, end = 0;
    withLongBox(lum::btnOK, [&](QWidget* box) {
        auto* view = box->findChild<QPlainTextEdit*>(QStringLiteral("LongMessageText"));
        for (int i = 0; i < 5 && desk::focused() != view; ++i) desk::key(Qt::Key_Tab);
        if (desk::focused() == view) {
            desk::key(Qt::Key_End, Qt::ControlModifier);
            scrolledTo = view->verticalScrollBar()->value();
            end = view->verticalScrollBar()->maximum();
        }
        if (tabTo(QStringLiteral("OK"))) desk::key(Qt::Key_Return);
    });
    EXPECT_GT(end, 0);
    EXPECT_EQ(scrolledTo, end);
}

} // namespace
