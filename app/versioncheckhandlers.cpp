// The update check's events, handed to VersionCheck; the question put to the
// user when it finds a newer version.
#include "app/mainwindow.h"
#include "platform/shellopen.h"
#include "update/newversionbox.h"
#include "update/versioncheck.h"

#include <QTcpSocket>

void Tfrm_UZ_main::tmr_VerCheckTimer(QObject *)
{
    m_versionCheck->timerFired();
}

void Tfrm_UZ_main::cs_VerCheckConnect(QObject *)
{
    m_versionCheck->socketConnected();
}

void Tfrm_UZ_main::cs_VerCheckRead(QObject *)
{
    m_versionCheck->socketReadyRead();
}

void Tfrm_UZ_main::cs_VerCheckDisconnect(QObject *)
{
    m_versionCheck->socketDisconnected();
}

void Tfrm_UZ_main::cs_VerCheckError(QObject *)
{
    m_versionCheck->socketError(cs_VerCheck->error());
}

// Asked whenever the answer comes, also during a run: the run goes on while
// the question is open, since nothing of it waits on this thread.
void Tfrm_UZ_main::offerNewVersion(const versioncheck::Offer &offer)
{
    NewVersionBox box(versioncheck::offerText(offer.version, Version), this);
    if (execDialog(box) == QMessageBox::Yes && offer.webAddress)
        services().shell->open(offer.address);
}
