// Runs the verification and the rebuild of the table utility library on
// arbitrary bytes as a table file. Every call must return a result code,
// never crash or hang, and write nothing outside its work folder.
#include <tutil32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Gives the names of every entry in the folder except . and ..; a folder that cannot be opened
// gives an empty set.
std::set<std::string> listing(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

void clear(const std::string& folder)
{
    // Each input starts from an empty work folder; unlink does not remove subfolders, which would
    // stay.
    for (const auto& n : listing(folder)) unlink((folder + "/" + n).c_str());
}

// A fixed structure to rebuild with when the file's own cannot be read.
struct Fallback {
    TUFLDDesc fields[4]{};
    TUIDXDesc index{};
    TUCRTblDesc desc{};
    // Four fields (character fields of 8 and 30, an integer with size 0 and a 200-character note)
    // under one unique primary key on field number 1, Id.
    Fallback()
    {
        const char* names[] = {"Id", "Name", "Qty", "Note"};
        const int types[] = {TU_FLD_CHAR, TU_FLD_CHAR, TU_FLD_INTEGER, TU_FLD_CHAR};
        const int sizes[] = {8, 30, 0, 200};
        for (int i = 0; i < 4; ++i) {
            fields[i].iFldNum = uint16_t(i + 1);
            std::snprintf(fields[i].szName, sizeof fields[i].szName, "%s", names[i]);
            fields[i].iFldType = uint16_t(types[i]);
            fields[i].iUnits1 = int16_t(sizes[i]);
        }
        index.bPrimary = index.bUnique = 1;
        index.iFldsInKey = 1;
        index.aiKeyFld[0] = 1;
        desc.iFldCount = 4;
        desc.pfldDesc = fields;
        desc.iIdxCount = 1;
        desc.pidxDesc = &index;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made once per process; the table sits in the work subfolder, so anything written beside it
    // shows up in a listing of the sandbox itself.
    static std::string sandbox = [] {
        char tmpl[] = "/tmp/fuzz_tutil32.XXXXXX";
        std::string dir = mkdtemp(tmpl);
        mkdir((dir + "/work").c_str(), 0755);
        return dir;
    }();
    const std::string work = sandbox + "/work";
    clear(work);
    const std::string table = work + "/T.DB";
    if (FILE* f = std::fopen(table.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    // Taken after the table is written, and compared with a new listing once the session ends.
    const std::set<std::string> outside = listing(sandbox);

    hTUses ses = 0;
    if (TUInit(&ses) != TUERR_NONE) abort();
    int32_t level = -1;
    const std::string name = work + "/T", err = work + "/__TUERR.DB";
    // The table is named without its .DB extension; a verification that succeeds must report a
    // level from 0 to 4.
    TUResult rc = TUVerifyTable(ses, name.c_str(), "Paradox", err.c_str(), nullptr, 0, &level);
    if (rc == TUERR_NONE && (level < 0 || level > 4)) abort();
    TUCURProps props{};
    TUFillCURProps(ses, name.c_str(), &props);

    uint16_t c[7] = {};
    std::vector<TUFLDDesc> fields;
    std::vector<TUIDXDesc> indexes;
    std::vector<TUVCHKDesc> checks;
    TUCRTblDesc own{};
    TUCRTblDesc* desc = nullptr;
    // Counts c[0], c[1] and c[3] size the field, index and validity-check arrays; the file's own
    // structure drives the rebuild only when both the count and the fill succeed.
    if (TUGetCRTblDescCount(ses, name.c_str(), &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]) == TUERR_NONE) {
        fields.resize(c[0]);
        indexes.resize(c[1]);
        checks.resize(c[3]);
        own.iFldCount = c[0];
        own.pfldDesc = fields.data();
        own.iIdxCount = c[1];
        own.pidxDesc = indexes.data();
        own.iValChkCount = c[3];
        own.pvchkDesc = checks.data();
        if (TUFillCRTblDesc(ses, &own, name.c_str(), nullptr) == TUERR_NONE) desc = &own;
    }
    static Fallback fallback;
    if (!desc) desc = &fallback.desc;
    const std::string backup = work + "/T_", kv = work + "/KEYVIOL", prob = work + "/PROBLEMS";
    rc = TURebuildTable(ses, name.c_str(), "Paradox", backup.c_str(), kv.c_str(), prob.c_str(), desc);
    // A rebuild that succeeds must leave a table that verifies at level 0.
    if (rc == TUERR_NONE && TUVerifyTable(ses, name.c_str(), "Paradox", err.c_str(), nullptr, 0, &level) == TUERR_NONE &&
        level != 0)
        abort(); // a rebuilt table is healthy
    TUExit(ses);

    if (listing(sandbox) != outside) abort(); // something was written beside the work folder
    // Only the table, its backup and the error, key-violation and problem tables may remain, each
    // checked under its name with .DB.
    for (const auto& n : listing(work))
        if (n != "T.DB" && n != "T_.DB" && n != "__TUERR.DB" && n != "KEYVIOL.DB" && n != "PROBLEMS.DB") {
            std::fprintf(stderr, "left behind: %s\n", n.c_str());
            abort();
        }
    return 0;
}
