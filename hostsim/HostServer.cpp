#include "HostServer.h"

#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace hostsim {

struct HostServer::Conn {
    QTcpSocket* socket = nullptr;
    QTimer* timer = nullptr;
    HostConnection host;
    wire::FrameReader reader;
    bool waiting = false; // an answer is held back by a staged delay
    bool closing = false;
    // The version of the client's last good frame: answers to a frame the
    // server cannot read go out in it.
    std::uint8_t version = wire::kVersion1;
    // Set at the first byte of a frame: by then the whole frame must be in.
    QDeadlineTimer frameDeadline = QDeadlineTimer(QDeadlineTimer::Forever);

    explicit Conn(HostEngine& e) : host(e) {}
};

HostServer::HostServer(HostEngine& engine, ServerLimits limits, QObject* parent)
    : QObject(parent), m_engine(engine), m_limits(limits), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, &HostServer::onNewConnection);
}

HostServer::~HostServer() {
    // The connections go first, while the server they report to is whole.
    delete m_server;
}

bool HostServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    m_server->setMaxPendingConnections(128);
    if (!m_server->listen(address, port)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

quint16 HostServer::port() const {
    return m_server->serverPort();
}

void HostServer::onNewConnection() {
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        if (m_connections >= m_limits.maxConnections) {
            s->abort();
            s->deleteLater();
            continue;
        }
        ++m_connections;
        auto* c = new Conn(m_engine);
        c->socket = s;
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        c->timer = new QTimer(s);
        c->timer->setSingleShot(true);
        connect(c->timer, &QTimer::timeout, s, [this, c] { drop(c); });
        connect(s, &QTcpSocket::readyRead, s, [this, c] { onReadyRead(c); });
        connect(s, &QTcpSocket::disconnected, s, [this, c] { drop(c); });
        connect(s, &QTcpSocket::bytesWritten, s, [this, c] {
            if (c->closing && c->socket->bytesToWrite() == 0)
                drop(c);
        });
        // The connection record lives as long as its socket.
        connect(s, &QObject::destroyed, this, [this, c] {
            --m_connections;
            delete c;
        });
        armTimer(c);
    }
}

void HostServer::armTimer(Conn* c) {
    if (c->closing)
        return;
    // While an answer is held back the server is the slow side; the bytes of
    // a next frame wait without a deadline until it has gone out.
    if (c->reader.pending() == 0 || c->waiting) {
        c->frameDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        c->timer->start(m_limits.idleTimeoutMs);
        return;
    }
    // A frame under way: its deadline runs from its first byte and is not
    // moved by the bytes that follow, however slowly they trickle in.
    if (c->frameDeadline.isForever())
        c->frameDeadline = QDeadlineTimer(m_limits.partialFrameTimeoutMs);
    c->timer->start(int(qMax<qint64>(0, c->frameDeadline.remainingTime())));
}

void HostServer::onReadyRead(Conn* c) {
    if (c->closing) {
        c->socket->readAll();
        return;
    }
    const QByteArray data = c->socket->readAll();
    c->reader.feed(data);
    processFrames(c);
}

void HostServer::processFrames(Conn* c) {
    while (!c->waiting && !c->closing) {
        wire::Frame f;
        const auto st = c->reader.next(f);
        if (st == wire::FrameReader::Status::NeedMore)
            break;
        if (st == wire::FrameReader::Status::Bad) {
            HostConnection::Response r;
            r.frame.type = wire::MsgType::Error;
            r.frame.version = c->version;
            r.frame.fields = {c->reader.error().toLatin1()};
            r.closeAfter = true;
            send(c, r);
            return;
        }
        // A complete frame: the next one starts its own deadline.
        c->frameDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        c->version = f.version;
        HostConnection::Response r = c->host.handle(f);
        // The answer goes out in the request's version and carries its id.
        r.frame.version = f.version;
        r.frame.id = f.id;
        if (r.delayMs > 0) {
            c->waiting = true;
            QPointer<QTcpSocket> guard(c->socket);
            QTimer::singleShot(r.delayMs, this, [this, c, r, guard] {
                if (!guard)
                    return; // the client gave up and the connection is gone
                c->waiting = false;
                send(c, r);
                processFrames(c);
            });
            break;
        }
        send(c, r);
    }
    armTimer(c);
}

void HostServer::send(Conn* c, const HostConnection::Response& r) {
    if (c->closing)
        return;
    using Delivery = HostConnection::Response::Delivery;
    QTcpSocket* s = c->socket;
    if (r.delivery == Delivery::Garbage) {
        s->write(r.frame.field(0));
    } else {
        QByteArray bytes = wire::encode(r.frame);
        if (r.delivery == Delivery::DropMidway)
            bytes.truncate(bytes.size() / 2);
        s->write(bytes);
    }
    if (r.delivery == Delivery::DropMidway) {
        s->flush();
        c->closing = true;
        s->abort();
        return;
    }
    if (r.closeAfter) {
        c->closing = true;
        c->timer->start(5000); // the peer gets a moment to read the last answer
        if (s->bytesToWrite() == 0)
            drop(c);
        return;
    }
    if (s->bytesToWrite() > m_limits.maxUnsentBytes) {
        c->closing = true;
        s->abort();
    }
}

void HostServer::drop(Conn* c) {
    QTcpSocket* s = c->socket;
    if (!s)
        return;
    c->closing = true;
    c->timer->stop();
    if (s->state() != QAbstractSocket::UnconnectedState)
        s->disconnectFromHost();
    s->deleteLater();
}

} // namespace hostsim
