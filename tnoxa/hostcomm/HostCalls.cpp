#include "HostCalls.h"

#include <Nexa32.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// One call and its outcome; shared by the host thread and the caller, so
// that a call given up on keeps what it uses until it has ended.
struct Job {
    std::function<int()> call;
    int result = 0;
    bool done = false; // under the queue's mutex
    QObject* waker = nullptr;
};

// Wakes a waiting caller: an event posted to an object of the caller's
// thread once its call has ended.
const QEvent::Type kCallEnded = QEvent::Type(QEvent::User + 0x2C2);

class HostThread {
public:
    static HostThread& instance() {
        // The library's state is made before the thread, so that at the
        // program's end the thread is stopped (its last call ended) before
        // the library's state goes.
        static HostThread* self = [] {
            NexaLumHostClose();
            static HostThread thread;
            return &thread;
        }();
        return *self;
    }

    std::shared_ptr<Job> post(std::function<int()> call, QObject* waker) {
        auto job = std::make_shared<Job>();
        job->call = std::move(call);
        job->waker = waker;
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(job);
            ++m_pending;
        }
        m_wake.notify_all();
        return job;
    }

    bool isDone(const Job& job) {
        std::lock_guard lock(m_mutex);
        return job.done;
    }

    // Forgets the caller's waker: a call given up on wakes nobody.
    void release(Job& job) {
        std::lock_guard lock(m_mutex);
        job.waker = nullptr;
    }

    bool waitDone(const Job& job, QDeadlineTimer deadline) {
        std::unique_lock lock(m_mutex);
        while (!job.done) {
            if (deadline.isForever())
                m_ended.wait(lock);
            else if (m_ended.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime())) ==
                         std::cv_status::timeout &&
                     !job.done)
                return false;
        }
        return true;
    }

    bool waitIdle(QDeadlineTimer deadline) {
        std::unique_lock lock(m_mutex);
        while (m_pending > 0) {
            if (deadline.isForever())
                m_ended.wait(lock);
            else if (m_ended.wait_for(lock, std::chrono::milliseconds(deadline.remainingTime())) ==
                         std::cv_status::timeout &&
                     m_pending > 0)
                return false;
        }
        return true;
    }

private:
    HostThread() : m_thread([this] { run(); }) {}
    ~HostThread() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void run() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            const int result = job->call();
            {
                std::lock_guard lock(m_mutex);
                job->result = result;
                job->done = true;
                --m_pending;
                if (job->waker)
                    QCoreApplication::postEvent(job->waker, new QEvent(kCallEnded));
            }
            m_ended.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_ended;
    std::deque<std::shared_ptr<Job>> m_queue;
    int m_pending = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

// Lives in the waiting caller's thread; told when the caller's call ended.
class Waker : public QObject {
public:
    std::function<void()> onEnded;

protected:
    bool event(QEvent* e) override {
        if (e->type() == kCallEnded) {
            if (onEnded)
                onEnded();
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

std::optional<int> RunHostCall(std::function<int()> call, const std::function<bool()>& stop) {
    HostThread& host = HostThread::instance();
    // Without an event loop to keep (no application object, or a thread
    // other than the application's), the caller simply waits.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        auto job = host.post(std::move(call), nullptr);
        host.waitDone(*job, QDeadlineTimer(QDeadlineTimer::Forever));
        return job->result;
    }
    Waker waker;
    auto job = host.post(std::move(call), &waker);
    QEventLoop loop;
    bool gaveUp = false;
    auto settle = [&] {
        if (host.isDone(*job)) {
            loop.quit();
        } else if (stop && stop()) {
            gaveUp = true;
            loop.quit();
        }
    };
    waker.onEnded = settle;
    // What waits to be shown (the step just set, say) is shown while the
    // host works.
    QCoreApplication::processEvents();
    QTimer look;
    look.setInterval(50);
    QObject::connect(&look, &QTimer::timeout, &loop, settle);
    look.start();
    settle();
    if (!gaveUp && !host.isDone(*job))
        loop.exec();
    look.stop();
    host.release(*job);
    if (gaveUp && !host.isDone(*job))
        return std::nullopt;
    host.waitDone(*job, QDeadlineTimer(QDeadlineTimer::Forever));
    return job->result;
}

void PostHostCall(std::function<int()> call) { HostThread::instance().post(std::move(call), nullptr); }

bool WaitForHostCalls(int waitMs) {
    return HostThread::instance().waitIdle(waitMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever)
                                                      : QDeadlineTimer(waitMs));
}
