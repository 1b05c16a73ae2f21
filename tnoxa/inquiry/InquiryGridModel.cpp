/*
 * Presents the rows of an open inquiry view as a Qt table model, reading them lazily in blocks and
 * caching the cell texts of each row. Columns come from LumInquiryColumns, and a column whose
 * field the view lacks shows InqIDData of the row's InqID. reload starts over after the view's
 * rows change, while rowChanged drops one cached row so that it is read again when next painted. A
 * row is painted cyan only when it is marked and carries this workstation's machine code.
 */
#include "InquiryGridModel.h"

#include "LumData.h"

#include <TableDb.h>

#include <QColor>

namespace {
constexpr int kBlock = 64;
// Past this size the whole cache is dropped rather than trimmed.
constexpr int kCacheLimit = 4096; // rows kept before the cache starts over
} // namespace

TInquiryGridModel::TInquiryGridModel(tabledb::Table& view, const QString& machineCode, QObject* parent)
    : QAbstractTableModel(parent), m_view(view), m_machineCode(machineCode) {
    for (const TGridColumn& c : TdmTNLumData::LumInquiryColumns())
        m_fields << c.FieldName;
    reload();
}

// A count that cannot be read leaves the grid as it was.
void TInquiryGridModel::reload() {
    const int count = m_view.isOpen() ? int(m_view.recordCount()) : 0;
    beginResetModel();
    m_cache.clear();
    m_count = count;
    endResetModel();
}

void TInquiryGridModel::rowChanged(int row) {
    m_cache.remove(row);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TInquiryGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

int TInquiryGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_fields.size());
}

// Reads the block of rows around `row` and puts the view's cursor back where
// it stood, so that painting never moves the list's current row. Rows that
// cannot be read (the database server gone) paint empty, and are read again
// when next painted.
const TInquiryGridModel::Row* TInquiryGridModel::fetch(int row) const {
    try {
        return fetchBlock(row);
    } catch (const tabledb::DatabaseError&) {
        return nullptr;
    }
}

const TInquiryGridModel::Row* TInquiryGridModel::fetchBlock(int row) const {
    auto it = m_cache.constFind(row);
    if (it != m_cache.constEnd())
        return &*it;
    // Reads only while the view browses; rows outside 0 to count-1 give null.
    if (!m_view.isOpen() || m_view.state() != tabledb::TableState::Browse || row < 0 || row >= m_count)
        return nullptr;
    if (m_cache.size() > kCacheLimit)
        m_cache.clear();
    // Row 130 gives first 128, so rows 128 to 191 are read.
    const int first = row - row % kBlock;
    const qint64 saved = m_view.recNo();
    const int inqId = m_view.findFieldIndex(QStringLiteral("InqID"));
    const int selected = m_view.findFieldIndex(QStringLiteral("InqRecordSelected"));
    const int machine = m_view.findFieldIndex(QStringLiteral("MachineCode"));
    std::vector<int> columns;
    for (const QString& f : m_fields)
        columns.push_back(m_view.findFieldIndex(f));
    // Record numbers count from 1, so row r is record r + 1.
    m_view.setRecNo(first + 1);
    // Also stops at eof, for the case where the view holds fewer rows than the count.
    for (int r = first; r < first + kBlock && r < m_count && !m_view.eof(); ++r) {
        Row data;
        for (size_t c = 0; c < columns.size(); ++c)
            data.cells << (columns[c] >= 0 ? m_view.field(columns[c]).asString()
                                           : TdmTNLumData::InqIDData(m_view.field(inqId).asString()));
        data.marked = m_view.field(selected).asBoolean();
        data.own = m_view.field(machine).asString() == m_machineCode;
        m_cache.insert(r, data);
        ++m_rowsRead;
        m_view.next();
    }
    // The cursor is restored only when it had a positive record number.
    if (saved > 0)
        m_view.setRecNo(saved);
    it = m_cache.constFind(row);
    // The row can still be missing when eof came before it.
    return it == m_cache.constEnd() ? nullptr : &*it;
}

QVariant TInquiryGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    // A row that cannot be read gives an empty value for every role.
    const Row* row = fetch(index.row());
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return row->cells.value(index.column());
    case MarkedRole:
        return row->marked;
    case OwnRowRole:
        return row->own;
    case Qt::BackgroundRole:
        return row->marked && row->own ? QVariant(QColor(Qt::cyan)) : QVariant();
    default:
        return {};
    }
}

QVariant TInquiryGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const auto& columns = TdmTNLumData::LumInquiryColumns();
    // Sections outside the column list get an empty caption.
    return section >= 0 && section < int(columns.size()) ? columns[size_t(section)].Caption : QString();
}
