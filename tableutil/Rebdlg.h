#pragma once
// The rebuild status window ("TUtility Rebuild") and the component that shows
// it while a table utility rebuilds.
#include "Tu.h"

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

class QLabel;
class QPushButton;
class TMeter;
class TFormRebuildStatus;

// Attached to a TTUtility (CBRebuildDialog), shows the rebuild status window
// for the length of each rebuild, with the share of rows copied on its meter
// and the library's messages on its pack line; Abort asks the utility to
// stop. The utility may work on another thread (see TVerifyDlg).
class TRebuildDlg : public QObject, public TUtilityObserver {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TRebuildDlg() override;

    // The window while a rebuild runs (null otherwise).
    TFormRebuildStatus* window() const { return m_form; }

    void operationStarted(TTUtility& utility, TUOperation operation) override;
    void rebuildProgress(TTUtility& utility, const TRebuildCBData& data) override;
    void operationFinished(TTUtility& utility, TUOperation operation) override;

private:
    QPointer<TFormRebuildStatus> m_form;
    std::atomic<int> m_shown{-1}; // the percentage the meter shows last
};

class TFormRebuildStatus : public QDialog {
    Q_OBJECT
public:
    explicit TFormRebuildStatus(QWidget* parent = nullptr);

    void Reset();
    TMeter* meter() const { return m_meter; }
    void setPackLine(const QString& text);
    QString packLine() const;
    // Called when the user presses Abort (or Escape, or closes the window).
    std::function<void()> onAbort;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QPushButton* m_abort = nullptr;
    TMeter* m_meter = nullptr;
    QLabel* m_pack = nullptr;
};
