#pragma once
// TIdxUtl: lists the indexes of a table, says which are out of date (no
// longer consistent with the table's rows) and regenerates them.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace tabledb {
class Table;
}

class TuLibrary;

class TIdxUtl : public QObject {
    Q_OBJECT
public:
    // Throws EDLLLoadError when the table utility library cannot be loaded.
    explicit TIdxUtl(QObject* owner = nullptr);
    ~TIdxUtl() override;

    QString TableName() const { return m_tableName; }
    // ".DB" replaces the file name's extension; throws ETUtilityError "Table
    // not found." for a missing file and the table-type message for a file
    // that is not one of our tables. An empty name changes nothing.
    void setTableName(const QString& name);
    tabledb::Table* Table() const { return m_table; }
    void setTable(tabledb::Table* table);
    QString Password() const { return m_password; }
    void setPassword(const QString& password);
    bool RegenAll() const { return m_regenAll; }
    void setRegenAll(bool on) { m_regenAll = on; }

    std::function<void(QObject*, const QString& indexName, bool isUptoDate)> onInfoIdxCheck;
    std::function<void(QObject*, const QString& indexName, bool isUptoDate, bool& skip)> onInfoIdxRegen;

    // True when no index is out of date (also for a table without indexes).
    bool CheckIndexes();
    // Regenerates the indexes that are out of date, or as the handler decides.
    void RegenIndexes();

    struct Index {
        QString name; // empty for the primary index
        int number = 0;
        bool outOfDate = false;
    };
    // Reads the index list with the current out-of-date state of each index
    // (read afresh each time, so a check after a regeneration sees its effect).
    std::vector<Index> indexList() const;

private:
    void prepare();
    std::unique_ptr<TuLibrary> m_lib;
    QString m_tableName;
    tabledb::Table* m_table = nullptr;
    QString m_password;
    bool m_regenAll = false;
};
