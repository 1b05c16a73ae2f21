#pragma once
// The grid of the inquiry list over the list view: only the rows the grid
// asks for are read, a block at a time, so that a long list opens at once.
#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

namespace tabledb {
class Table;
}

class TInquiryGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Extra roles of every cell.
    enum Role { MarkedRole = Qt::UserRole + 1, OwnRowRole };

    TInquiryGridModel(tabledb::Table& view, const QString& machineCode, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The view's rows changed (filter, order, rows added or deleted).
    void reload();
    // One row's values changed in place.
    void rowChanged(int row);
    // Rows read from the view so far (for the benchmark and tests).
    int rowsRead() const { return m_rowsRead; }

private:
    struct Row {
        QStringList cells;
        bool marked = false;
        bool own = false;
    };
    const Row* fetch(int row) const;
    const Row* fetchBlock(int row) const;

    tabledb::Table& m_view;
    QString m_machineCode;
    QStringList m_fields;
    int m_count = 0;
    mutable QHash<int, Row> m_cache;
    mutable int m_rowsRead = 0;
};
