/*
 * Wraps the library calls the tests repeat around one session per test. SetUp makes DATA and WORK
 * folders under a fresh temporary directory and opens the session, and TearDown closes it again.
 * descriptor asks the library for the array sizes, sizes a Descriptor's vectors to them and only
 * then lets the library fill them. verify and rebuild pass fixed names in the work folder for the
 * error, backup, key-violation and problem tables, so tests can find those files afterwards.
 */
#include "TutilHelpers.h"

#include <TableDb.h>

#include <QDir>
#include <QFile>

void TutilTest::SetUp()
{
    ASSERT_TRUE(tmp.isValid());
    data = tmp.path() + "/DATA/";
    work = tmp.path() + "/WORK/";
    QDir().mkpath(data);
    QDir().mkpath(work);
    ASSERT_EQ(TUInit(&ses), TUERR_NONE);
}

void TutilTest::TearDown() { EXPECT_EQ(TUExit(ses), TUERR_NONE); }

int TutilTest::verify(const QString& table, int options)
{
    int32_t level = -1;
    QByteArray name = table.toUtf8(), err = errorTable().toUtf8();
    TUResult rc = TUVerifyTable(ses, name.constData(), "Paradox", err.constData(), nullptr, options, &level);
    // Any error code becomes -1, so callers compare only a level.
    return rc == TUERR_NONE ? level : -1;
}

std::vector<ErrorRow> TutilTest::errorRows() const
{
    std::vector<ErrorRow> rows;
    if (!QFile::exists(errorTable())) return rows;
    auto r = tabledb::execSql(work, QStringLiteral("SELECT * FROM \"__TUERR.DB\""));
    for (auto& row : r.rows) rows.push_back({row[0].toInt(), row[1].toInt(), row[2].toString()});
    return rows;
}

TUResult TutilTest::descriptor(const QString& table, Descriptor& d)
{
    QByteArray name = table.toUtf8();
    uint16_t f = 0, i = 0, s = 0, v = 0, r = 0, o = 0, od = 0;
    TUResult rc = TUGetCRTblDescCount(ses, name.constData(), &f, &i, &s, &v, &r, &o, &od);
    if (rc != TUERR_NONE) return rc;
    // Resetting first drops arrays from an earlier table; desc then points into these vectors, so
    // a copy of d would still point at the old ones.
    d = Descriptor();
    d.fields.resize(f);
    d.indexes.resize(i);
    d.checks.resize(v);
    d.desc.iFldCount = f;
    d.desc.pfldDesc = d.fields.data();
    d.desc.iIdxCount = i;
    d.desc.pidxDesc = d.indexes.data();
    d.desc.iValChkCount = v;
    d.desc.pvchkDesc = d.checks.data();
    return TUFillCRTblDesc(ses, &d.desc, name.constData(), nullptr);
}

TUResult TutilTest::rebuild(const QString& table, Descriptor& d)
{
    QByteArray name = table.toUtf8();
    // The backup is always named ORDERS_, whichever table is rebuilt, matching backupPath.
    QByteArray backup = (work + "ORDERS_").toUtf8(), kv = (work + "KEYVIOL").toUtf8(), pr = (work + "PROBLEMS").toUtf8();
    return TURebuildTable(ses, name.constData(), "Paradox", backup.constData(), kv.constData(), pr.constData(), &d.desc);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }
