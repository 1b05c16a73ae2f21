#pragma once
// A host server that answers through the real host engine but misbehaves on
// request: the control number of an inquiry (group 3 item 1) says how.
//   SURPLUS  the reply, then the previous inquiry's answer, in one write
//   DUP      the reply, then a moment later the same frame again
//   STALE    the previous inquiry's answer instead of this one's
//   AHEAD    this inquiry's reply under the next request id
//   NOID     this inquiry's reply as a version-1 frame (no request id)
//   LATE     the reply, but only after lateMs
// (records that answer nothing are staged by the host server itself). With
// hangOnClose set it never acknowledges Close. Each connection is
// served on a thread of its own, with blocking sockets.
#include "HostEngine.h"
#include "HostRecord.h"
#include "HostWire.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class MisbehavingHost {
public:
    MisbehavingHost(hostsim::HostData data, int lateMs) : m_engine(std::move(data)), m_lateMs(lateMs) {
        std::atomic<bool> ready{false};
        m_thread = std::thread([this, &ready] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            m_port = server.serverPort();
            ready = true;
            while (!m_stop) {
                if (!server.waitForNewConnection(50))
                    continue;
                const qintptr fd = server.nextPendingConnection()->socketDescriptor();
                m_connections.emplace_back([this, fd] {
                    QTcpSocket s;
                    s.setSocketDescriptor(fd);
                    serve(s);
                });
            }
            for (auto& t : m_connections)
                t.join();
        });
        while (!ready)
            QThread::msleep(5);
    }
    ~MisbehavingHost() {
        m_stop = true;
        m_thread.join();
    }
    int port() const { return m_port; }
    std::atomic<bool> hangOnClose{false};

private:
    void serve(QTcpSocket& s) {
        using namespace hostsim::wire;
        hostsim::HostConnection conn(m_engine);
        FrameReader reader;
        while (!m_stop && s.state() == QAbstractSocket::ConnectedState) {
            Frame req;
            const auto st = reader.next(req);
            if (st == FrameReader::Status::Bad)
                return;
            if (st == FrameReader::Status::NeedMore) {
                if (s.waitForReadyRead(50))
                    reader.feed(s.readAll());
                continue;
            }
            if (req.type == MsgType::Close && hangOnClose) {
                while (!m_stop && s.state() == QAbstractSocket::ConnectedState)
                    s.waitForReadyRead(50);
                return;
            }
            auto r = conn.handle(req);
            r.frame.version = req.version;
            r.frame.id = req.id;
            const QByteArray control =
                req.type == MsgType::SendRcv ? hostsim::RecordText::parse(req.field(2)).item(3, 1) : QByteArray();
            Frame answer = r.frame;
            QByteArray bytes;
            const Frame previous = this->previous();
            if (control == "SURPLUS" && previous.id != 0) {
                bytes = encode(answer) + encode(previous);
            } else if (control == "STALE" && previous.id != 0) {
                bytes = encode(previous);
            } else if (control == "AHEAD") {
                answer.id = req.id + 1;
                bytes = encode(answer);
            } else if (control == "NOID") {
                answer.version = kVersion1;
                bytes = encode(answer);
            } else {
                bytes = encode(answer);
            }
            if (control == "LATE")
                QThread::msleep(ulong(m_lateMs));
            s.write(bytes);
            s.waitForBytesWritten(1000);
            if (control == "DUP") {
                QThread::msleep(50);
                s.write(bytes);
                s.waitForBytesWritten(1000);
            }
            if (req.type == MsgType::SendRcv) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_previous = r.frame;
            }
            if (r.closeAfter) {
                s.disconnectFromHost();
                return;
            }
        }
    }

    hostsim::wire::Frame previous() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_previous;
    }

    hostsim::HostEngine m_engine;
    int m_lateMs;
    std::mutex m_mutex;
    hostsim::wire::Frame m_previous;
    std::thread m_thread;
    std::vector<std::thread> m_connections;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_port{0};
};
