// The entry points' contracts that callers rely on: names, descriptors,
// progress, sessions, tables in use, and the index maintenance.
#include "TutilHelpers.h"

#include <TableDb.h>
#include <TableFixture.h>

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>

namespace {

// Loads the built library by name, as a caller would, and checks that each of the twelve entry
// points resolves.
TEST(TutilLibrary, LoadsByNameWithEveryEntryPoint)
{
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // later call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void* lib = dlopen(TU_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const char* name : {"TUInit", "TUVerifyTable", "TURebuildTable", "TUGetCRTblDescCount", "TUFillCRTblDesc",
                             "TUFillCURProps", "TUGetExtTblProps", "TUExit", "TUGetErrorString",
                             "TURegisterCallBack", "TUGetIndexStatus", "TURegenIndex"})
        EXPECT_NE(dlsym(lib, name), nullptr) << name;
    EXPECT_EQ(dlsym(lib, "_ZN2tu11checkHeaderERKNS_5ImageE"), nullptr) << "only the entry points are exported";
    dlclose(lib);
}

using TutilEntryPoints = TutilTest;

TEST_F(TutilEntryPoints, DescriptorCarriesFieldsAndIndexesThroughARebuild)
{
    // Two hundred inquiry rows; the engine's own description, taken before any library call, is
    // the reference the rebuilt table is compared against.
    tufix::makeInquiries(data, 200);
    const auto before = tabledb::describeTable(data, "LumInquiry.DB");
    Descriptor d;
    ASSERT_EQ(descriptor(data + "luminquiry", d), TUERR_NONE) << "found without extension and case";
    ASSERT_EQ(d.fields.size(), before.fields.size());
    EXPECT_STREQ(d.fields[3].szName, "InqID");
    EXPECT_EQ(int(d.fields[3].iFldType), TU_FLD_CHAR);
    EXPECT_EQ(int(d.fields[3].iUnits1), 30);
    ASSERT_EQ(d.indexes.size(), 7u);
    EXPECT_TRUE(int(d.indexes[0].bPrimary));
    // The primary index has an empty name, while secondary indexes such as ByCompany carry theirs.
    EXPECT_STREQ(d.indexes[0].szName, "");
    EXPECT_EQ(int(d.indexes[0].iFldsInKey), 6);
    EXPECT_STREQ(d.indexes[1].szName, "ByCompany");

    TUCURProps props{};
    // The name is passed without an extension, as descriptor above was.
    ASSERT_EQ(TUFillCURProps(ses, (data + "LumInquiry").toUtf8().constData(), &props), TUERR_NONE);
    EXPECT_EQ(int(props.bValid), 1);
    EXPECT_EQ(int(props.iRecCount), 200);
    EXPECT_EQ(size_t(props.iFields), before.fields.size());
    EXPECT_EQ(int(props.iIndexes), 7);
    EXPECT_STREQ(props.szTableType, "Paradox");

    // Rebuilds with the descriptor just read, so the layout must come out unchanged; the backup
    // goes to the work folder as LumInquiry_.
    ASSERT_EQ(TURebuildTable(ses, (data + "LumInquiry").toUtf8().constData(), "Paradox",
                             (work + "LumInquiry_").toUtf8().constData(), (work + "KEYVIOL").toUtf8().constData(),
                             (work + "PROBLEMS").toUtf8().constData(), &d.desc),
              TUERR_NONE);
    // The table engine sees the same table, with the same rows.
    const auto after = tabledb::describeTable(data, "LumInquiry.DB");
    ASSERT_EQ(after.fields.size(), before.fields.size());
    // Fields and indexes are compared position by position, so a reordering fails just as a
    // changed name or type does.
    for (size_t i = 0; i < after.fields.size(); ++i) {
        EXPECT_EQ(after.fields[i].name, before.fields[i].name);
        EXPECT_EQ(after.fields[i].declaredType(), before.fields[i].declaredType());
    }
    ASSERT_EQ(after.indexes.size(), before.indexes.size());
    for (size_t i = 0; i < after.indexes.size(); ++i) {
        EXPECT_EQ(after.indexes[i].name, before.indexes[i].name);
        EXPECT_EQ(after.indexes[i].fields, before.indexes[i].fields);
    }
    EXPECT_EQ(after.recordCount, 200);
    EXPECT_TRUE(QFile::exists(work + "LumInquiry_.DB"));
}

TEST_F(TutilEntryPoints, DamagedTableStillHasProperties)
{
    const QString table = tufix::makeOrders(data, "ORDERS.DB", 10);
    TUCURProps props{};
    // A damaged file header, with the pages readable: the structure still reads.
    tufix::flipBytes(table, 0, 4);
    // Only the first four bytes are flipped, so the library still finds the four fields of ORDERS.
    ASSERT_EQ(TUFillCURProps(ses, (data + "ORDERS").toUtf8().constData(), &props), TUERR_NONE);
    EXPECT_EQ(int(props.bValid), 1);
    EXPECT_EQ(int(props.iFields), 4);
    // A file with nothing of a table's layout.
    tufix::writeFile(table, QByteArray("Id;Name\n").repeated(900));
    // An unreadable table is still a successful call, reported through bValid = 0; only a missing
    // file gives an error code.
    ASSERT_EQ(TUFillCURProps(ses, (data + "ORDERS").toUtf8().constData(), &props), TUERR_NONE);
    EXPECT_EQ(int(props.bValid), 0);
    EXPECT_EQ(TUFillCURProps(ses, (data + "MISSING").toUtf8().constData(), &props), TUERR_NOSUCHTABLE);
}

TUCBRType recordProgress(TUCBType type, uintptr_t client, void* info)
{
    // client is the value given at registration, here the address of the test's vector.
    auto* seen = reinterpret_cast<std::vector<TUProgressBuf>*>(client);
    EXPECT_EQ(type, TU_CB_GENPROGRESS);
    // Each report is kept by value so the phases can be checked once the call has returned.
    seen->push_back(*static_cast<TUProgressBuf*>(info));
    // USEDEF lets the operation go on as it would without a callback.
    return TU_CBR_USEDEF;
}

TUCBRType abortRebuild(TUCBType, uintptr_t, void* info)
{
    // Aborts at the first report of process kind 8, which the rebuild below shows is the kind
    // every rebuild report carries.
    return static_cast<TUProgressBuf*>(info)->iProcess == 8 ? TU_CBR_ABORT : TU_CBR_USEDEF;
}

TEST_F(TutilEntryPoints, ProgressFillsTheBufferAndCanCancel)
{
    tufix::makeOrders(data, "ORDERS.DB", 3000);
    std::vector<TUProgressBuf> seen;
    // 270 bytes reach past offset 263, where the process kind is read below.
    unsigned char buffer[270];
    // A 100-byte buffer is refused, and nothing is registered by that call.
    ASSERT_EQ(TURegisterCallBack(TU_CB_GENPROGRESS, uintptr_t(&seen), 100, buffer, recordProgress), TUERR_INVALIDPARAM)
        << "the buffer must hold the whole record";
    ASSERT_EQ(TURegisterCallBack(TU_CB_GENPROGRESS, uintptr_t(&seen), sizeof buffer, buffer, recordProgress),
              TUERR_NONE);
    ASSERT_EQ(verify(data + "ORDERS"), 0);
    std::set<int> phases;
    for (const auto& p : seen) {
        phases.insert(p.iProcess);
        EXPECT_LE(int(p.iPercentDone), 100);
        if (p.iProcess == 6) {
            EXPECT_EQ(int(p.iSecIndexCount), 2);
        }
    }
    // Verification passes through process kinds 0 to 7, each at least once; in kind 6 it counts
    // the two secondary indexes of ORDERS.
    EXPECT_EQ(phases, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    // The layout callers read: message at byte 2, process kind at 263.
    EXPECT_EQ(buffer[263], 7);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer + 2), "The table is healthy.");

    seen.clear();
    Descriptor d;
    ASSERT_EQ(descriptor(data + "ORDERS", d), TUERR_NONE);
    ASSERT_EQ(rebuild(data + "ORDERS", d), TUERR_NONE);
    ASSERT_FALSE(seen.empty());
    bool percent = false, message = false;
    // A rebuild reports only kind 8, some reports with a percentage and others with a negative
    // percentage and a message.
    for (const auto& p : seen) {
        EXPECT_EQ(int(p.iProcess), 8);
        percent = percent || p.iPercentDone > 0;
        message = message || (p.iPercentDone < 0 && p.szMsg[0]);
    }
    EXPECT_TRUE(percent && message);

    // Cancelling leaves the table as it was and nothing beside it.
    const QByteArray before = fileBytes(data + "ORDERS.DB");
    // Client 0 is enough, since abortRebuild never reads it.
    ASSERT_EQ(TURegisterCallBack(TU_CB_GENPROGRESS, 0, sizeof buffer, buffer, abortRebuild), TUERR_NONE);
    EXPECT_EQ(rebuild(data + "ORDERS", d), TUERR_ABORTED);
    // Clears the callback so nothing registered in this test is called by later calls on the
    // session.
    ASSERT_EQ(TURegisterCallBack(TU_CB_GENPROGRESS, 0, 0, nullptr, nullptr), TUERR_NONE);
    EXPECT_EQ(fileBytes(data + "ORDERS.DB"), before);
    // The backup belongs in the work folder, so the data folder must hold only the original table
    // after the abort.
    EXPECT_EQ(filesIn(data), QStringList{"ORDERS.DB"});
}

TEST_F(TutilEntryPoints, RefusesWhatWouldLoseData)
{
    const QString table = tufix::makeOrders(data, "ORDERS.DB", 50);
    tufix::makeOrders(work, "CUSTOMER.DB", 5);
    Descriptor d;
    ASSERT_EQ(descriptor(data + "ORDERS", d), TUERR_NONE);
    const QByteArray name = (data + "ORDERS").toUtf8();

    // A table another connection is writing is not replaced under it.
    {
        // The transaction stays open until the closing brace, so later rebuilds in this test find
        // the table free again.
        tabledb::Transaction writing(data, "ORDERS.DB");
        EXPECT_EQ(rebuild(data + "ORDERS", d), TUERR_TABLEBUSY);
    }
    // An error table name that names a real table does not overwrite it.
    int32_t level = -1;
    // A second row with an existing key, put in past the key check, gives verification a problem
    // to write to its error table.
    tufix::addRowPastKeyCheck(table, {"K0000001", "x", 1, "y"});
    // The error table named is the existing CUSTOMER.DB, which must be refused rather than
    // overwritten.
    EXPECT_EQ(TUVerifyTable(ses, name.constData(), "Paradox", (work + "CUSTOMER.DB").toUtf8().constData(), nullptr,
                            0, &level),
              TUERR_INVALIDPARAM);
    EXPECT_EQ(tufix::readRows(work + "CUSTOMER.DB").size(), 5u);
    // The backup may not be the table itself, nor the key-violation table.
    EXPECT_EQ(TURebuildTable(ses, name.constData(), "Paradox", name.constData(), "KV", "PR", &d.desc),
              TUERR_INVALIDPARAM);
    // A descriptor's default is a plain value, never a statement.
    TUVCHKDesc check{};
    // A default for field 2 whose text looks like a statement; the rebuild refuses the whole
    // descriptor instead.
    check.iFldNum = 2;
    check.bHasDefVal = 1;
    std::snprintf(check.szDefVal, sizeof check.szDefVal, "'a'); DROP TABLE data; --");
    d.desc.iValChkCount = 1;
    d.desc.pvchkDesc = &check;
    EXPECT_EQ(rebuild(data + "ORDERS", d), TUERR_INVALIDDESC);
    // The count goes back to zero so the next case tests the index alone, without the check, which
    // lives only in this scope.
    d.desc.iValChkCount = 0;
    // ORDERS has four fields, so key field 9 names none of them.
    d.indexes[1].aiKeyFld[0] = 9;
    EXPECT_EQ(rebuild(data + "ORDERS", d), TUERR_INVALIDDESC);
    EXPECT_EQ(tufix::readRows(table).size(), 50u);

    char msg[TU_MAX_MSG + 1];
    ASSERT_EQ(TUGetErrorString(TUERR_INVALIDDESC, msg), TUERR_NONE);
    EXPECT_NE(std::string(msg).find("names a field that does not exist"), std::string::npos) << msg;
}

TEST_F(TutilEntryPoints, SessionsAndDriverTypes)
{
    tufix::makeOrders(data, "ORDERS.DB", 5);
    TUCURProps props{};
    // ses + 1 is no handle TUInit gave out.
    EXPECT_EQ(TUFillCURProps(hTUses(ses + 1), (data + "ORDERS").toUtf8().constData(), &props), TUERR_INVALIDHANDLE);
    hTUses second = 0;
    ASSERT_EQ(TUInit(&second), TUERR_NONE);
    EXPECT_NE(second, ses);
    EXPECT_EQ(TUExit(second), TUERR_NONE);
    // A handle already closed is refused the second time.
    EXPECT_EQ(TUExit(second), TUERR_INVALIDHANDLE);
    int32_t level = 0;
    // Only the Paradox driver type is handled; dBASE is refused before the table is read.
    EXPECT_EQ(TUVerifyTable(ses, (data + "ORDERS").toUtf8().constData(), "dBASE",
                            errorTable().toUtf8().constData(), nullptr, 0, &level),
              TUERR_NOTSUPPORTED);
}

TEST_F(TutilEntryPoints, KeyViolationsAccumulateForOneTableAndReplaceAnother)
{
    const QString table = tufix::makeOrders(data, "ORDERS.DB", 20);
    Descriptor d;
    ASSERT_EQ(descriptor(data + "ORDERS", d), TUERR_NONE);
    tufix::addRowPastKeyCheck(table, {"K0000003", "again 1", 1, ""});
    // Each rebuild moves its duplicate to KEYVIOL; the second rebuild of the same table adds to
    // it, which gives the two rows.
    ASSERT_EQ(rebuild(data + "ORDERS", d), TUERR_NONE);
    tufix::addRowPastKeyCheck(table, {"K0000004", "again 2", 1, ""});
    ASSERT_EQ(rebuild(data + "ORDERS", d), TUERR_NONE);
    EXPECT_EQ(tufix::readRows(work + "KEYVIOL.DB").size(), 2u);
    EXPECT_EQ(tufix::readRows(table).size(), 20u);

    const QString other = tufix::makeInquiries(data, 3);
    Descriptor di;
    ASSERT_EQ(descriptor(other, di), TUERR_NONE);
    auto rows = tufix::readRows(other);
    QVariantList dup = rows.begin()->second;
    dup[8] = true; // a different value outside the key
    tufix::addRowPastKeyCheck(other, dup);
    // Rebuilding another table with the same key-violation name replaces KEYVIOL: it takes the
    // inquiry layout and holds only this duplicate.
    ASSERT_EQ(TURebuildTable(ses, other.toUtf8().constData(), "Paradox", (work + "LumInquiry_").toUtf8().constData(),
                             (work + "KEYVIOL").toUtf8().constData(), (work + "PROBLEMS").toUtf8().constData(),
                             &di.desc),
              TUERR_NONE);
    EXPECT_EQ(tabledb::describeTable(work, "KEYVIOL.DB").fields.size(), di.fields.size());
    EXPECT_EQ(tabledb::describeTable(work, "KEYVIOL.DB").recordCount, 1);
}

// Within a session a rebuild uses what the verification before it read of
// the table only while the file holds those very bytes: a row another
// program changed in between (same length, same second) is rebuilt changed.
TEST_F(TutilEntryPoints, ARebuildRightAfterAVerificationTakesRowsChangedInBetween)
{
    const QString table = tufix::makeOrders(data, "ORDERS.DB", 500);
    ASSERT_EQ(verify(data + "ORDERS"), 0);
    Descriptor d;
    ASSERT_EQ(descriptor(data + "ORDERS", d), TUERR_NONE);
    // The row is changed through the engine after verification has read the table, so the rebuild
    // must notice it.
    tabledb::execSql(data, "UPDATE \"ORDERS.DB\" SET Name = 'Changed 7' WHERE Id = 'K0000007'");
    ASSERT_EQ(rebuild(data + "ORDERS", d), TUERR_NONE);
    const auto rows = tufix::readRows(table);
    ASSERT_EQ(rows.size(), 500u);
    EXPECT_EQ(rows.at("K0000007").value(1).toString(), "Changed 7");
    // The neighbouring row keeps its fixture value, so only the changed row differs.
    EXPECT_EQ(rows.at("K0000008").value(1).toString(), "Customer 8");
}

TEST_F(TutilEntryPoints, IndexStatusAndRegeneration)
{
    const QString table = tufix::makeOrders(data, "ORDERS.DB", 3000);
    auto leaves = tufix::leafPages(table, "ByNote");
    // Flips one byte at the start of ByNote's second leaf page; with page number 5 and 4096-byte
    // pages, for example, that is offset 16384.
    tufix::flipBytes(table, (leaves[1].number - 1) * tufix::pageSize(table), 1);
    const QByteArray name = (data + "ORDERS").toUtf8();
    TUIDXDesc idx[8];
    uint16_t count = 0;
    // Room for 8 entries, of which ORDERS fills 3: the primary, ByNote and ByQty.
    ASSERT_EQ(TUGetIndexStatus(ses, name.constData(), idx, 8, &count), TUERR_NONE);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(idx[0].szName, "");
    EXPECT_EQ(int(idx[0].bOutOfDate), 0);
    EXPECT_STREQ(idx[1].szName, "ByNote");
    EXPECT_EQ(int(idx[1].bOutOfDate), 1);
    EXPECT_STREQ(idx[2].szName, "ByQty");
    EXPECT_EQ(int(idx[2].bOutOfDate), 0);

    EXPECT_EQ(TURegenIndex(ses, name.constData(), "NoSuchIndex"), TUERR_NOSUCHINDEX);
    // The lower-case name still finds ByNote, so index names compare without case.
    ASSERT_EQ(TURegenIndex(ses, name.constData(), "bynote"), TUERR_NONE);
    ASSERT_EQ(TUGetIndexStatus(ses, name.constData(), idx, 8, &count), TUERR_NONE);
    for (int i = 0; i < count; ++i) EXPECT_EQ(int(idx[i].bOutOfDate), 0) << idx[i].szName;
    EXPECT_EQ(verify(data + "ORDERS"), 0);

    // A primary key over rows that share a key cannot be regenerated.
    tufix::addRowPastKeyCheck(table, {"K0000009", "again", 1, ""});
    ASSERT_EQ(TUGetIndexStatus(ses, name.constData(), idx, 8, &count), TUERR_NONE);
    // The duplicate key marks only the primary index out of date.
    EXPECT_EQ(int(idx[0].bOutOfDate), 1);
    // With a null index name, regeneration meets the duplicate key and returns KEYVIOL.
    EXPECT_EQ(TURegenIndex(ses, name.constData(), nullptr), TUERR_KEYVIOL);
}

} // namespace

// In a folder the clerks' group shares the programs let the group write
// (umask 002): every table file the engine and the utility make is then
// group-writable, where SQLite alone would make it 0644 whatever the umask.
TEST_F(TutilEntryPoints, TablesMadeUnderAGroupUmaskAreGroupWritable)
{
    // The umask is set before any table file is made, the fixture's included.
    const mode_t before = ::umask(002);
    tufix::makeInquiries(data, 20);
    Descriptor d;
    // Results are kept and asserted only after the umask is restored, so a failing assertion
    // cannot leave 002 in force for later tests.
    const TUResult described = descriptor(data + "LumInquiry", d);
    const TUResult rebuilt =
        TURebuildTable(ses, (data + "LumInquiry").toUtf8().constData(), "Paradox",
                       (work + "LumInquiry_").toUtf8().constData(), (work + "KEYVIOL").toUtf8().constData(),
                       (work + "PROBLEMS").toUtf8().constData(), &d.desc);
    ::umask(before);
    ASSERT_EQ(described, TUERR_NONE);
    ASSERT_EQ(rebuilt, TUERR_NONE);
    const QStringList made = filesIn(data) + filesIn(work);
    ASSERT_TRUE(made.contains("LumInquiry.DB") && made.contains("LumInquiry_.DB")) << made.join(' ').toStdString();
    // Every file in both folders is checked, the backup and the key-violation and problem tables
    // included.
    for (const QString& folder : {data, work})
        for (const QString& f : filesIn(folder))
            EXPECT_TRUE(QFileInfo(folder + f).permissions() & QFileDevice::WriteGroup) << (folder + f).toStdString();
}
