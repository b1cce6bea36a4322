// Settings file and game directory: read when the window is first shown,
// written when it closes; the game directory chosen in a folder dialog.
#include "app/mainwindow.h"

void Tfrm_UZ_main::FormShow(QObject *) {}
void Tfrm_UZ_main::FormClose(QObject *) {}
void Tfrm_UZ_main::btn_UTdirClick(QObject *) {}
void Tfrm_UZ_main::dbd_UTDirSelChanged(QObject *, const QString &) {}
