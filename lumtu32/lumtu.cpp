// lumtu: runs the table maintenance window without another program of the
// suite. Usage: lumtu TABLE-FOLDER [WORK-FOLDER]
// The work folder defaults to the table folder.
#include "lumtu32.h"

#include <dlfcn.h>
#include <libgen.h>
#include <unistd.h>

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

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s TABLE-FOLDER [WORK-FOLDER]\n", argv[0]);
        return 2;
    }
    // The library is looked for beside this program first, then by name.
    void* lib = nullptr;
    char self[PATH_MAX] = {};
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len > 0) {
        self[len] = 0;
        const std::string beside = std::string(dirname(self)) + "/liblumtu32.so";
        lib = dlopen(beside.c_str(), RTLD_NOW);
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
