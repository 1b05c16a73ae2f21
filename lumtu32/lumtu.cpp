// lumtu: runs the table maintenance window without another program of the
// suite. Usage: lumtu TABLE-FOLDER [WORK-FOLDER]
// The work folder defaults to the table folder.
#include "lumtu32.h"

#include <SuitePaths.h>

#include <dlfcn.h>
#include <libgen.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

static bool toShortString(const char* text, unsigned char (&out)[256])
{
    const std::size_t n = std::strlen(text);
    if (n > 255)
        return false;
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, text, n);
    return true;
}

// A connection to a database server in libpq's forms, rather than a folder.
static bool looksLikeServer(const std::string& arg)
{
    return arg.rfind("postgres://", 0) == 0 || arg.rfind("postgresql://", 0) == 0 ||
           arg.find("service=") != std::string::npos || arg.find("dbname=") != std::string::npos ||
           arg.find("host=") != std::string::npos;
}

// The server that the settings beside a data folder name for its tables
// (section DataServer, key Connection of TNCONFIG.INI in the folder above);
// empty when its tables are files.
static std::string serverOfFolder(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    const std::string root = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    std::FILE* f = std::fopen((root + "/TNCONFIG.INI").c_str(), "r");
    if (!f) return {};
    std::string section, found;
    char line[1024];
    const auto lower = [](std::string t) {
        for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
        return t;
    };
    const auto trim = [](std::string t) {
        const auto b = t.find_first_not_of(" \t\r\n");
        const auto e = t.find_last_not_of(" \t\r\n");
        return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
    };
    while (std::fgets(line, sizeof line, f)) {
        const std::string t = trim(line);
        if (!t.empty() && t.front() == '[' && t.back() == ']') section = lower(trim(t.substr(1, t.size() - 2)));
        else if (section == "dataserver" && t.find('=') != std::string::npos &&
                 lower(trim(t.substr(0, t.find('=')))) == "connection")
            found = trim(t.substr(t.find('=') + 1));
    }
    std::fclose(f);
    return found;
}

static const char kUsage[] =
    "Usage: lumtu TABLE-FOLDER [WORK-FOLDER]\n"
    "Verifies, rebuilds and re-indexes the tables of TABLE-FOLDER in the table\n"
    "maintenance window. WORK-FOLDER (default: TABLE-FOLDER) receives the error\n"
    "table and the key-violation and problem tables of a rebuild.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("lumtu %s\n", LUM_VERSION);
        return 0;
    }
    if (argc < 2 || argc > 3) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // lumtu maintains table files; tables kept on a database server are
    // checked and re-indexed by TNOXA's Tools > Table Repair.
    const std::string server = looksLikeServer(argv[1]) ? std::string(argv[1]) : serverOfFolder(argv[1]);
    if (!server.empty()) {
        std::fprintf(stderr,
                     "lumtu: the tables of %s are kept on the database server %s; lumtu works on table files only. "
                     "Use TNOXA's Tools > Table Repair for tables on a server.\n",
                     argv[1], server.c_str());
        return 2;
    }

    // Tables written into a folder shared by a group stay writable by it.
    lum::ShareWritesWithFolderGroup(argv[1]);
    // The library is looked for beside this program (a build tree), then in
    // the installed library folder, then by name.
    void* lib = nullptr;
    char self[PATH_MAX] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len > 0) {
        self[len] = 0;
        const std::string file =
            lum::CompanionFolder(dirname(self), "liblumtu32.so", lum::Companion::Library) + "liblumtu32.so";
        lib = dlopen(file.c_str(), RTLD_NOW);
    }
    if (!lib)
        lib = dlopen("liblumtu32.so", RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "lumtu: cannot load liblumtu32.so: %s\n", dlerror());
        return 1;
    }
    auto fn = reinterpret_cast<LumTableMaintenanceFn>(dlsym(lib, "LumTableMaintenance"));
    if (!fn) {
        std::fprintf(stderr, "lumtu: liblumtu32.so has no LumTableMaintenance\n");
        return 1;
    }
    unsigned char tableDir[256], workDir[256];
    if (!toShortString(argv[1], tableDir) || !toShortString(argc == 3 ? argv[2] : argv[1], workDir)) {
        std::fprintf(stderr, "lumtu: a folder name is longer than 255 characters\n");
        return 2;
    }
    return fn(tableDir, workDir) ? 0 : 1;
}
