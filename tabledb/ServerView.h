#pragma once
// A view over a table of the server store. It holds one block of rows around
// the current row and reads the next block from where the last one ended
// (keyset paging in the view's order, with the hidden row number as the last
// key), so that a table of any size is never read whole. Positions (record
// numbers) are counted by the server only when they are asked for.
#include "ServerStore.h"

namespace tabledb {

class ServerView {
public:
    ServerView(Table& table, std::shared_ptr<server::Server> server);
    ~ServerView();
    ServerView(const ServerView&) = delete;
    ServerView& operator=(const ServerView&) = delete;

    std::vector<FieldDef> fields;
    std::vector<IndexDef> indexes;
    QHash<QString, int> byName;
    QStringList order; // declared names of the order's fields

    void refresh();
    void first();
    void last();
    void next();
    void prior();
    bool moveBy(int distance);
    bool isEmpty();
    qint64 recordCount();
    qint64 recNo();
    void setRecNo(qint64 recNo);
    bool locate(const QStringList& fields, const QVariantList& values);
    // Reads the current row afresh into orig (stored form); RecordChanged when
    // it is gone; false when the view is empty.
    bool edit(std::vector<QVariant>& orig);
    void post(const std::vector<QVariant>& buf, const std::vector<QVariant>& orig, const std::vector<bool>& changed);
    void deleteRecord();
    QVariant stored(int index); // the current row's value (stored form)

private:
    struct Row {
        qint64 id = -1;
        std::vector<QVariant> key;
        std::vector<QVariant> values;
    };
    static constexpr int kBlock = 100;

    QString whereClause(QVariantList& params, const QString& extra = {}) const;
    QString orderBy(bool descending) const;
    std::vector<Row> fetch(const QString& cond, QVariantList params, bool descending, int limit, qint64 offset = 0);
    Row readRow(const server::Result& r, int i) const;
    QString afterCond(const Row& row, bool inclusive, QVariantList& params) const;
    QString beforeCond(const Row& row, QVariantList& params) const;
    server::Result write(const QString& sql, const QVariantList& params);
    void ensureFresh();
    void goTo(qint64 position);
    qint64 position();
    bool stale() const { return m_blockGen != m_server->generation() || m_forceReread; }
    void setBlock(std::vector<Row> rows, int cur, qint64 start);

    Table& m_table;
    std::shared_ptr<server::Server> m_server;
    QString m_real;     // the table's name on the server
    QString m_relation; // "schema"."table"
    QString m_select;   // "_rowid", keys, fields
    std::vector<QString> m_columns;   // server column of each field
    std::vector<QString> m_keyColumns; // server columns of the order
    struct Filter {
        QString column;
        FieldDef def;
        QVariant stored;
    };
    std::vector<Filter> m_filters;
    QStringList m_filterFields;

    std::vector<Row> m_block;
    int m_cur = -1;
    qint64 m_blockStart = -1; // position of the block's first row; -1 unknown
    quint64 m_blockGen = 0;
    bool m_forceReread = false;
    qint64 m_count = -1;
    quint64 m_countGen = 0;
};

} // namespace tabledb
