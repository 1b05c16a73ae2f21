/* The texts that name this build, looked up by id through one C entry point
 * (tnoxasr_load_string), the only symbol the library exports. */
#include <string.h>

#define TNOXASR_EXPORT __attribute__((visibility("default")))

struct entry {
    unsigned int id;
    const char* text;
};

static const struct entry texts[] = {
    {19002, "Release 4.20"},                            /* release; the version number from its ninth character */
    {19003, "TNX420ACCESS"},                            /* access string handed to the host library */
    {19004, "Copyright (C) Lum. All rights reserved."}, /* notice line of the about box */
    {19005, "TNOXA 4.20"},                              /* message version of the host request header */
    {19006, "General Release"},                         /* release type */
    {19007, "17"},                                      /* build */
};

/* Copies the text of an id into buffer, cut to capacity - 1 bytes and
 * NUL-terminated. Returns the number of bytes copied; 0 when the id is
 * unknown or there is no room. */
TNOXASR_EXPORT int tnoxasr_load_string(unsigned int id, char* buffer, int capacity)
{
    size_t i;
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = '\0';
    for (i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        if (texts[i].id == id) {
            size_t n = strlen(texts[i].text);
            if (n > (size_t)(capacity - 1)) n = (size_t)(capacity - 1);
            memcpy(buffer, texts[i].text, n);
            buffer[n] = '\0';
            return (int)n;
        }
    }
    return 0;
}
