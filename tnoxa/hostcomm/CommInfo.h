#pragma once
// The modal progress window of a host session. It runs the session itself,
// once it is on the screen and painted, and stays alive while the session
// runs because the session keeps the events flowing while the host answers
// (the host calls run on a thread of their own): its two clocks tick and its
// Cancel button answers.
#include <QDialog>
#include <QElapsedTimer>

#include <exception>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

// Ends an operation silently: no message of its own reaches the clerk. A
// session that ends this way is reported by the progress window as a
// failed session.
class EAbort : public std::exception {
public:
    const char* what() const noexcept override { return "Operation aborted"; }
};

using SessionProcedure = std::function<void()>;

class TfrmCommInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCommInfo(SessionProcedure procedure, QWidget* parent = nullptr);
    ~TfrmCommInfo() override;

    bool cancelled() const { return m_cancelled; }
    bool running() const { return m_running; }
    void setTransInfo(const QString& text);
    void resetItemTime();

    // Minutes and seconds as the clocks show them: two digits each, minutes
    // beyond 99 in full.
    static QString clockText(int minutes, int seconds);

public slots:
    void CommTimerTimer();
    void cmdCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void customEvent(QEvent* event) override;
    void reject() override;

private:
    struct Clock {
        int minutes = 0;
        int seconds = 0;
        void tick();
    };
    void startWhenExposed();
    void runSession();
    void showClocks();

    SessionProcedure m_procedure;
    std::exception_ptr m_failure;
    bool m_cancelled = false;
    bool m_running = false;
    bool m_started = false;
    QElapsedTimer m_shown;
    Clock m_elapsed;
    Clock m_item;

    QLabel* lblTransInfo;
    QLabel* lblMsg;
    QLabel* lblElTime;
    QLabel* lblIndTime;
    QPushButton* cmdCancel;
    QTimer* CommTimer;

    friend void RunCommunications(SessionProcedure, QWidget*);
};

// The progress window of the session under way; null when none runs.
extern TfrmCommInfo* frmCommInfo;

// Creates the progress window, shows it modally, runs the procedure inside it
// and returns once it has closed. A silent abort of the procedure is shown as
// "Communications processing failed."; any other failure of the procedure
// closes the window and is thrown again to the caller.
void RunCommunications(SessionProcedure procedure, QWidget* parent = nullptr);

// True once the clerk has pressed Cancel in the running progress window.
bool CommCancelled();
// Sets the item clock of the running progress window to 00:00.
void ResetItemTime();
// The step shown in the running progress window.
void SetCommProgress(const QString& text);
