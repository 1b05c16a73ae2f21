#pragma once
// The host communications library: the program's only road to the state
// host. Text arguments are short strings (one length byte, then at most 255
// characters) passed by pointer; every result is one byte.
//
// Its settings ("NEXA32.INI"), communications log ("NEXA32.LOG") and host
// message store ("NEXAMSG.JSON") live in the library folder NEXA32 below the
// program's data root: <common application-data folder>/<PROGRAM>/NEXA32/,
// where <PROGRAM> is the calling program's file name up to its first dot, in
// upper case. NexaSetDirectory() names another folder.

#ifdef __cplusplus
#include <cstring>
#include <string_view>
extern "C" {
#endif

#if defined(_WIN32)
#define NEXA_API __declspec(dllexport)
#else
#define NEXA_API __attribute__((visibility("default")))
#endif

/* Results. */
#define NEXA_RC_OPEN 0           /* NexaLumHostOpen: session open */
#define NEXA_RC_REPLY 1          /* NexaLumHostSendRcv: the buffer holds the reply record */
#define NEXA_RC_HOST_MESSAGE 2   /* NexaLumHostSendRcv: a host message, zero-terminated, from byte 6 */
#define NEXA_RC_ABORTED 3        /* the user aborted */
#define NEXA_RC_COMM_FAILURE 4   /* no session, the host cannot be reached or refused the session */
#define NEXA_RC_TRANSMIT_ERROR 5 /* the request could not be sent (or was not a request) */
#define NEXA_RC_RECEIVE_ERROR 6  /* no usable reply: time-out, lost connection, unreadable or oversize reply \
                                  */
#define NEXA_RC_PASSWORD_UPDATED 7 /* NexaLumHostUpdatePw: the password was changed */

/* Size of the exchange buffer of NexaLumHostSendRcv. */
#define NEXA_BUFFER_SIZE 4096

/* Opens the host session of the user logged on by NexaPreAuthenticate.
   mode: 0 (no other mode exists). Returns 0 or a failure result. */
NEXA_API unsigned char NexaLumHostOpen(int mode, const unsigned char* userId,
                                       const unsigned char* accessString);

/* Sends the request record in buffer (length bytes) and puts the answer in
   the same buffer (NEXA_BUFFER_SIZE bytes), setting length. tranCode names
   the host service (four characters, "T01 "). */
NEXA_API unsigned char NexaLumHostSendRcv(char* buffer, unsigned short* length, const unsigned char* cmf,
                                          const unsigned char* tranCode);

/* Ends the host session; harmless when none is open. Returns 0. */
NEXA_API unsigned char NexaLumHostClose(void);

/* Asks the user for the old and the new password in the library's dialog
   and changes it at the host: 7 changed, 0 cancelled, else a failure. */
NEXA_API unsigned char NexaLumHostUpdatePw(const unsigned char* cmf, const unsigned char* accessString,
                                           const unsigned char* userId);

/* Logs a user on with the host. Non-zero: accepted. A refusal is explained
   to the user by the library. The password is kept nowhere. */
NEXA_API unsigned char NexaPreAuthenticate(const unsigned char* cmf, const unsigned char* userId,
                                           const unsigned char* password, const unsigned char* accessString,
                                           const unsigned char* reserved1, const unsigned char* reserved2,
                                           const unsigned char* reserved3, const unsigned char* reserved4);

/* Turns automatic logon off for this process. The library keeps no logon
   details to log on with by itself, so the flag records the caller's wish
   and nothing more. */
NEXA_API unsigned char NexaDisableAutoAuthentication(void);

/* Non-zero when host messages for the logged-on user wait unread. */
NEXA_API unsigned char NexaMessagePending(void);

/* Shows the host messages of the logged-on user and marks them read. */
NEXA_API unsigned char NexaViewMsg(void);

/* The library's settings dialog; non-zero when settings were saved. */
NEXA_API unsigned char NexaConfiguration(void);

/* The communications log viewer. */
NEXA_API unsigned char NexaViewLog(void);

/* The library's about box. */
NEXA_API unsigned char NexaAbout(void);

/* Names the library folder (short string); an empty string restores the
   default. Returns 0. */
NEXA_API unsigned char NexaSetDirectory(const unsigned char* folder);

#ifdef __cplusplus
} // extern "C"

// A short string for the calls above, made from text (cut to 255 characters).
struct NexaShortString {
    unsigned char data[256] = {0};
    NexaShortString() = default;
    explicit NexaShortString(std::string_view text) {
        const std::size_t n = text.size() > 255 ? 255 : text.size();
        data[0] = static_cast<unsigned char>(n);
        std::memcpy(data + 1, text.data(), n);
    }
    const unsigned char* get() const { return data; }
    operator const unsigned char*() const { return data; }
};
#endif
