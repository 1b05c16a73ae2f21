#pragma once
// The main data module: the views on the company table, the two reference
// tables, the general query, and the once-a-second clock of the status bar.
#include <QDate>
#include <QObject>
#include <QStringList>
#include <QTime>
#include <QTimer>
#include <QVariant>

#include <TableDb.h>

#include <functional>

// A query component: an SQL text run against a folder, with its rows kept
// until it is closed. Values are bound to placeholders, never pasted in.
class TLumQuery {
public:
    QString folder;
    QString sql;
    QVariantList params;

    void open(); // throws tabledb::DatabaseError
    void close();
    bool active() const { return m_active; }
    int rowCount() const { return m_active ? static_cast<int>(m_result.rows.size()) : 0; }
    int columnIndex(const QString& name) const; // -1 when absent (case-insensitive)
    QVariant value(int row, int column) const;
    const tabledb::QueryResult& result() const { return m_result; }

private:
    bool m_active = false;
    tabledb::QueryResult m_result;
};

class TdmLumMain : public QObject {
    Q_OBJECT
public:
    // Creates the folder layout object LumApp (from programFile, default this
    // process's program file), installs missing reference files and points
    // the views at their folders. No table is opened.
    explicit TdmLumMain(QObject* parent = nullptr, const QString& programFile = {});
    ~TdmLumMain() override;

    QTimer tmLumMain;
    tabledb::Table LumCompanyTbl;     // working view of the main and company windows (byName)
    tabledb::Table LumCompLUTbl;      // lookup list of the company window (byName)
    tabledb::Table LumCompIdxFindTbl; // finds the next free CompanyId (byName)
    tabledb::Table StateTbl;          // StateCds.db, read-only
    tabledb::Table ZipTbl;            // Zipcodes.db, read-only
    TLumQuery sqLumCode;

    // Makes sure Company.DB exists in its current layout: creates it when it
    // is missing (true), upgrades an older layout otherwise (false). Other
    // database errors (a damaged or locked table) reach the caller. The old
    // rows of an upgrade that was cut short get their table name back first.
    bool CreateCompanyTable();

    // Upgrades the table to the current layout when it lacks UseAutoControl
    // or Control: renames it to oldTableName, lets create() make the new one,
    // copies every row, deletes the old table. On a failure after the rename
    // the new table is dropped and the old one gets its name back before the
    // error reaches the caller.
    void RebuildCompanyTbl(const QString& tableName, const QString& oldTableName,
                           const std::function<bool()>& create, const QString& folder);

    // The clock's texts: "mm/dd/yyyy" with the local date separator, and the
    // time in the local long time format.
    static QString ClockDateText(const QDate& date);
    static QString ClockTimeText(const QTime& time);

signals:
    void clockChanged(const QString& dateText, const QString& timeText);

public slots:
    void tmLumMainTimer();
};

// The main data module of the process; null when none exists.
extern TdmLumMain* dmLumMain;

// The column list of the current layout of Company.DB, in table order.
QStringList CompanyColumns();
