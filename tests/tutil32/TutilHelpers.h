#pragma once
// Calls of the table utility library as its callers make them, for tests.
#include <tutil32.h>

#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <vector>

// A descriptor with its arrays.
struct Descriptor {
    TUCRTblDesc desc{};
    std::vector<TUFLDDesc> fields;
    std::vector<TUIDXDesc> indexes;
    std::vector<TUVCHKDesc> checks;
};

struct ErrorRow {
    int code = 0, level = 0;
    QString message;
};

class TutilTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Level of a verification, or -1 when the call failed.
    int verify(const QString& table, int options = 0);
    std::vector<ErrorRow> errorRows() const;
    TUResult descriptor(const QString& table, Descriptor& d);
    // Rebuild with backup, key-violation and problem tables in the work folder.
    TUResult rebuild(const QString& table, Descriptor& d);
    QString backupPath() const { return work + "ORDERS_.DB"; }
    QString errorTable() const { return work + "__TUERR.DB"; }

    QTemporaryDir tmp;
    QString data, work;
    hTUses ses = 0;
};

QByteArray fileBytes(const QString& path);
QStringList filesIn(const QString& folder);
