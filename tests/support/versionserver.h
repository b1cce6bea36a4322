#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

// A version service on a loopback address and a fresh port. Each connection:
// it reads the request up to its empty line, sends `pieces` `gapMs` apart and
// closes; with `answer` false it says nothing and keeps the connection open.
class VersionServer : public QObject
{
public:
    explicit VersionServer(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        listening = server.listen(address, port);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                serve(s);
        });
    }

    quint16 port() const { return server.serverPort(); }

    QTcpServer server;
    bool listening = false;
    QList<QByteArray> pieces;
    int gapMs = 0;
    bool answer = true;

    QList<QByteArray> requests; // what each connection brought
    int closedByUs = 0;
    int closedByClient = 0;

private:
    void serve(QTcpSocket *s)
    {
        const qsizetype index = requests.size();
        requests.append(QByteArray());
        auto closing = std::make_shared<bool>(false);
        connect(s, &QTcpSocket::readyRead, this, [this, s, index, closing] {
            const bool had = requests[index].contains("\r\n\r\n");
            requests[index] += s->readAll();
            if (!had && requests[index].contains("\r\n\r\n") && answer)
                reply(s, closing);
        });
        connect(s, &QTcpSocket::disconnected, this, [this, s, closing] {
            ++(*closing ? closedByUs : closedByClient);
            s->deleteLater();
        });
    }

    void reply(QTcpSocket *s, const std::shared_ptr<bool> &closing)
    {
        for (qsizetype i = 0; i < pieces.size(); ++i)
            QTimer::singleShot(int(i) * gapMs, s, [s, piece = pieces[i]] { s->write(piece); });
        QTimer::singleShot(int(pieces.size()) * gapMs, s, [s, closing] {
            *closing = true;
            s->disconnectFromHost();
        });
    }
};

// A port that nothing listens on.
inline quint16 refusingPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
