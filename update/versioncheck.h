#pragma once

#include "update/versionreply.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QStringList>

class QTcpSocket;
class QTimer;

// The one-shot update check: five seconds after it is made it asks the
// version service for the newest version, over a socket that its owner
// holds, trying the fallback host only when the first can't be connected to
// at all. It never waits and never speaks to the user: a newer version is
// announced by offered(), and the owner decides how to ask.
//
// The owner connects the socket's and the start timer's signals to the
// handlers below (directly, or through handlers of its own).
class VersionCheck : public QObject
{
    Q_OBJECT

public:
    // The start timer runs from now on. `hosts`: primary, then fallback; an
    // empty or missing entry is not asked.
    VersionCheck(QTcpSocket &socket, QStringList hosts, quint16 port, int ownVersion,
                 QObject *parent = nullptr);

    enum class State { Waiting, Connecting, Connected, Done };
    Q_ENUM(State)

    // Fires once, five seconds after the check was made.
    QTimer *startTimer() const { return m_startTimer; }
    State state() const { return m_state; }
    const QStringList &hosts() const { return m_hosts; }
    // The host the current or next attempt uses: 0 primary, 1 fallback.
    int hostIndex() const { return m_hostIndex; }

    // --- the socket's and the timer's events ---
    void timerFired();
    void socketConnected();
    void socketReadyRead();
    // The server closed the connection: the reply is complete.
    void socketDisconnected();
    void socketError(QAbstractSocket::SocketError error);

signals:
    // A newer version than ours; emitted from a fresh turn of the event loop,
    // once the connection is closed.
    void offered(const versioncheck::Offer &offer);

private:
    void openHost();
    void end();

    QTcpSocket &m_socket;
    const QStringList m_hosts;
    const quint16 m_port;
    const int m_ownVersion;
    QTimer *m_startTimer;
    QTimer *m_quietTimer; // gives up on a server that stops sending
    State m_state = State::Waiting;
    int m_hostIndex = 0;
    QByteArray m_reply;
};
