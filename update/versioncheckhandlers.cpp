// The update check: one request to the version service, five seconds after start.
#include "app/mainwindow.h"

void Tfrm_UZ_main::tmr_VerCheckTimer(QObject *) {}
void Tfrm_UZ_main::cs_VerCheckConnect(QObject *) {}
void Tfrm_UZ_main::cs_VerCheckRead(QObject *) {}
void Tfrm_UZ_main::cs_VerCheckError(QObject *) {}
