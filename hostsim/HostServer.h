#pragma once
// The host server: serves the host engine to many workstations at once over
// TCP, one conversation per connection. Single-threaded on the Qt event
// loop; no connection can stall another.
#include "HostEngine.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace hostsim {

struct ServerLimits {
    int maxConnections = 1000;
    int idleTimeoutMs = 300000;        // a connection with nothing to do is closed after this
    int partialFrameTimeoutMs = 30000; // a frame begun but not finished within this closes the connection
    qint64 maxUnsentBytes = 1 << 20;   // a client that does not read its answers is dropped
};

class HostServer : public QObject {
    Q_OBJECT
public:
    HostServer(HostEngine& engine, ServerLimits limits = {}, QObject* parent = nullptr);
    ~HostServer() override;

    bool listen(const QHostAddress& address, quint16 port, QString* error = nullptr);
    quint16 port() const;
    int connectionCount() const { return m_connections; }

private:
    struct Conn;
    void onNewConnection();
    void onReadyRead(Conn* c);
    void processFrames(Conn* c);
    void send(Conn* c, const HostConnection::Response& r);
    void armTimer(Conn* c);
    void drop(Conn* c);

    HostEngine& m_engine;
    ServerLimits m_limits;
    QTcpServer* m_server;
    int m_connections = 0;
};

} // namespace hostsim
