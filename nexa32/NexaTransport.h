#pragma once
// How the library reaches a host: the demo host inside the process, or a
// host server over TCP. Both carry the same request and answer frames.
#include "HostEngine.h"
#include "HostWire.h"
#include "NexaSupport.h"

#include <memory>

class QTcpSocket;

namespace nexa {

// OutOfStep: what came from the host does not answer the request (another
// request id, or bytes beyond the answer); the connection is dropped.
enum class TxResult { Ok, ConnectFailed, SendFailed, ReceiveFailed, Timeout, OutOfStep };

class Transport {
public:
    virtual ~Transport() = default;
    virtual TxResult connect(QString* why) = 0;
    virtual bool isConnected() const = 0;
    // Sends one request and waits for its answer within the reply time-out
    // (or within waitMs when that is given). The request gets the next
    // request id; an answer must carry it. After anything but Ok the
    // connection is closed.
    virtual TxResult exchange(const hostsim::wire::Frame& request, hostsim::wire::Frame& answer,
                              QString* why, int waitMs = -1) = 0;
    virtual void disconnect() = 0;
    // Before a request: Ok when the connection is open and quiet,
    // ConnectFailed when the host has closed it, OutOfStep when the host has
    // sent something no request asked for (the connection is then dropped).
    virtual TxResult check(QString* why) = 0;

protected:
    std::uint32_t nextId() {
        if (++m_lastId == 0)
            m_lastId = 1;
        return m_lastId;
    }

private:
    std::uint32_t m_lastId = 0;
};

class TcpTransport : public Transport {
public:
    TcpTransport(QString address, int port, int connectTimeoutMs, int replyTimeoutMs);
    ~TcpTransport() override;
    TxResult connect(QString* why) override;
    bool isConnected() const override;
    TxResult exchange(const hostsim::wire::Frame& request, hostsim::wire::Frame& answer, QString* why,
                      int waitMs = -1) override;
    void disconnect() override;
    TxResult check(QString* why) override;

private:
    QString m_address;
    int m_port;
    int m_connectTimeoutMs;
    int m_replyTimeoutMs;
    std::unique_ptr<QTcpSocket> m_socket;
};

class DemoTransport : public Transport {
public:
    DemoTransport(hostsim::HostEngine& engine, int replyTimeoutMs);
    TxResult connect(QString* why) override;
    bool isConnected() const override { return m_conn != nullptr; }
    TxResult exchange(const hostsim::wire::Frame& request, hostsim::wire::Frame& answer, QString* why,
                      int waitMs = -1) override;
    void disconnect() override { m_conn.reset(); }
    TxResult check(QString*) override { return m_conn ? TxResult::Ok : TxResult::ConnectFailed; }

private:
    hostsim::HostEngine& m_engine;
    int m_replyTimeoutMs;
    std::unique_ptr<hostsim::HostConnection> m_conn;
};

// The demo host of this process for a data set (empty: the built-in one);
// nullptr with a reason when the data set cannot be read.
hostsim::HostEngine* demoEngine(const QString& dataFile, QString* why);

// The transport the settings name.
std::unique_ptr<Transport> makeTransport(const Settings& settings, QString* why);

} // namespace nexa
