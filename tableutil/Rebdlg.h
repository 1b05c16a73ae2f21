#pragma once
// The rebuild status window ("TUtility Rebuild") and the component that shows
// it while a table utility rebuilds.
#include "StatusDlg.h"

#include <QDialog>

#include <atomic>
#include <functional>

class QLabel;
class QPushButton;
class TMeter;
class TFormRebuildStatus;

// Attached to a TTUtility (CBRebuildDialog), shows the rebuild status window
// for the length of each rebuild, with the share of rows copied on its meter
// and the library's messages on its pack line (see TStatusDlg).
class TRebuildDlg : public TStatusDlg {
    Q_OBJECT
public:
    explicit TRebuildDlg(QObject* parent = nullptr) : TStatusDlg(tuRebuild, parent) {}

    // The window while a rebuild runs (null otherwise).
    TFormRebuildStatus* window() const;

    void rebuildProgress(TTUtility& utility, const TRebuildCBData& data) override;

protected:
    QDialog* makeWindow(std::function<void()> abort) override;
    void starting() override { m_shown = 0; }

private:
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
