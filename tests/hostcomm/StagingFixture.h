#pragma once
// A data folder of its own below the temporary data root, holding the
// staging tables and the inquiry table, for each test.
#include <LumData.h>
#include <LumTbls.h>

#include <MessageBox.h>
#include <TableDb.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

class StagingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_data = m_dir.path() + QStringLiteral("/DATA/");
        m_tbls = m_dir.path() + QStringLiteral("/TBLS/");
        QDir().mkpath(m_tbls);
        TdmTNLumData(m_data, m_tbls).EnsureInquiryTables();
        EnsureStagingTables(m_data);
    }

    QString dataDir() const { return m_data; }
    QString tblsDir() const { return m_tbls; }

    // Opens a view on a table of the data folder and puts it into insert state.
    static void openForInsert(tabledb::Table& t, const QString& folder, const char* name)
    {
        t.setFolder(folder);
        t.setTableName(QString::fromLatin1(name));
        t.open();
        t.append();
    }

    static void set(tabledb::Table& t, const char* field, const QVariant& v)
    {
        t.fieldByName(QString::fromLatin1(field)).setValue(v);
    }
    static QString str(tabledb::Table& t, const char* field)
    {
        return t.fieldByName(QString::fromLatin1(field)).asString();
    }

    lum::ScriptedMessages messages;

private:
    QTemporaryDir m_dir{QString::fromLocal8Bit(qgetenv("LUM_COMMON_APPDATA")) + QStringLiteral("/t-XXXXXX")};
    QString m_data;
    QString m_tbls;
};
