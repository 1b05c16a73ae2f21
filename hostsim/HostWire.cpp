/*
 * Turns frames into bytes and reads them back from a stream. encode() writes each field as a
 * 2-byte length and its bytes, then puts the header in front: mark, version, type, the id in
 * version 2 only, and the payload length. FrameReader collects bytes through feed(). next() checks
 * each header byte as soon as it is there, waits until the whole frame is in, and splits the
 * payload with decodeFields(). Any error leaves the reader bad for good and empties its buffer.
 */
#include "HostWire.h"

namespace hostsim::wire {

// Every value not named in the switch, such as 0x06 or 0x85, reaches the final return false.
bool isKnownType(std::uint8_t t) {
    switch (static_cast<MsgType>(t)) {
    case MsgType::Logon:
    case MsgType::Open:
    case MsgType::SendRcv:
    case MsgType::ChangePassword:
    case MsgType::Close:
    case MsgType::Ok:
    case MsgType::Refused:
    case MsgType::Record:
    case MsgType::HostMessage:
    case MsgType::Result:
    case MsgType::Error:
        return true;
    }
    return false;
}

// Requests use codes below 0x80 and answers use 0x80 and up, so Close (0x05) counts as a request
// and Ok (0x80) does not.
bool isRequest(MsgType t) {
    return static_cast<std::uint8_t>(t) < 0x80;
}

QByteArray encode(const Frame& frame) {
    QByteArray payload;
    for (const QByteArray& f : frame.fields) {
        // The 2-byte prefix holds at most 0xFFFF, so a 70000-byte field goes out as FF FF and its
        // first 65535 bytes.
        const qsizetype n = qMin<qsizetype>(f.size(), 0xFFFF);
        payload.append(char((n >> 8) & 0xFF));
        payload.append(char(n & 0xFF));
        payload.append(f.constData(), n);
    }
    // Any version other than 1, such as 0 or 3, is written as version 2 and carries the id.
    const std::uint8_t version = frame.version == kVersion1 ? kVersion1 : kVersion2;
    auto put32 = [](QByteArray& out, std::uint32_t v) {
        out.append(char((v >> 24) & 0xFF));
        out.append(char((v >> 16) & 0xFF));
        out.append(char((v >> 8) & 0xFF));
        out.append(char(v & 0xFF));
    };
    QByteArray out;
    out.reserve(headerSize(version) + payload.size());
    out.append(kMagic0);
    out.append(kMagic1);
    out.append(char(version));
    out.append(char(static_cast<std::uint8_t>(frame.type)));
    if (version == kVersion2)
        put32(out, frame.id);
    // The length is the last four header bytes in both versions; next() reads it at head - 4.
    put32(out, static_cast<std::uint32_t>(payload.size()));
    out.append(payload);
    return out;
}

bool decodeFields(const char* data, qsizetype size, QList<QByteArray>& out, QString* error) {
    out.clear();
    qsizetype pos = 0;
    while (pos < size) {
        // Checked before the next length is read, so a payload of 65 empty fields is refused at
        // the 65th.
        if (out.size() >= kMaxFields) {
            if (error)
                *error = QStringLiteral("too many fields");
            return false;
        }
        if (size - pos < 2) {
            if (error)
                *error = QStringLiteral("truncated field length");
            return false;
        }
        const qsizetype n = (qsizetype(static_cast<unsigned char>(data[pos])) << 8) |
                            static_cast<unsigned char>(data[pos + 1]);
        pos += 2;
        // Comparing with what is left of the payload, not pos + n with size, keeps the sum from
        // overflowing.
        if (n > size - pos) {
            if (error)
                *error = QStringLiteral("field runs past the payload");
            return false;
        }
        out.append(QByteArray(data + pos, n));
        pos += n;
    }
    return true;
}

void FrameReader::feed(const char* data, qsizetype size) {
    if (m_bad || size <= 0)
        return;
    // Drop what was already taken before the buffer grows further.
    if (m_pos > 0 && m_pos == m_buffer.size()) {
        m_buffer.clear();
        m_pos = 0;
    } else if (m_pos > 65536) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

// With m_bad set, feed() drops any new bytes and next() returns Bad again. pending() becomes 0.
FrameReader::Status FrameReader::fail(const QString& why) {
    m_bad = true;
    m_error = why;
    m_buffer.clear();
    m_pos = 0;
    return Status::Bad;
}

FrameReader::Status FrameReader::next(Frame& out) {
    if (m_bad)
        return Status::Bad;
    const qsizetype avail = m_buffer.size() - m_pos;
    const auto* p = reinterpret_cast<const unsigned char*>(m_buffer.constData() + m_pos);
    // Check what is there of the header as early as possible, so that a
    // stream of garbage is refused at its first bytes.
    if (avail >= 1 && p[0] != static_cast<unsigned char>(kMagic0))
        return fail(QStringLiteral("bad frame mark"));
    if (avail >= 2 && p[1] != static_cast<unsigned char>(kMagic1))
        return fail(QStringLiteral("bad frame mark"));
    if (avail >= 3 && p[2] != kVersion1 && p[2] != kVersion2)
        return fail(QStringLiteral("unsupported protocol version %1").arg(p[2]));
    if (avail >= 4 && !isKnownType(p[3]))
        return fail(QStringLiteral("unknown frame type %1").arg(p[3]));
    // At least 8 bytes are needed before the version is known; version 2 then needs 12.
    if (avail < kHeaderSize1)
        return Status::NeedMore;
    const std::uint8_t version = p[2];
    const int head = headerSize(version);
    if (avail < head)
        return Status::NeedMore;
    auto get32 = [](const unsigned char* q) {
        return (std::uint32_t(q[0]) << 24) | (std::uint32_t(q[1]) << 16) | (std::uint32_t(q[2]) << 8) |
               std::uint32_t(q[3]);
    };
    const std::uint32_t len = get32(p + head - 4);
    // The length is checked before the payload arrives, so a frame that claims 1 MB fails at once
    // instead of being buffered.
    if (len > m_maxPayload)
        return fail(QStringLiteral("frame of %1 bytes is too long").arg(len));
    if (avail < head + qsizetype(len))
        return Status::NeedMore;
    Frame f;
    f.type = static_cast<MsgType>(p[3]);
    f.version = version;
    f.id = version == kVersion2 ? get32(p + 4) : 0;
    QString why;
    if (!decodeFields(reinterpret_cast<const char*>(p) + head, len, f.fields, &why))
        return fail(why);
    // m_pos moves on only after a whole good frame, so NeedMore leaves the partial bytes for the
    // next call.
    m_pos += head + len;
    out = std::move(f);
    return Status::Ready;
}

} // namespace hostsim::wire
