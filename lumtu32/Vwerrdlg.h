#pragma once
// The error list window ("Verify"): the errors that the last verification
// wrote into the error table, read when the window is activated.
#include <QDialog>

class QTableView;
class QStandardItemModel;

class TfrmVwErr : public QDialog {
    Q_OBJECT
public:
    explicit TfrmVwErr(QWidget* parent = nullptr);

    // Where the error table is read from.
    void setErrorTable(const QString& folder, const QString& tableName);
    void closeErrorTable();
    int errorCount() const;
    QTableView* grid() const { return m_grid; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void openErrorTable();
    QTableView* m_grid = nullptr;
    QStandardItemModel* m_model = nullptr;
    QString m_folder;
    QString m_tableName;
};
