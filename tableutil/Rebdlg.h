#pragma once
// The rebuild status window ("TUtility Rebuild") and the marker component
// that asks the table utility to show it.
#include <QDialog>
#include <QObject>

class QLabel;
class TMeter;

// Attached to a TTUtility, asks it to show the rebuild status window.
class TRebuildDlg : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
};

class TFormRebuildStatus : public QDialog {
    Q_OBJECT
public:
    explicit TFormRebuildStatus(QWidget* parent = nullptr);

    void Reset();
    TMeter* meter() const { return m_meter; }
    void setPackLine(const QString& text);
    QString packLine() const;

private:
    TMeter* m_meter = nullptr;
    QLabel* m_pack = nullptr;
};
