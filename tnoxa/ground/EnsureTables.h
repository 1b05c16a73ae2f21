#pragma once
// Tables that a module creates in the data folder when they are missing.
#include <QString>
#include <QStringList>

#include <vector>

// One table that a module creates when it is missing: its file name and the
// SQL that creates it (CREATE TABLE first, then its CREATE INDEX statements).
struct TTableCreation {
    QString TableName;
    QStringList Statements;
};

// Makes sure every table of the list exists in the folder. First every table
// is tried (opened and closed); a table that exists but cannot be opened
// raises the table engine's error before anything is created. Then each
// missing table is created with its statements, in list order, all or
// nothing: it appears only whole, and a failing statement leaves no table and
// raises its error. A table that another program created meanwhile is taken
// as it is. Existing tables are never altered. Returns the names of the
// tables this call created.
QStringList EnsureTables(const QString& folder, const std::vector<TTableCreation>& tables);
