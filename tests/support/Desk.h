#pragma once
// Keys and clicks as the window system delivers them. A key goes to the
// window that holds the keyboard (an open pop-up, else the focused window);
// Qt then hands it to whatever widget it gave the focus to, after the
// shortcut map has had its say. A click goes to the top-level window under
// the point, at that point. A test never names the widget that receives a
// key, so a window whose keys work only on an inner widget fails here as it
// fails for a clerk.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace desk {

// The windows other than pop-ups that had the focus, latest last. Pop-ups
// (menus, drop-down lists) never take the focus from their window on a
// desktop, and when a window closes the window manager gives the focus
// back to the one that had it before.
inline QList<QPointer<QWindow>>& focusHistory()
{
    static QList<QPointer<QWindow>> history;
    static const bool tracking = [] {
        QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* w) {
            if (!w || w->type() == Qt::Popup || w->type() == Qt::ToolTip) return;
            history.removeAll(w);
            history.append(w);
        });
        if (QWindow* w = QGuiApplication::focusWindow()) history.append(w);
        return true;
    }();
    (void)tracking;
    return history;
}

// The window the window system sends keys to now; null when none has them.
inline QWindow* keyboardWindow()
{
    focusHistory();
    if (QWidget* popup = QApplication::activePopupWidget())
        if (popup->windowHandle()) return popup->windowHandle();
    QWindow* w = QGuiApplication::focusWindow();
    if (w && w->type() != Qt::Popup) return w;
    // A pop-up or a window just closed (the offscreen platform then leaves
    // no window active): the focus goes back to the latest window still
    // on the screen, as a window manager gives it.
    auto& history = focusHistory();
    for (qsizetype i = history.size() - 1; i >= 0; --i) {
        QWindow* back = history.at(i);
        if (back && back->isVisible()) {
            back->requestActivate();
            QApplication::processEvents();
            return back;
        }
    }
    if (QWidget* active = QApplication::activeWindow()) return active->windowHandle();
    return nullptr;
}

// The widget Qt gave the focus to (where a typed key ends up).
inline QWidget* focused()
{
    if (QWidget* popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    return QApplication::focusWidget();
}

// One key pressed and released, with modifiers.
inline void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWindow* w = keyboardWindow();
    if (!w) {
        ADD_FAILURE() << "no window has the keyboard";
        return;
    }
    QTest::keyClick(w, k, mods);
}

// Typed characters, one key each (a capital letter with Shift).
inline void type(const QString& text)
{
    for (QChar c : text) {
        QWindow* w = keyboardWindow();
        if (!w) {
            ADD_FAILURE() << "no window has the keyboard";
            return;
        }
        const char ascii = c.toLatin1();
        const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::sendKeyEvent(QTest::Click, w, QTest::asciiToKey(static_cast<char>(c.toLower().toLatin1())),
                            QString(QChar::fromLatin1(ascii)), mods);
    }
}

// Shift+Tab, as the window system reports it.
inline void backTab() { key(Qt::Key_Backtab, Qt::ShiftModifier); }

// Whether a button is held down (one pressed by its key, until its click).
inline bool anyButtonDown()
{
    for (QWidget* w : QApplication::allWidgets())
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isDown()) return true;
    return false;
}

// Alt plus a letter (a caption's shortcut). A button pressed by its key
// is released a moment later, as a click: the wait lets it answer, however
// late a loaded machine lets its timer run.
inline void alt(char letter)
{
    key(QTest::asciiToKey(letter), Qt::AltModifier);
    QTest::qWait(150);
    if (!QTest::qWaitFor([] { return !anyButtonDown(); }, 5000)) ADD_FAILURE() << "a button stayed pressed";
}

// The top-level window under a global point: an open pop-up takes every
// click (it closes when the click falls outside it), else the window of
// the widget aimed at.
inline QWindow* windowAt(QWidget* aim)
{
    if (QWidget* popup = QApplication::activePopupWidget())
        if (popup->windowHandle()) return popup->windowHandle();
    return aim->window()->windowHandle();
}

// A click at a point of a widget (its centre by default), delivered to the
// window as a pointer click there: whatever widget lies under the point
// gets it.
inline void click(QWidget* aim, QPoint at = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton)
{
    if (!aim || !aim->isVisible()) {
        ADD_FAILURE() << "nothing on screen to click";
        return;
    }
    if (at == QPoint(-1, -1)) at = aim->rect().center();
    QWindow* w = windowAt(aim);
    if (!w) {
        ADD_FAILURE() << "the widget has no window";
        return;
    }
    const QPoint global = aim->mapToGlobal(at);
    QTest::mouseClick(w, button, Qt::NoModifier, w->mapFromGlobal(global));
    QApplication::processEvents();
}

inline void doubleClick(QWidget* aim, QPoint at = QPoint(-1, -1))
{
    if (!aim || !aim->isVisible()) {
        ADD_FAILURE() << "nothing on screen to click";
        return;
    }
    if (at == QPoint(-1, -1)) at = aim->rect().center();
    QWindow* w = windowAt(aim);
    const QPoint pos = w->mapFromGlobal(aim->mapToGlobal(at));
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, pos);
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, pos);
    QApplication::processEvents();
}

// Shows a window and waits until the window system made it active.
inline bool showActive(QWidget* window)
{
    focusHistory();
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// A pop-up that runs an event loop of its own (a menu shown with exec())
// keeps the keys of a test that is still waiting to send them: closes every
// pop-up still open after a while, so that such a test fails instead of
// stalling. held() tells whether it had to.
class PopupWatchdog {
public:
    explicit PopupWatchdog(int milliseconds = 3000)
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            while (QWidget* popup = QApplication::activePopupWidget()) {
                m_held = true;
                popup->close();
            }
        });
        m_timer.start(milliseconds);
    }
    bool held() const { return m_held; }

private:
    QTimer m_timer;
    bool m_held = false;
};

} // namespace desk
