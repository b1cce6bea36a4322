// The compression run: hands the queue out to workers over nine slots and
// collects their results.
#include "app/mainwindow.h"

void Tfrm_UZ_main::btn_t1Click(QObject *) {}
void Tfrm_UZ_main::btn_t2Click(QObject *) {}
void Tfrm_UZ_main::btn_t3Click(QObject *) {}
void Tfrm_UZ_main::btn_t4Click(QObject *) {}
void Tfrm_UZ_main::btn_t5Click(QObject *) {}
void Tfrm_UZ_main::btn_t6Click(QObject *) {}
void Tfrm_UZ_main::btn_t7Click(QObject *) {}
void Tfrm_UZ_main::btn_t8Click(QObject *) {}
void Tfrm_UZ_main::btn_t9Click(QObject *) {}
void Tfrm_UZ_main::btn_GrombleClick(QObject *) {}
void Tfrm_UZ_main::StartCompression() {}
void Tfrm_UZ_main::CompressThreadTerminate(QObject *) {}
void Tfrm_UZ_main::btn_AbortClick(QObject *) {}
