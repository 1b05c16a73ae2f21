#pragma once
// The verify status window ("TUtility Verify") and the component that shows
// it while a table utility verifies.
#include "StatusDlg.h"

#include <QDialog>

#include <array>
#include <atomic>
#include <functional>

class QLabel;
class QPushButton;
class TMeter;
class TFormVerifyStatus;

// Attached to a TTUtility (CBVerifyDialog), shows the verify status window
// for the length of each verification and moves its meters, counters and
// status line as the utility reports (see TStatusDlg).
class TVerifyDlg : public TStatusDlg {
    Q_OBJECT
public:
    explicit TVerifyDlg(QObject* parent = nullptr) : TStatusDlg(tuVerify, parent) {}

    // The window while a verification runs (null otherwise).
    TFormVerifyStatus* window() const;

    void verifyProgress(TTUtility& utility, const TVerifyCBData& data) override;

protected:
    QDialog* makeWindow(std::function<void()> abort) override;
    void starting() override;

private:
    // What the window shows last, per meter; progress that changes nothing
    // is not passed on.
    std::array<std::atomic<int>, 7> m_shown{};
};

class TFormVerifyStatus : public QDialog {
    Q_OBJECT
public:
    explicit TFormVerifyStatus(QWidget* parent = nullptr);

    // Empties the status line and the counters and sets every meter to 0.
    void Reset();
    // Meters 0 to 6: header, index, data, then header, index, data and
    // integrity of the secondary indexes.
    TMeter* meter(int i) const { return m_meters.at(std::size_t(i)); }
    void setIndexCounters(int current, int total);
    void setStatus(const QString& text);
    QString status() const;
    // Called when the user presses Abort (or Escape, or closes the window).
    std::function<void()> onAbort;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    QPushButton* m_abort = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_total = nullptr;
    std::array<TMeter*, 7> m_meters{};
};
