#pragma once
// The drop-down list of companies used by the main window and the company
// window: each row shows Name1 (30 wide) and City (13 wide) in upper case
// and carries the CompanyId; the box itself shows the chosen Name1.
#include <QComboBox>

class QStandardItemModel;

class TCompanySelector : public QComboBox {
    Q_OBJECT
public:
    explicit TCompanySelector(QWidget* parent = nullptr);

    // Reloads the rows of Company.DB in the folder, ordered by name. A table
    // that cannot be read leaves the list empty and throws its error.
    void loadCompanies(const QString& folder);
    void clearCompanies();
    int companyIdAt(int index) const;
    int companyCount() const { return count(); }

    // Shows the company with that number (nothing when it is not listed).
    void showCompany(int companyId);
    // Shows a name, listed or not (empty: nothing).
    void showName(const QString& name);
    void showNothing() { showName(QString()); }
    // The name shown, listed or not.
    QString shownName() const;

    // Hides the list button (a selector without rows).
    void setListButtonVisible(bool visible);

private:
    QStandardItemModel* m_model;
};
