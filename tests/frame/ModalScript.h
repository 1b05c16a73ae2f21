#pragma once
// Drives modal windows from a test: each step waits until a modal window of
// its class is on screen, then acts on it (typing, pressing buttons).
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class ModalScript {
public:
    ModalScript()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // Acts on the next modal window of class T.
    template <class T>
    ModalScript& then(std::function<void(T*)> act)
    {
        m_steps.push_back([act](QWidget* w) {
            auto* t = qobject_cast<T*>(w);
            if (!t) return false;
            act(t);
            return true;
        });
        return *this;
    }

    bool finished() const { return m_steps.empty(); }
    int remaining() const { return static_cast<int>(m_steps.size()); }

private:
    void poll()
    {
        if (m_steps.empty()) return;
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || (m_last == w)) return;
        if (m_steps.front()(w)) {
            m_last = w;
            m_steps.pop_front();
        }
    }

    QTimer m_timer;
    std::deque<std::function<bool(QWidget*)>> m_steps;
    QPointer<QWidget> m_last;
};
