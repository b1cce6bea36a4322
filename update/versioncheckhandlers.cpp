// The update check: one request to the version service, five seconds after
// start, to the fallback host only when the primary can't be reached at all.
// Everything comes as events of the socket; nothing here waits.
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "platform/shellopen.h"
#include "update/newversionbox.h"
#include "update/versionreply.h"

#include <QTcpSocket>
#include <QTimer>

#include <utility>

void Tfrm_UZ_main::tmr_VerCheckTimer(QObject *)
{
    tmr_VerCheck->stop();
    if (FVerCheckState != vsWaiting)
        return; // one check per run
    VersionHostIndex = 0;
    OpenVersionHost();
}

void Tfrm_UZ_main::OpenVersionHost()
{
    const QString host = VersionHosts.value(VersionHostIndex);
    if (host.isEmpty()) {
        EndVersionCheck();
        return;
    }
    FVerCheckState = vsConnecting;
    // Looks the name up and connects in the background; the outcome comes
    // back as cs_VerCheckConnect or cs_VerCheckError.
    cs_VerCheck->connectToHost(host, services().versionPort);
}

void Tfrm_UZ_main::cs_VerCheckConnect(QObject *)
{
    if (FVerCheckState != vsConnecting)
        return;
    FVerCheckState = vsConnected;
    FVerCheckReply.clear();
    cs_VerCheck->write(versioncheck::request());
    if (!FVerCheckQuiet) {
        FVerCheckQuiet = new QTimer(this);
        FVerCheckQuiet->setSingleShot(true);
        FVerCheckQuiet->setInterval(versioncheck::QuietTimeoutMs);
        connect(FVerCheckQuiet, &QTimer::timeout, this, [this] { EndVersionCheck(); });
    }
    FVerCheckQuiet->start();
}

void Tfrm_UZ_main::cs_VerCheckRead(QObject *)
{
    if (FVerCheckState != vsConnected)
        return;
    // The reply may come in several pieces (a server often writes its headers
    // and its body apart): collect it all until the server closes.
    const QByteArray data = cs_VerCheck->readAll();
    if (FVerCheckReply.size() + data.size() > versioncheck::MaxReplySize) {
        EndVersionCheck(); // far too much for a version reply
        return;
    }
    FVerCheckReply += data;
    FVerCheckQuiet->start();
}

void Tfrm_UZ_main::cs_VerCheckDisconnect(QObject *Sender)
{
    if (FVerCheckState != vsConnected)
        return; // closed by the check itself
    cs_VerCheckRead(Sender);
    if (FVerCheckState != vsConnected)
        return;
    const QByteArray reply = std::exchange(FVerCheckReply, {});
    EndVersionCheck();
    // Asked from a fresh turn of the event loop rather than from inside the
    // socket's notification; the connection is closed by then.
    QMetaObject::invokeMethod(
        this, [this, reply] { errorreport::guard([&] { OfferNewVersion(reply); }); },
        Qt::QueuedConnection);
}

void Tfrm_UZ_main::cs_VerCheckError(QObject *)
{
    const QAbstractSocket::SocketError error = cs_VerCheck->error();
    if (FVerCheckState == vsConnected && error == QAbstractSocket::RemoteHostClosedError)
        return; // the end of the reply: cs_VerCheckDisconnect follows
    if (FVerCheckState == vsConnecting && versioncheck::isConnectError(error)) {
        if (VersionHostIndex == 0 && !VersionHosts.value(1).isEmpty()) {
            VersionHostIndex = 1;
            // Not from inside the socket's own error report.
            QMetaObject::invokeMethod(
                this, [this] { errorreport::guard([&] { OpenVersionHost(); }); },
                Qt::QueuedConnection);
            return;
        }
        VersionHostIndex = 0;
    }
    EndVersionCheck();
}

void Tfrm_UZ_main::EndVersionCheck()
{
    FVerCheckState = vsDone;
    FVerCheckReply.clear();
    if (FVerCheckQuiet)
        FVerCheckQuiet->stop();
    cs_VerCheck->abort();
}

void Tfrm_UZ_main::OfferNewVersion(const QByteArray &reply)
{
    const auto offer = versioncheck::offerIn(reply, Version);
    if (!offer)
        return;
    if (m_dispatching) {
        // A modal question here would sit on top of the run's wait for a free
        // slot, and no further file would start until it was answered: ask
        // once every file has been handed out.
        FVerCheckHeldReply = reply;
        return;
    }
    NewVersionBox box(versioncheck::offerText(offer->version, Version), this);
    if (execDialog(box) == QMessageBox::Yes && offer->webAddress)
        services().shell->open(offer->address);
}

void Tfrm_UZ_main::OfferHeldVersion()
{
    if (FVerCheckHeldReply.isEmpty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this] { errorreport::guard([&] { OfferNewVersion(std::exchange(FVerCheckHeldReply, {})); }); },
        Qt::QueuedConnection);
}
