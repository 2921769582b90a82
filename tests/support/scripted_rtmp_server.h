// A scripted RTMP ingest on loopback for the tests of the RTMP client and of going live: it
// answers the handshake, records every message and command the client sends, and hands each
// command to the test's script (by default: accept the connection and the publishing).
#pragma once

#include "services/streaming/amf.h"
#include "services/streaming/rtmp_chunk_stream.h"

#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <functional>
#include <vector>

inline AmfValue rtmpInfo(const QString& level, const QString& code, const QString& description)
{
    AmfValue object = AmfValue::object();
    object.set("level", AmfValue::string(level));
    object.set("code", AmfValue::string(code));
    if (!description.isEmpty())
        object.set("description", AmfValue::string(description));
    return object;
}

// A scripted RTMP server on loopback: it answers the handshake (unless silent), announces a
// 4096-byte chunk size, records every message the client sends and hands each command to
// the test's script.
class ScriptedServer {
public:
    using Script = std::function<void(ScriptedServer&, const std::vector<AmfValue>&)>;

    explicit ScriptedServer(bool silent = false) : silent(silent)
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // A client that connects again starts from the handshake.
            peer = server.nextPendingConnection();
            ++connections;
            peerClosed = false;
            stage = 0;
            input.clear();
            reader = RtmpChunkReader();
            peer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 32 * 1024);
            peer->setReadBufferSize(paused ? 1 : 0);
            QObject::connect(peer, &QTcpSocket::disconnected, [this] { peerClosed = true; });
            if (!this->silent)
                QObject::connect(peer, &QTcpSocket::readyRead, [this] { read(); });
        });
    }

    QString url(const QString& path) const { return QStringLiteral("rtmp://127.0.0.1:%1/%2").arg(server.serverPort()).arg(path); }

    void send(const QByteArray& wire) { peer->write(wire); }
    void command(const std::vector<AmfValue>& values, uint32_t messageStreamId = 0)
    {
        send(RtmpChunkWriter::message(3, messageStreamId, 20, 0, Amf0::encode(values).bytes));
    }
    // Answers connect and createStream (stream id 7) and confirms publishing.
    static void accept(ScriptedServer& server, const std::vector<AmfValue>& values)
    {
        const QString name = values[0].toText();
        const double transaction = values[1].toNumber();
        if (name == "connect")
            server.command({AmfValue::string("_result"), AmfValue::number(transaction), AmfValue::null(),
                            rtmpInfo("status", "NetConnection.Connect.Success", "")});
        else if (name == "createStream")
            server.command({AmfValue::string("_result"), AmfValue::number(transaction), AmfValue::null(),
                            AmfValue::number(7)});
        else if (name == "publish")
            server.command({AmfValue::string("onStatus"), AmfValue::number(0), AmfValue::null(),
                            rtmpInfo("status", "NetStream.Publish.Start", "Start publishing")},
                           7);
    }

    // Stops reading from now on: the client's data backs up in the socket buffers.
    void stopReading()
    {
        paused = true;
        peer->setReadBufferSize(1);
    }

    // Ends the connection at once (a reset), as an ingest that restarts does; what the client
    // sent that was not read yet is lost. The client may connect again.
    void dropConnection()
    {
        if (!peer)
            return;
        QTcpSocket* dropped = peer;
        peer = nullptr;
        QObject::disconnect(dropped, nullptr, nullptr, nullptr);
        dropped->abort();
        dropped->deleteLater();
    }

    // The names of the commands received, in order.
    QStringList commandNames() const
    {
        QStringList names;
        for (const std::vector<AmfValue>& values : commands)
            if (!values.empty())
                names << values[0].toText();
        return names;
    }

    // Reads again after `paused`: what the client sent meanwhile is taken.
    void resume()
    {
        paused = false;
        peer->setReadBufferSize(0);
        read();
    }

    std::vector<RtmpChunkMessage> messagesOfType(uint8_t typeId) const
    {
        std::vector<RtmpChunkMessage> found;
        for (const RtmpChunkMessage& message : received)
            if (message.typeId == typeId)
                found.push_back(message);
        return found;
    }

    QTcpServer server;
    QTcpSocket* peer = nullptr;
    Script script = &ScriptedServer::accept;
    std::vector<RtmpChunkMessage> received;
    std::vector<std::vector<AmfValue>> commands;
    bool paused = false;  // stops reading, so that the client's data backs up
    bool peerClosed = false;  // the client's connection has ended
    int connections = 0;      // connections accepted so far
    qint64 bytesReceived = 0;  // read from every connection, handshakes included

private:
    void read()
    {
        if (paused)
            return;
        const QByteArray arrived = peer->readAll();
        bytesReceived += arrived.size();
        input.append(arrived);
        if (stage == 0 && input.size() >= 1537) {
            input.remove(0, 1537);
            QByteArray s1(1536, 's');
            send(QByteArray(1, char(3)) + s1 + QByteArray(1536, 'e'));
            send(RtmpChunkWriter::message(2, 0, 1, 0, QByteArray::fromHex("00001000")));
            stage = 1;
        }
        if (stage == 1 && input.size() >= 1536) {
            input.remove(0, 1536);
            stage = 2;
        }
        if (stage < 2)
            return;
        reader.read(input, [this](const RtmpChunkMessage& message) {
            received.push_back(message);
            if (message.typeId == 1)
                reader.setChunkSize(uint32_t(qFromBigEndian<uint32_t>(message.payload.constData())));
            if (message.typeId == 20) {
                commands.push_back(Amf0::decode(message.payload).values);
                if (script)
                    script(*this, commands.back());
            }
            return true;
        });
    }

    bool silent = false;
    int stage = 0;
    QByteArray input;
    RtmpChunkReader reader;
};
