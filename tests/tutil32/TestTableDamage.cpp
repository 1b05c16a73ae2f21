// Damage made to real table files: the level the verification reports, what
// the error table holds, and what the rebuild recovers.
#include "TutilHelpers.h"

#include <TableFixture.h>

#include <TableDb.h>

#include <QFile>

#include <functional>

namespace {

constexpr int kRows = 3000;

enum class Via { Own, Alternate, Refused };

struct Damage {
    const char* name;
    // Damages the table; returns how many of its rows can still be read.
    std::function<int(const QString& path)> apply;
    int level;
    int code; // the first finding's code
    Via rebuild;
    int keyViolations = 0;
    int problems = 0; // rows read only in part
    int headerLevel = -1; // of the header-only check; -1: the level when it is 3 or 4, else 0
};

int flipLeafHeader(const QString& path, const QString& tree)
{
    auto leaves = tufix::leafPages(path, tree);
    const auto& leaf = leaves.at(leaves.size() / 2);
    tufix::flipBytes(path, (leaf.number - 1) * tufix::pageSize(path), 1); // the page-type byte
    return tree == "data" ? kRows - leaf.cells : kRows;
}

const Damage kDamages[] = {
    {"healthy", [](const QString&) { return kRows; }, 0, 0, Via::Own},
    {"data page", [](const QString& p) { return flipLeafHeader(p, "data"); }, 2, TU_VERR_ROWSLOST, Via::Own},
    {"index page", [](const QString& p) { return flipLeafHeader(p, "ByQty"); }, 1, TU_VERR_INDEX, Via::Own},
    {"primary key page", [](const QString& p) { return flipLeafHeader(p, "sqlite_autoindex_data_1"); }, 1,
     TU_VERR_INDEX, Via::Own},
    {"table definition",
     [](const QString& p) {
         QByteArray b = fileBytes(p);
         tufix::flipBytes(p, b.indexOf("CREATE TABLE"), 6);
         return kRows;
     },
     3, TU_VERR_TABLEDEF, Via::Alternate},
    {"index definition",
     [](const QString& p) {
         QByteArray b = fileBytes(p);
         tufix::flipBytes(p, b.indexOf("CREATE INDEX \"ByQty\""), 6);
         return kRows;
     },
     3, TU_VERR_INDEXDEF, Via::Alternate},
    {"file header",
     [](const QString& p) {
         tufix::flipBytes(p, 0, 4);
         return kRows;
     },
     2, TU_VERR_FILEHEADER, Via::Own, 0, 0, 2},
    {"structure page",
     [](const QString& p) {
         tufix::flipBytes(p, 100, 1);
         return kRows;
     },
     2, TU_VERR_FILEHEADER, Via::Own, 0, 0, 2},
    {"truncated",
     [](const QString& p) {
         const int ps = tufix::pageSize(p);
         const long long keep = QFile(p).size() / ps / 2;
         int rows = 0;
         for (const auto& leaf : tufix::leafPages(p, "data"))
             if (leaf.number <= keep) rows += leaf.cells;
         tufix::truncateFile(p, keep * ps);
         return rows;
     },
     2, TU_VERR_ROWSLOST, Via::Own, 0, 0, 1},
    {"zero length",
     [](const QString& p) {
         tufix::truncateFile(p, 0);
         return 0;
     },
     4, TU_VERR_EMPTYFILE, Via::Refused},
    {"not a table",
     [](const QString& p) {
         tufix::writeFile(p, QByteArray("Id;Name\nK0000001;Customer 1\n").repeated(200));
         return 0;
     },
     4, TU_VERR_NOTATABLE, Via::Refused},
    {"row fields",
     [](const QString& p) {
         // Row 151 holds order 150, whose note is empty: a 57-character text cannot fit.
         if (!tufix::breakField(p, 151, 2)) throw std::runtime_error("row not found");
         return kRows - 1;
     },
     2, TU_VERR_ROWUNREADABLE, Via::Own, 0, 1},
    {"key broken",
     [](const QString& p) {
         tufix::addRowPastKeyCheck(p, {"K0000017", "Second customer 17", 5, "dup"});
         return kRows;
     },
     2, TU_VERR_KEYVIOL, Via::Own, 1},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class TableDamage : public TutilTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(TableDamage, VerifyReportsTheLevelAndRebuildKeepsEveryReadableRow)
{
    const Damage& dmg = GetParam();
    const QString table = tufix::makeOrders(data, "ORDERS.DB", kRows);
    const QString twin = tufix::makeOrders(work, "TWIN.DB", 1); // a healthy table of the same structure
    const int readable = dmg.apply(table);
    RecordProperty("readable_rows", readable);
    const QByteArray damaged = fileBytes(table);

    // Level and error table.
    ASSERT_EQ(verify(data + "ORDERS"), dmg.level);
    auto errors = errorRows();
    if (dmg.level == 0) {
        EXPECT_TRUE(errors.empty());
    } else {
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front().code, dmg.code) << errors.front().message.toStdString();
        EXPECT_EQ(errors.front().level, dmg.level);
        for (const auto& e : errors) EXPECT_LE(e.level, dmg.level);
    }
    // The header check alone tells structure damage from the rest.
    EXPECT_EQ(verify(data + "ORDERS", TU_VERIFY_HEADER_ONLY),
              dmg.headerLevel >= 0 ? dmg.headerLevel : dmg.level >= 3 ? dmg.level : 0);

    // Rebuild from the table's own structure, or from the healthy twin's.
    Descriptor d;
    TUResult own = descriptor(data + "ORDERS", d);
    if (dmg.rebuild == Via::Own) {
        ASSERT_EQ(own, TUERR_NONE);
    } else {
        EXPECT_EQ(own, dmg.level == 3 ? TUERR_STRUCTURE : TUERR_NOTATABLE);
        ASSERT_EQ(descriptor(work + "TWIN", d), TUERR_NONE);
    }
    TUResult rc = rebuild(data + "ORDERS", d);
    if (dmg.rebuild == Via::Refused) {
        EXPECT_EQ(rc, TUERR_NOTATABLE);
        EXPECT_EQ(fileBytes(table), damaged) << "a table that cannot be rebuilt stays as it was";
        return;
    }
    ASSERT_EQ(rc, TUERR_NONE);

    // Every readable row is back, unchanged; nothing else is in the table.
    auto rows = tufix::readRows(table);
    EXPECT_EQ(int(rows.size()), readable);
    for (const auto& [key, values] : rows) {
        const int n = key.mid(1).toInt();
        const QVariantList want = tufix::orderRow(n);
        for (int i = 0; i < want.size(); ++i) ASSERT_EQ(values[i].toString(), want[i].toString()) << key.toStdString();
    }
    EXPECT_EQ(verify(data + "ORDERS"), 0) << "the rebuilt table is healthy";
    EXPECT_TRUE(QFile::exists(backupPath()));
    EXPECT_EQ(QFile(backupPath()).size(), damaged.size());
    if (dmg.keyViolations) {
        auto kv = tufix::readRows(work + "KEYVIOL.DB");
        ASSERT_EQ(int(kv.size()), dmg.keyViolations);
        EXPECT_EQ(kv.begin()->second.value(1).toString(), "Second customer 17");
    } else {
        EXPECT_FALSE(QFile::exists(work + "KEYVIOL.DB"));
    }
    if (dmg.problems) {
        auto pr = tufix::readRows(work + "PROBLEMS.DB");
        ASSERT_EQ(int(pr.size()), dmg.problems);
        const QVariantList& row = pr.begin()->second;
        EXPECT_EQ(row.value(0).toString(), "K0000150");
        EXPECT_EQ(row.value(1).toString(), "Customer 150");
        EXPECT_TRUE(row.value(3).isNull() || row.value(3).toString().isEmpty()) << "the unreadable field stays empty";
    } else {
        EXPECT_FALSE(QFile::exists(work + "PROBLEMS.DB"));
    }
    // Nothing of the work is left beside the table.
    EXPECT_EQ(filesIn(data), QStringList{"ORDERS.DB"});
}

INSTANTIATE_TEST_SUITE_P(Kinds, TableDamage, ::testing::ValuesIn(kDamages),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

} // namespace

namespace {

using InquiryDamage = TutilTest;

// The inquiry table itself: its definition spans several pages and its key
// six fields; a rebuilt table is one the table engine works with as before.
TEST_F(InquiryDamage, DamagedDataPageOfTheInquiryTable)
{
    const QString table = tufix::makeInquiries(data, 2000);
    auto leaves = tufix::leafPages(table, "data");
    const auto& leaf = leaves.at(leaves.size() / 3);
    tufix::flipBytes(table, (leaf.number - 1) * tufix::pageSize(table), 1);

    ASSERT_EQ(verify(data + "LumInquiry"), 2);
    Descriptor d;
    ASSERT_EQ(descriptor(data + "LumInquiry", d), TUERR_NONE);
    ASSERT_EQ(TURebuildTable(ses, (data + "LumInquiry").toUtf8().constData(), "Paradox",
                             (work + "LumInquiry_").toUtf8().constData(), (work + "KEYVIOL").toUtf8().constData(),
                             (work + "PROBLEMS").toUtf8().constData(), &d.desc),
              TUERR_NONE);
    EXPECT_EQ(verify(data + "LumInquiry"), 0);
    tabledb::Table t(data, "LumInquiry.DB");
    t.setIndexName("ByControl");
    t.open();
    EXPECT_EQ(t.recordCount(), 2000 - leaf.cells);
    // Every row that was not on the damaged page is there, field for field.
    int checked = 0;
    for (t.first(); !t.eof(); t.next(), ++checked) {
        const int n = t.fieldByName("ControlNbr").asString().toInt();
        ASSERT_EQ(t.fieldByName("S8Message1").asString(), QStringLiteral("REPLY %1").arg(n));
        ASSERT_EQ(t.fieldByName("InqID").asString(),
                  QStringLiteral("VIN:1HGCM82633A%1").arg(n, 6, 10, QLatin1Char('0')));
    }
    EXPECT_EQ(checked, 2000 - leaf.cells);
}

} // namespace
