// The directory browser's handlers: listing a directory, moving through
// directories and drives, and handing picked files to the queue.
#include "app/mainwindow.h"

void Tfrm_UZ_main::ListDirectory(const QString &directory)
{
    FCurrentDir = directory;
}
void Tfrm_UZ_main::GoToParentDirectory() {}
void Tfrm_UZ_main::EnterDirectory(const QString &) {}
void Tfrm_UZ_main::lv_FileExplorerClick(QObject *) {}
void Tfrm_UZ_main::lv_FileExplorerDblClick(QObject *) {}
void Tfrm_UZ_main::lv_FileExplorerKeyDown(QObject *, int, Qt::KeyboardModifiers) {}
void Tfrm_UZ_main::dcb_DriveChange(QObject *) {}
void Tfrm_UZ_main::btn_AddFileClick(QObject *) {}
void Tfrm_UZ_main::Refreshdirectory1Click(QObject *) {}
