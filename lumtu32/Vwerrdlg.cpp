/*
 * Shows the error table as a read-only grid. setErrorTable only records where the table is;
 * showEvent loads every row into an item model, and hideEvent or closeErrorTable empties the model
 * again. The table is opened read-only and closed as soon as its rows are copied, so while the
 * window is visible only the model holds the data. A database error while loading is shown in a
 * message box rather than passed on.
 */
#include "Vwerrdlg.h"

#include <MessageBox.h>
#include <TableDb.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>

TfrmVwErr::TfrmVwErr(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmVwErr"));
    setWindowTitle(QStringLiteral("Verify"));
    setFixedSize(488, 322);

    m_model = new QStandardItemModel(this);
    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("grdErrors"));
    m_grid->setModel(m_model);
    // The rows are copied from the error table, and no cell can be edited.
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setShowGrid(true);
    // The row height is the font's line height plus 4 pixels.
    m_grid->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    m_grid->setGeometry(8, 8, 472, 266);

    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cmdClose"));
    close->setGeometry(312, 284, 80, 28);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    help->setObjectName(QStringLiteral("cmdHelp"));
    help->setGeometry(400, 284, 80, 28);
}

void TfrmVwErr::setErrorTable(const QString& folder, const QString& tableName)
{
    m_folder = folder;
    m_tableName = tableName;
}

int TfrmVwErr::errorCount() const
{
    // This counts the rows now loaded, so it is 0 whenever the window is hidden.
    return m_model->rowCount();
}

void TfrmVwErr::showEvent(QShowEvent* event)
{
    // The base class runs first, so the window is already being shown when the rows are read.
    QDialog::showEvent(event);
    try {
        openErrorTable();
    } catch (const tabledb::DatabaseError& e) {
        lum::showMessage(lum::MsgType::Error, e.message());
    }
}

void TfrmVwErr::hideEvent(QHideEvent* event)
{
    closeErrorTable();
    QDialog::hideEvent(event);
}

void TfrmVwErr::closeErrorTable()
{
    m_model->clear();
}

void TfrmVwErr::openErrorTable()
{
    // clear also removes the column titles, which are set again from the table's fields.
    m_model->clear();
    tabledb::Table table(m_folder, m_tableName);
    table.setReadOnly(true);
    table.open();
    QStringList titles;
    for (const auto& f : table.fieldDefs())
        titles << f.name;
    m_model->setHorizontalHeaderLabels(titles);
    for (table.first(); !table.eof(); table.next()) {
        QList<QStandardItem*> row;
        for (int i = 0; i < table.fieldCount(); ++i)
            row << new QStandardItem(table.field(i).asString());
        m_model->appendRow(row);
    }
    table.close();
    // Code and level 8 characters wide, the message 150.
    const int ch = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < titles.size(); ++c) {
        // The column title is matched without regard to case.
        const bool message = titles[c].compare(QLatin1String("Error Message"), Qt::CaseInsensitive) == 0;
        m_grid->setColumnWidth(c, (message ? 150 : 8) * ch + 8);
    }
}
