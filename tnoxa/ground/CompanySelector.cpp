/*
 * A non-editable combo box over a two-column model: the upper-cased Name1 carrying CompanyId in
 * Qt::UserRole, and the upper-cased City. It is shown through a headerless table view, and the box
 * displays column 0. A reload keeps what was shown: loadCompanies reads shownName first and puts
 * it back with showName, which falls back to the placeholder text when the name is no longer
 * listed.
 */
#include "CompanySelector.h"

#include <TableDb.h>

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>

TCompanySelector::TCompanySelector(QWidget* parent) : QComboBox(parent), m_model(new QStandardItemModel(0, 2, this))
{
    // A drop-down list: a click anywhere on it opens the list, and the
    // clerk chooses there. A name the list does not hold is shown in the
    // box's place for "no row".
    setEditable(false);
    setModel(m_model);
    auto* view = new QTableView(this);
    view->horizontalHeader()->hide();
    view->verticalHeader()->hide();
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setShowGrid(false);
    view->setWordWrap(false);
    setView(view);
    // Column widths are counted in advances of 'N'. The popup is made at least as wide as both
    // columns together, plus 24 pixels.
    const int ch = fontMetrics().horizontalAdvance(QLatin1Char('N'));
    view->setColumnWidth(0, 30 * ch);
    view->setColumnWidth(1, 13 * ch);
    view->setMinimumWidth(43 * ch + 24);
    setMinimumContentsLength(20);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
}

void TCompanySelector::loadCompanies(const QString& folder)
{
    const QString shown = shownName();
    clearCompanies();
    const tabledb::QueryResult r = tabledb::execSql(
        folder, QStringLiteral("select CompanyId, Name1, City from Company.db order by Name1, CompanyId"));
    // The row fields follow the select list: 0 is CompanyId, 1 is Name1 and 2 is City.
    for (const auto& row : r.rows) {
        auto* name = new QStandardItem(row[1].toString().toUpper());
        name->setData(row[0].toInt(), Qt::UserRole);
        auto* city = new QStandardItem(row[2].toString().toUpper());
        m_model->appendRow({name, city});
    }
    showName(shown);
}

void TCompanySelector::clearCompanies()
{
    m_model->removeRows(0, m_model->rowCount());
    showNothing();
}

int TCompanySelector::companyIdAt(int index) const
{
    // This also covers -1, the index when nothing is shown, which gives 0.
    if (index < 0 || index >= m_model->rowCount()) return 0;
    return m_model->item(index, 0)->data(Qt::UserRole).toInt();
}

void TCompanySelector::showCompany(int companyId)
{
    // The first row with that id is shown. An id that is not listed leaves the current row
    // unchanged.
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (companyIdAt(i) == companyId) {
            setCurrentIndex(i);
            return;
        }
}

void TCompanySelector::showName(const QString& name)
{
    // The blocker keeps this programmatic change from emitting the combo box's change signals.
    const QSignalBlocker block(this);
    const int i = name.isEmpty() ? -1 : findText(name.toUpper());
    setCurrentIndex(i);
    // Example: "acme" is not listed, so the index becomes -1 and the placeholder shows "ACME". A
    // listed name clears the placeholder.
    setPlaceholderText(i < 0 ? name.toUpper() : QString());
}

QString TCompanySelector::shownName() const { return currentIndex() >= 0 ? currentText() : placeholderText(); }

void TCompanySelector::setListButtonVisible(bool visible)
{
    // An empty style sheet restores the default button. Otherwise the drop-down area gets zero
    // width and no arrow.
    setStyleSheet(visible ? QString()
                          : QStringLiteral("QComboBox::drop-down { width: 0px; border: 0px; } "
                                           "QComboBox::down-arrow { image: none; }"));
}
