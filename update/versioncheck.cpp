#include "update/versioncheck.h"

#include <QTcpSocket>
#include <QTimer>

#include <utility>

VersionCheck::VersionCheck(QTcpSocket &socket, QStringList hosts, quint16 port, int ownVersion,
                           QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_hosts(std::move(hosts))
    , m_port(port)
    , m_ownVersion(ownVersion)
    , m_startTimer(new QTimer(this))
    , m_quietTimer(new QTimer(this))
{
    m_startTimer->setInterval(5000);
    m_quietTimer->setSingleShot(true);
    m_quietTimer->setInterval(versioncheck::QuietTimeoutMs);
    connect(m_quietTimer, &QTimer::timeout, this, [this] { end(); });
    m_startTimer->start();
}

void VersionCheck::timerFired()
{
    m_startTimer->stop();
    if (m_state != State::Waiting)
        return; // one check per run
    m_hostIndex = 0;
    openHost();
}

void VersionCheck::openHost()
{
    const QString host = m_hosts.value(m_hostIndex);
    if (host.isEmpty()) {
        end();
        return;
    }
    m_state = State::Connecting;
    // Looks the name up and connects in the background; the outcome comes
    // back as socketConnected() or socketError().
    m_socket.connectToHost(host, m_port);
}

void VersionCheck::socketConnected()
{
    if (m_state != State::Connecting)
        return;
    m_state = State::Connected;
    m_reply.clear();
    m_socket.write(versioncheck::request());
    m_quietTimer->start();
}

void VersionCheck::socketReadyRead()
{
    if (m_state != State::Connected)
        return;
    // The reply may come in several pieces (a server often writes its headers
    // and its body apart): collect it all until the server closes.
    const QByteArray data = m_socket.readAll();
    if (m_reply.size() + data.size() > versioncheck::MaxReplySize) {
        end(); // far too much for a version reply
        return;
    }
    m_reply += data;
    m_quietTimer->start();
}

void VersionCheck::socketDisconnected()
{
    if (m_state != State::Connected)
        return; // closed by the check itself
    socketReadyRead();
    if (m_state != State::Connected)
        return;
    const QByteArray reply = std::exchange(m_reply, {});
    end();
    const auto offer = versioncheck::offerIn(reply, m_ownVersion);
    if (!offer)
        return;
    // Announced from a fresh turn of the event loop rather than from inside
    // the socket's notification.
    QMetaObject::invokeMethod(
        this, [this, offer = *offer] { emit offered(offer); }, Qt::QueuedConnection);
}

void VersionCheck::socketError(QAbstractSocket::SocketError error)
{
    if (m_state == State::Connected && error == QAbstractSocket::RemoteHostClosedError)
        return; // the end of the reply: socketDisconnected() follows
    if (m_state == State::Connecting && versioncheck::isConnectError(error)) {
        if (m_hostIndex == 0 && !m_hosts.value(1).isEmpty()) {
            m_hostIndex = 1;
            // Not from inside the socket's own error report.
            QMetaObject::invokeMethod(this, [this] { openHost(); }, Qt::QueuedConnection);
            return;
        }
        m_hostIndex = 0;
    }
    end();
}

void VersionCheck::end()
{
    m_state = State::Done;
    m_reply.clear();
    m_quietTimer->stop();
    m_socket.abort();
}
