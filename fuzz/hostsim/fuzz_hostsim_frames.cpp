// The host server's frame reader and request handling on arbitrary bytes
// from a connection.
#include "HostEngine.h"
#include "HostWire.h"

#include <cstddef>
#include <cstdint>

namespace {
hostsim::HostEngine& engine() {
    static hostsim::HostEngine e(hostsim::generateDemoData(1, 20, 10));
    return e;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte decides how the stream is cut into reads.
    const std::size_t chunk = 1 + data[0] % 64;
    hostsim::wire::FrameReader reader;
    hostsim::HostConnection conn(engine());
    for (std::size_t pos = 1; pos < size; pos += chunk) {
        const std::size_t n = pos + chunk > size ? size - pos : chunk;
        reader.feed(reinterpret_cast<const char*>(data + pos), qsizetype(n));
        hostsim::wire::Frame f;
        while (reader.next(f) == hostsim::wire::FrameReader::Status::Ready) {
            const auto r = conn.handle(f);
            (void)hostsim::wire::encode(r.frame);
        }
        if (reader.isBad())
            break;
    }
    return 0;
}
