#pragma once
// The index window ("Check & Regen Indexes"): checks the indexes of the
// maintenance window's table and regenerates them.
#include <QDialog>

class QListWidget;
class TIdxUtl;

class TfrmIndexMaint : public QDialog {
    Q_OBJECT
public:
    // Throws ETUtilityError "Table not found." when the table is gone.
    TfrmIndexMaint(const QString& tableName, QWidget* parent = nullptr);

    TIdxUtl* IdxUtl() const { return m_idx; }
    QListWidget* statusList() const { return m_status; }
    void AddStatus(const QString& line);

    void cmdCheckClick();
    void cmdRegenClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TIdxUtl* m_idx = nullptr;
    QListWidget* m_status = nullptr;
};
