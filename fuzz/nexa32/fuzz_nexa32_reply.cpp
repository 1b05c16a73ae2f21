// The host library's reading of an answer from the host: the frame reader,
// then the answer put into the caller's exchange buffer.
#include "HostRecord.h"
#include "HostWire.h"
#include "Nexa32.h"
#include "NexaClient.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    hostsim::wire::FrameReader reader;
    reader.feed(reinterpret_cast<const char*>(data), qsizetype(size));
    hostsim::wire::Frame f;
    // An exchange buffer with guard bytes on both sides.
    static char area[NEXA_BUFFER_SIZE + 64];
    while (reader.next(f) == hostsim::wire::FrameReader::Status::Ready) {
        std::memset(area, 0x5A, sizeof area);
        char* buffer = area + 32;
        unsigned short length = 0;
        QString note;
        const unsigned char rc = nexa::storeAnswer(f, buffer, &length, &note);
        for (int i = 0; i < 32; ++i)
            if (area[i] != 0x5A || area[32 + NEXA_BUFFER_SIZE + i] != 0x5A)
                __builtin_trap();
        if ((rc == NEXA_RC_REPLY || rc == NEXA_RC_HOST_MESSAGE) && length > NEXA_BUFFER_SIZE)
            __builtin_trap();
        if (rc == NEXA_RC_REPLY)
            (void)hostsim::RecordText::parse(QByteArray(buffer, length)).item(1, 7);
    }
    return 0;
}
