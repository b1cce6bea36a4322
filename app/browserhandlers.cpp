// The directory browser's handlers: listing a directory, moving through
// directories and drives, and handing picked files to the queue.
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "browser/browserentries.h"
#include "browser/browserpaths.h"
#include "browser/drivecombobox.h"
#include "browser/fileexplorerlist.h"
#include "compress/queuemodel.h"
#include "controls/speedbutton.h"
#include "platform/directorylist.h"
#include "platform/filename.h"

#include <QLabel>

void Tfrm_UZ_main::ListDirectory(const QString &directory)
{
    FCurrentDir = browserpath::listedDirectory(directory);
    // The compressors started later inherit this working directory; a
    // directory that can't be entered keeps the previous one.
    platform::setWorkingDirectory(FCurrentDir);
    lbl_CurrenDir->setText(platform::shownFileName(FCurrentDir));
    lbl_CurrenDir->adjustSize();
    // A directory that can't be read shows as empty; nothing is reported.
    const auto found = platform::enumerateDirectory(FCurrentDir);
    lv_FileExplorer->setEntries(found ? browserentries::listing(*found)
                                      : std::vector<browserentries::BrowserEntry>{});
}

void Tfrm_UZ_main::GoToParentDirectory()
{
    if (const std::optional<QString> parent = browserpath::parentDirectory(FCurrentDir))
        ListDirectory(*parent);
}

void Tfrm_UZ_main::EnterDirectory(const QString &caption)
{
    const QString entered = browserpath::enteredDirectory(FCurrentDir, caption);
    // No path names such a folder: the browser stays where it is.
    if (platform::hasUndecodedBytes(entered))
        throw GrombleError(QStringLiteral("The folder name is not valid UTF-8 and can't be opened:\n%1\n"
                                          "Rename the folder to use it.")
                               .arg(platform::shownFileName(entered)));
    ListDirectory(entered);
}

void Tfrm_UZ_main::lv_FileExplorerClick(QObject *)
{
    btn_AddFile->setEnabled(!lv_FileExplorer->selectedRows().empty());
}

void Tfrm_UZ_main::lv_FileExplorerDblClick(QObject *)
{
    const std::vector<int> selected = lv_FileExplorer->selectedRows();
    if (selected.empty())
        return;
    const browserentries::BrowserEntry target = lv_FileExplorer->entry(selected.front());
    if (!target.isFolder())
        AddFileToQueue(FCurrentDir + target.caption);
    else if (target.caption == QLatin1String("[..]"))
        GoToParentDirectory();
    else
        EnterDirectory(target.caption);
}

void Tfrm_UZ_main::lv_FileExplorerKeyDown(QObject *, int Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_F5)
        Refreshdirectory1Click(lv_FileExplorer);
    else if (Key == Qt::Key_Backspace)
        GoToParentDirectory();
}

void Tfrm_UZ_main::dcb_DriveChange(QObject *)
{
    ListDirectory(dcb_Drive->currentRoot());
}

void Tfrm_UZ_main::btn_AddFileClick(QObject *)
{
    if (lv_FileExplorer->count() == 0)
        return;
    // One bracket: the queue sorts the new rows into place once.
    QueueModel::Update update(*queue());
    for (int row : lv_FileExplorer->selectedRows()) {
        const browserentries::BrowserEntry &e = lv_FileExplorer->entry(row);
        if (!e.isFolder())
            AddFileToQueue(FCurrentDir + e.caption);
    }
}

void Tfrm_UZ_main::Refreshdirectory1Click(QObject *)
{
    ListDirectory(FCurrentDir);
}
