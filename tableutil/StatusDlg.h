#pragma once
// What the verify and rebuild status windows' components share: attached to
// a TTUtility, such a component shows its window for the length of each
// operation of its kind, and the window's Abort asks the utility to stop.
#include "Tu.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

// The utility may work on another thread: the window lives on the window
// thread and takes the progress from there, so the window thread must keep
// its event loop running meanwhile (tableutil::runInBackground does).
class TStatusDlg : public QObject, public TUtilityObserver {
    Q_OBJECT
public:
    ~TStatusDlg() override;

    void operationStarted(TTUtility& utility, TUOperation operation) override;
    void operationFinished(TTUtility& utility, TUOperation operation) override;

protected:
    TStatusDlg(TUOperation operation, QObject* parent);
    // Makes the window, on the window thread; its Abort calls abort.
    virtual QDialog* makeWindow(std::function<void()> abort) = 0;
    // Called on the work's thread as an operation starts.
    virtual void starting() {}
    // Runs show with the window on the window thread while the window shows.
    // Work on the window thread paints at once; work elsewhere leaves the
    // painting to the window thread's event loop.
    void post(std::function<void(QDialog*)> show);
    QDialog* form() const { return m_form; }

private:
    TUOperation m_operation;
    QPointer<QDialog> m_form;
};
