/*
 * Runs long work on a thread of its own while the window thread keeps its event loop turning, then
 * restores the windows and cursor and throws again any exception the work raised. The other two
 * helpers send a function to the application thread, one waiting for it and one not. All three
 * rely on onAppThread, which also counts "no application object" as being on that thread, so in
 * that case the function just runs in place.
 */
#include "TuWorker.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <exception>
#include <vector>

namespace tableutil {

namespace {
bool onAppThread()
{
    // With no application object at all this is true, so every helper runs its function directly.
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}
} // namespace

void runInBackground(const std::function<void()>& work)
{
    // With only a QCoreApplication there are no windows to keep answering, and off the window
    // thread there is no loop here to keep turning, so the work runs inline.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !onAppThread()) {
        work();
        return;
    }
    // The other windows wait, greyed, until the work is done.
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isEnabled()) {
            w->setEnabled(false);
            // QPointer lets the restore loop skip a window deleted while the work ran.
            disabled.emplace_back(w);
        }
    }
    // A wait cursor becomes the busy one: the status windows answer.
    const bool cursorSet = QApplication::overrideCursor() != nullptr;
    Qt::CursorShape previousCursor = Qt::ArrowCursor;
    if (cursorSet) {
        previousCursor = QApplication::overrideCursor()->shape();
        QApplication::changeOverrideCursor(Qt::BusyCursor);
    }

    std::exception_ptr failure;
    QEventLoop loop;
    // The lambda captures work and failure by reference; both outlive the thread because this
    // function waits for it before returning.
    QThread* thread = QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Queued, quit runs on the loop's thread; if the thread finishes before exec starts, the
    // queued quit is still handled once the loop runs.
    QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();
    thread->wait();
    delete thread;

    if (cursorSet && QApplication::overrideCursor())
        QApplication::changeOverrideCursor(previousCursor);
    for (const QPointer<QWidget>& w : disabled) {
        if (w)
            w->setEnabled(true);
    }
    // Rethrown only after the windows and cursor are restored, so a failure never leaves them
    // disabled.
    if (failure)
        std::rethrow_exception(failure);
}

void onWindowThread(const std::function<void()>& fn)
{
    if (onAppThread()) {
        fn();
        return;
    }
    // A blocking queued call made from the application thread itself would never return, which is
    // why that case runs directly above.
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::BlockingQueuedConnection);
}

void postToWindowThread(const std::function<void()>& fn)
{
    if (onAppThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), fn, Qt::QueuedConnection);
}

} // namespace tableutil
