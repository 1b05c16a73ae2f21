/*
 * Carries request frames to a host and brings back the matching answer, either over TCP or through
 * the built-in demo host engine. Both transports stamp each request with kVersion2 and an id from
 * nextId, and both treat an answer with another id as out of step; TcpTransport makes an exception
 * for error frames. TcpTransport uses blocking waits with no event loop, polls the socket itself,
 * and drops the connection after any failure. DemoTransport passes each frame through the wire
 * encoder and reader and carries out the engine's delays and faults. makeTransport picks one
 * transport from the Settings, and demoEngine shares one engine per data file.
 */
#include "NexaTransport.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QMutex>
#include <QTcpSocket>
#include <QThread>

namespace nexa {

using hostsim::wire::Frame;
using hostsim::wire::FrameReader;

TcpTransport::TcpTransport(QString address, int port, int connectTimeoutMs, int replyTimeoutMs)
    : m_address(std::move(address)), m_port(port), m_connectTimeoutMs(connectTimeoutMs),
      m_replyTimeoutMs(replyTimeoutMs) {}

// Closes the socket, if there is one, when the transport is destroyed.
TcpTransport::~TcpTransport() {
    disconnect();
}

// Any earlier socket is dropped first, so each call starts a fresh connection. The wait blocks for
// up to the connect time-out. On failure the socket is discarded, which leaves isConnected false,
// and why carries the socket's error text.
TxResult TcpTransport::connect(QString* why) {
    disconnect();
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->connectToHost(m_address, quint16(m_port));
    if (!m_socket->waitForConnected(m_connectTimeoutMs)) {
        if (why)
            *why = QStringLiteral("cannot connect to %1:%2: %3")
                       .arg(m_address)
                       .arg(m_port)
                       .arg(m_socket->errorString());
        m_socket->abort();
        m_socket.reset();
        return TxResult::ConnectFailed;
    }
    // Turns off Nagle's delay so that a small request frame is sent at once instead of being held
    // back to combine with later data.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return TxResult::Ok;
}

bool TcpTransport::isConnected() const {
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// abort closes the socket at once and discards any unsent or unread bytes.
void TcpTransport::disconnect() {
    if (!m_socket)
        return;
    m_socket->abort();
    m_socket.reset();
}

TxResult TcpTransport::check(QString* why) {
    // A missing socket gives ConnectFailed and leaves why untouched.
    if (!m_socket)
        return TxResult::ConnectFailed;
    // Without an event loop the socket learns of waiting bytes (or of the
    // host closing) only when asked; a look that does not wait.
    if (m_socket->bytesAvailable() == 0)
        m_socket->waitForReadyRead(0);
    // Any byte here arrived between exchanges, so the stream can no longer be matched to requests,
    // and the connection is dropped.
    if (m_socket->bytesAvailable() > 0) {
        if (why)
            *why = QStringLiteral("%1 byte(s) from the host answer no request").arg(m_socket->bytesAvailable());
        disconnect();
        return TxResult::OutOfStep;
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        if (why)
            *why = QStringLiteral("the host closed the connection");
        disconnect();
        return TxResult::ConnectFailed;
    }
    return TxResult::Ok;
}

TxResult TcpTransport::exchange(const Frame& request, Frame& answer, QString* why, int waitMs) {
    if (!isConnected()) {
        if (why)
            *why = QStringLiteral("not connected");
        disconnect();
        return TxResult::SendFailed;
    }
    // A negative waitMs means the configured reply time-out. One deadline covers both sending the
    // request and waiting for the answer.
    const int limitMs = waitMs >= 0 ? waitMs : m_replyTimeoutMs;
    QDeadlineTimer deadline(limitMs);
    // Every failure below goes through this lambda, so the socket is always discarded before an
    // error result is returned.
    auto fail = [&](TxResult r, const QString& text) {
        if (why)
            *why = text;
        disconnect();
        return r;
    };
    // Bytes that came since the last answer belong to no request of ours.
    if (const TxResult r = check(why); r == TxResult::OutOfStep)
        return r;
    else if (r != TxResult::Ok)
        return fail(TxResult::SendFailed, QStringLiteral("the host closed the connection"));
    // The caller's frame is copied, so request keeps its own version and id.
    Frame sent = request;
    sent.version = hostsim::wire::kVersion2;
    sent.id = nextId();
    const QByteArray bytes = hostsim::wire::encode(sent);
    // write must accept the whole frame. The loop then blocks until the frame has left the socket
    // or the deadline runs out.
    if (m_socket->write(bytes) != bytes.size())
        return fail(TxResult::SendFailed, m_socket->errorString());
    while (m_socket->bytesToWrite() > 0) {
        if (deadline.hasExpired() || !m_socket->waitForBytesWritten(int(deadline.remainingTime())))
            return fail(TxResult::SendFailed,
                        QStringLiteral("request not sent: %1").arg(m_socket->errorString()));
    }
    // The reader collects bytes until a full frame is in it, and bytes arriving in pieces give
    // NeedMore until then.
    FrameReader reader;
    for (;;) {
        switch (reader.next(answer)) {
        case FrameReader::Status::Ready:
            // An error frame ends the connection whatever it answers; every
            // other answer must be the answer to this request, and the last
            // thing the host sent.
            if (answer.type != hostsim::wire::MsgType::Error &&
                (answer.version != sent.version || answer.id != sent.id))
                return fail(TxResult::OutOfStep,
                            QStringLiteral("an answer to request %1 came for request %2")
                                .arg(answer.version == sent.version ? QString::number(answer.id)
                                                                    : QStringLiteral("(no id)"))
                                .arg(sent.id));
            // A zero-length wait picks up bytes that have arrived but not yet been read, so
            // trailing data is noticed even without an event loop.
            if (reader.pending() == 0 && m_socket->bytesAvailable() == 0)
                m_socket->waitForReadyRead(0);
            if (reader.pending() > 0 || m_socket->bytesAvailable() > 0)
                return fail(TxResult::OutOfStep,
                            QStringLiteral("%1 byte(s) came after the answer to request %2")
                                .arg(reader.pending() + m_socket->bytesAvailable())
                                .arg(sent.id));
            return TxResult::Ok;
        case FrameReader::Status::Bad:
            return fail(TxResult::ReceiveFailed, QStringLiteral("unreadable answer: %1").arg(reader.error()));
        case FrameReader::Status::NeedMore:
            break;
        }
        // On NeedMore: feed whatever is waiting; otherwise check for a closed connection and for
        // the deadline, then block for more.
        if (m_socket->bytesAvailable() > 0) {
            reader.feed(m_socket->readAll());
            continue;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return fail(TxResult::ReceiveFailed, QStringLiteral("the host closed the connection"));
        if (deadline.hasExpired())
            return fail(TxResult::Timeout, QStringLiteral("no answer within %1 ms").arg(limitMs));
        // The wait is at least 1 ms, because -1, which remainingTime gives for a deadline that
        // never expires, would make waitForReadyRead block without limit. A plain time-out falls
        // through to the deadline check on the next pass.
        if (!m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            if (m_socket->bytesAvailable() > 0)
                continue;
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                return fail(TxResult::ReceiveFailed, QStringLiteral("the host closed the connection"));
        }
    }
}

DemoTransport::DemoTransport(hostsim::HostEngine& engine, int replyTimeoutMs)
    : m_engine(engine), m_replyTimeoutMs(replyTimeoutMs) {}

// Each connect starts a new engine connection, replacing the previous one, and it never fails.
TxResult DemoTransport::connect(QString*) {
    m_conn = std::make_unique<hostsim::HostConnection>(m_engine);
    return TxResult::Ok;
}

TxResult DemoTransport::exchange(const Frame& request, Frame& answer, QString* why, int waitMs) {
    using Delivery = hostsim::HostConnection::Response::Delivery;
    if (!m_conn) {
        if (why)
            *why = QStringLiteral("not connected");
        return TxResult::SendFailed;
    }
    // The demo host goes through the same encoding as the wire, so that it
    // refuses what a server would.
    const int limitMs = waitMs >= 0 ? waitMs : m_replyTimeoutMs;
    Frame sent = request;
    sent.version = hostsim::wire::kVersion2;
    sent.id = nextId();
    hostsim::wire::FrameReader in;
    in.feed(hostsim::wire::encode(sent));
    Frame decoded;
    if (in.next(decoded) != FrameReader::Status::Ready) {
        disconnect();
        if (why)
            *why = QStringLiteral("request not encodable: %1").arg(in.error());
        return TxResult::SendFailed;
    }
    auto r = m_conn->handle(decoded);
    // The answer takes the request's version and id, as the TCP path requires of a server's
    // answer.
    r.frame.version = decoded.version;
    r.frame.id = decoded.id;
    if (r.delayMs > 0) {
        // A delay longer than the caller would wait becomes a time-out after sleeping the full
        // limit. With a 30000 ms limit, a 45000 ms delay sleeps 30000 ms and gives Timeout, while
        // a 2000 ms delay sleeps 2000 ms and then answers.
        if (r.delayMs >= limitMs) {
            QThread::msleep(ulong(limitMs));
            disconnect();
            if (why)
                *why = QStringLiteral("no answer within %1 ms").arg(limitMs);
            return TxResult::Timeout;
        }
        QThread::msleep(ulong(r.delayMs));
    }
    // Any delivery other than Normal imitates a broken connection. Garbage reads as an unreadable
    // answer, and every other kind reads as the host closing.
    if (r.delivery != Delivery::Normal) {
        disconnect();
        if (why)
            *why = r.delivery == Delivery::Garbage ? QStringLiteral("unreadable answer")
                                                   : QStringLiteral("the host closed the connection");
        return TxResult::ReceiveFailed;
    }
    // The answer also goes through encode and the reader, so a frame the wire could not carry
    // fails here just as it would from a server.
    hostsim::wire::FrameReader out;
    out.feed(hostsim::wire::encode(r.frame));
    if (out.next(answer) != FrameReader::Status::Ready) {
        disconnect();
        if (why)
            *why = QStringLiteral("unreadable answer: %1").arg(out.error());
        return TxResult::ReceiveFailed;
    }
    if (answer.id != sent.id) {
        disconnect();
        if (why)
            *why = QStringLiteral("an answer to request %1 came for request %2").arg(answer.id).arg(sent.id);
        return TxResult::OutOfStep;
    }
    // closeAfter drops the connection only after the answer has been handed over, so this exchange
    // still succeeds.
    if (r.closeAfter)
        disconnect();
    return TxResult::Ok;
}

// Engines are built once per data file name and kept in the static map for the life of the
// process. The returned pointer therefore stays valid, and transports using the same file share
// one engine. An empty name uses generated demo data. A load failure is not stored, so a later
// call tries the file again. The mutex keeps two simultaneous first calls from building two
// engines.
hostsim::HostEngine* demoEngine(const QString& dataFile, QString* why) {
    static QMutex mutex;
    static QMap<QString, std::shared_ptr<hostsim::HostEngine>> engines;
    QMutexLocker lock(&mutex);
    if (auto it = engines.find(dataFile); it != engines.end())
        return it->get();
    hostsim::HostData data;
    if (dataFile.isEmpty()) {
        data = hostsim::generateDemoData();
    } else if (!hostsim::loadHostData(dataFile, data, why)) {
        return nullptr;
    }
    auto engine = std::make_shared<hostsim::HostEngine>(std::move(data));
    engines.insert(dataFile, engine);
    return engine.get();
}

// Returns null only in demo mode, when the data file cannot be loaded; why is passed on to the
// loader in that case. A TcpTransport is returned unconnected.
std::unique_ptr<Transport> makeTransport(const Settings& s, QString* why) {
    if (s.host == Settings::Host::Server)
        return std::make_unique<TcpTransport>(s.address, s.port, s.connectTimeoutMs, s.replyTimeoutMs);
    hostsim::HostEngine* engine = demoEngine(s.demoData, why);
    if (!engine)
        return nullptr;
    return std::make_unique<DemoTransport>(*engine, s.replyTimeoutMs);
}

} // namespace nexa
