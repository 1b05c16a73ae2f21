#pragma once
// The verify status window ("TUtility Verify") and the marker component that
// asks the table utility to show it.
#include <QDialog>
#include <QObject>
#include <array>

class QLabel;
class TMeter;

// Attached to a TTUtility, asks it to show the verify status window.
class TVerifyDlg : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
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

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_status = nullptr;
    QLabel* m_current = nullptr;
    QLabel* m_total = nullptr;
    std::array<TMeter*, 7> m_meters{};
};
