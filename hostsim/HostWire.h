#pragma once
// The wire protocol between the host communications library and the host
// server: length-framed messages over one TCP connection, one request and
// one answer at a time. See PROTOCOL.md beside this file.
//
// Frame: "LH", version byte, type byte, in version 2 the request id (4 bytes,
// big-endian), then the payload length (4 bytes, big-endian) and the payload:
// a run of fields, each a 2-byte big-endian length and that many bytes. An
// answer carries the version and the id of the request it answers, so that a
// client can tell its own answer from a stray one.
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace hostsim::wire {

inline constexpr char kMagic0 = 'L';
inline constexpr char kMagic1 = 'H';
// Version 1 frames carry no request id; the server still answers them.
inline constexpr std::uint8_t kVersion1 = 1;
inline constexpr std::uint8_t kVersion2 = 2;
inline constexpr std::uint8_t kVersion = kVersion2; // the version the library speaks
inline constexpr int kHeaderSize1 = 8;
inline constexpr int kHeaderSize2 = 12;
inline constexpr int headerSize(std::uint8_t version) {
    return version == kVersion1 ? kHeaderSize1 : kHeaderSize2;
}
// Largest payload either side accepts; anything longer is a protocol error.
inline constexpr std::uint32_t kMaxPayload = 16384;
// Most fields one frame may carry.
inline constexpr int kMaxFields = 64;

enum class MsgType : std::uint8_t {
    // requests
    Logon = 0x01,          // cmf, user, password, access string
    Open = 0x02,           // session token, user, access string
    SendRcv = 0x03,        // cmf, transaction code, request record
    ChangePassword = 0x04, // cmf, user, old password, new password, access string
    Close = 0x05,          // (no fields)
    // answers
    Ok = 0x80,          // Logon: token, then each host message; others: none
    Refused = 0x81,     // reason code, reason text
    Record = 0x82,      // reply record
    HostMessage = 0x83, // message text
    Result = 0x84,      // a library result to give, in decimal (a staged fault)
    Error = 0x8F,       // text; the server closes the connection after it
};

bool isKnownType(std::uint8_t type);
bool isRequest(MsgType type);

struct Frame {
    MsgType type = MsgType::Error;
    QList<QByteArray> fields;
    std::uint8_t version = kVersion;
    std::uint32_t id = 0; // request id (version 2); an answer repeats its request's

    QByteArray field(int i) const { return i < fields.size() ? fields.at(i) : QByteArray(); }
};

// Encodes a frame in its version (version 1 leaves the id out). Fields longer than 65535 bytes are cut; the caller keeps
// payloads within kMaxPayload (encode() does not check it, so that tests can
// build oversize frames).
QByteArray encode(const Frame& frame);

// Incremental reader of frames from a byte stream. Once it has seen a bad
// frame it stays bad: the stream cannot be resynchronised.
class FrameReader {
public:
    enum class Status { NeedMore, Ready, Bad };

    explicit FrameReader(std::uint32_t maxPayload = kMaxPayload) : m_maxPayload(maxPayload) {}

    void feed(const char* data, qsizetype size);
    void feed(const QByteArray& data) { feed(data.constData(), data.size()); }
    // Takes the next complete frame from what was fed so far.
    Status next(Frame& out);
    bool isBad() const { return m_bad; }
    QString error() const { return m_error; }
    // Bytes fed but not yet taken as a frame.
    qsizetype pending() const { return m_buffer.size() - m_pos; }

private:
    Status fail(const QString& why);

    QByteArray m_buffer;
    qsizetype m_pos = 0;
    std::uint32_t m_maxPayload;
    bool m_bad = false;
    QString m_error;
};

// Decodes a payload into fields; false when it is malformed.
bool decodeFields(const char* data, qsizetype size, QList<QByteArray>& out, QString* error = nullptr);

} // namespace hostsim::wire
