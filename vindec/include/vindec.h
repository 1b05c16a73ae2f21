/* VINDEC: VIN decoder library.
 *
 * Decodes vehicle identification numbers against the VIN data vendor's files
 * (found in the data folder named by key "DataPath" of section "VinDec" in
 * VINDEC.INI in the caller's working folder; default "c:\keb"). All exports
 * use C linkage and are found by name with dlsym() on libvindec.so.
 *
 * Export names. Two of the library's entry points carry stdcall decorations
 * ("_VDC_CloseAllFiles@0", "_DllEntryPoint@12"). An ELF symbol cannot carry
 * "@" (the linker takes it for a symbol version), so on ELF every "@" becomes
 * "_":
 *
 *   name a caller asks for      ELF symbol (dlsym)
 *   ------------------------    -----------------------
 *   microvin                    microvin
 *   csub                        csub
 *   vincic                      vincic
 *   GetVehName                  GetVehName
 *   vdc_Translate               vdc_Translate
 *   _VDC_CloseAllFiles@0        _VDC_CloseAllFiles_0
 *   _DllEntryPoint@12           _DllEntryPoint_12
 *
 * VINDEC_SYM_CLOSEALLFILES and VINDEC_SYM_DLLENTRYPOINT below spell the two
 * mapped names. On x86-64 there is a single calling convention, so stdcall
 * and cdecl entry points are called alike.
 *
 * Beyond those, the library exports vdc_LoadString (the code pick lists as
 * string resources, by id) and vdc_SetCurrentYear (the clock used by the
 * model-year choice, for tests and replays).
 *
 * Limits and failures. A data file path (data folder plus file name) holds
 * at most 79 characters: a file whose path would be longer does not open,
 * and a configured data folder longer than 79 characters opens nothing
 * (microvin and csub leave the result untouched, vincic returns 1,
 * GetVehName 0). Data that cannot be read gives "READ ERROR" in the result's
 * vin and a matchMask of "Z"; data that cannot be interpreted (broken
 * patterns or attribute text, endless variant chains or type switches)
 * gives a matchMask of "Z". No input makes the library read or write
 * outside its buffers or the caller's records.
 *
 * The library keeps process-wide state and serves one call at a time:
 * callers that use it from several threads serialise every call.
 */
#ifndef VINDEC_H
#define VINDEC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) || defined(__i386__)
#define VINDEC_STDCALL __attribute__((stdcall))
#else
#define VINDEC_STDCALL
#endif
#define VINDEC_API __attribute__((visibility("default")))

/* Request record, 25 bytes, blank-padded, not NUL-terminated. */
typedef struct VinRequest {
  char vehicleType;  /* 0  "P", "T", "M"; anything else: type unknown */
  char makeCode[5];  /* 1  vendor make code, blanks when none */
  char modelYear[2]; /* 6  two-digit model year, blanks when none */
  char vin[17];      /* 8  the VIN, left-aligned */
} VinRequest;

/* Result record, 108 bytes, blank-padded, not NUL-terminated. A decode is
 * clean when the 20 bytes from wmiFlag to the end of matchMask are "0". */
typedef struct VinRecord {
  char vehicleType;          /* 0   "P", "T", "M"; "U" make unknown */
  char makeCode[5];          /* 1   */
  char modelYear[2];         /* 6   */
  char vin[17];              /* 8   or "READ ERROR       " */
  char wmiFlag;              /* 25  "0"; "1" WMI unknown; "X" short VIN, no make */
  char makeFlag;             /* 26  "0"; "1" make unknown */
  char yearFlag;             /* 27  "0"; "1" year unknown or no pattern data */
  char matchMask[17];        /* 28  "0" match, "1" mismatch, "E", "X", "Z" */
  char patternDigit;         /* 45  */
  char positionTemplate[17]; /* 46  */
  char decodeMode;           /* 63  "X", "N" or "B" */
  char attributes[44];       /* 64  laid out by vehicle type */
} VinRecord;

#ifdef __cplusplus
static_assert(sizeof(VinRequest) == 25, "VinRequest is 25 bytes");
static_assert(sizeof(VinRecord) == 108, "VinRecord is 108 bytes");
#else
_Static_assert(sizeof(VinRequest) == 25, "VinRequest is 25 bytes");
_Static_assert(sizeof(VinRecord) == 108, "VinRecord is 108 bytes");
#endif

/* Decodes request into result. mode's low byte: 'N' check only, 'X'
 * attributes on an exact match, anything else 'B' (exact or best partial).
 * Writes the request's modelYear when it settles a second-cycle year.
 * Returns 0; when the data files cannot be opened the result is untouched. */
VINDEC_API int32_t VINDEC_STDCALL microvin(VinRequest *request, VinRecord *result, int32_t mode);

/* As microvin, then retries with easily confused letters and digits swapped
 * (0/O, 1/I, 2/Z, 5/S, 6/G) when the VIN does not fit. Returns result. */
VINDEC_API VinRecord *VINDEC_STDCALL csub(VinRequest *request, VinRecord *result, int32_t mode);

/* Writes the 7-character vehicle code (no terminator) for a decoded record.
 * Returns 0 done, 1 a file failed to open or a read failed. */
VINDEC_API int32_t VINDEC_STDCALL vincic(const VinRecord *decoded, char *code);

/* Looks a vehicle name up (type, 4-byte make, two 3-byte model parts);
 * name must hold 80 bytes. Returns 1 when a name was copied, else 0. */
VINDEC_API int32_t GetVehName(char type, const char *make, const char *partA, const char *partB,
                              char *name);

/* Translates a short code of kind "TONS", "WEIGHT", "FUEL", "BODY", "CARB",
 * "STATE", "KEBRAP" or "KEBTHEFT" into text (buffer of at least 102 bytes).
 * Returns 0, -1 unknown kind (text untouched), -2 invalid code ("Invalid
 * Code!"). */
VINDEC_API int32_t vdc_Translate(const char *kind, const char *code, char *text);

/* "_VDC_CloseAllFiles@0": closes whatever data files are open. Returns 0. */
VINDEC_API int32_t VINDEC_STDCALL VDC_CloseAllFiles(void) __asm__("_VDC_CloseAllFiles_0");

/* "_DllEntryPoint@12": stores the module handle; returns 1. */
VINDEC_API int32_t VINDEC_STDCALL DllEntryPoint(void *module, uint32_t reason, void *reserved)
    __asm__("_DllEntryPoint_12");

/* Pick-list string resources, in blocks of 1,000 ids by kind:
 *   11000-11054 TONS, 12000-12008 WEIGHT, 13000-13003 FUEL,
 *   14000-14116 BODY, 15000-15016 CARB, 16000-16051 STATE,
 *   17000-17015 KEBRAP, 18000-18004 KEBTHEFT.
 * Each entry reads "code - text" (e.g. "A  - 1/4 Ton"). Copies at most
 * size-1 characters and a terminator into buffer, like a string-table load;
 * returns the number of characters copied, 0 for an unknown id. With size 0
 * nothing is copied and the entry's full length is returned. */
VINDEC_API int32_t vdc_LoadString(uint32_t id, char *buffer, int32_t size);

/* Sets the calendar year that the model-year choice takes as "this year";
 * 0 returns to the system clock. */
VINDEC_API void vdc_SetCurrentYear(int32_t year);

/* The ELF symbols of the two decorated exports ("@" becomes "_"). */
#define VINDEC_SYM_CLOSEALLFILES "_VDC_CloseAllFiles_0"
#define VINDEC_SYM_DLLENTRYPOINT "_DllEntryPoint_12"

#ifdef __cplusplus
}
#endif

#endif /* VINDEC_H */
