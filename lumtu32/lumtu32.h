/*
 * liblumtu32.so: the table maintenance library of the suite.
 *
 * Its one export, LumTableMaintenance, shows the modal window
 * "Lum - Table Maintenance Utility" in which a user checks one table, looks
 * at the errors found, borrows the structure of a healthy copy, rebuilds the
 * table and regenerates its indexes. The call returns when the user closes
 * the window.
 *
 * Calling convention: the platform's C convention. Both arguments are
 * pointers to length-prefixed strings: one length byte (0 to 255), then that
 * many characters (UTF-8), with no terminator. The library copies both
 * strings before it uses them; the caller keeps ownership of its buffers.
 *
 *   tableDir  the folder where the file chooser starts and below which the
 *             backup folder "BACKUP" is made;
 *   workDir   the folder of the error table "__TUERR.DB", the key-violation
 *             table "KEYVIOL.DB" and the problem table "PROBLEMS.DB".
 *
 * A missing trailing separator is added to either folder.
 *
 * Result: true when the window was shown and closed (whatever the user did in
 * it); false when it could not be shown, for instance because the table
 * utility library (libtutil32.so) could not be loaded, which has then been
 * reported to the user in a message box. Either way nothing of the library's
 * windows is left behind.
 *
 * The library runs on the calling thread. When the calling program has no
 * Qt application object, the library makes one for the length of the call.
 *
 * Loading by name:
 *
 *   void* lib = dlopen("liblumtu32.so", RTLD_NOW);
 *   LumTableMaintenanceFn fn = (LumTableMaintenanceFn)dlsym(lib, "LumTableMaintenance");
 */
#ifndef LUMTU32_H
#define LUMTU32_H

#ifdef __cplusplus
extern "C" {
#else
#include <stdbool.h>
#endif

bool LumTableMaintenance(const unsigned char* tableDir, const unsigned char* workDir);

typedef bool (*LumTableMaintenanceFn)(const unsigned char* tableDir, const unsigned char* workDir);

#ifdef __cplusplus
}
#endif

#endif
