// The compression queue's handlers: adding files (from the browser, from
// drops and from the command line), removing them, and the buttons that
// follow the queue.
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "compress/queuemodel.h"
#include "compress/queueview.h"
#include "controls/speedbutton.h"
#include "platform/fileaccess.h"
#include "platform/filename.h"

#include <QFileInfo>

namespace {

// No path names such a file: opening it would look for another one.
GrombleError undecodedName(const QString &name)
{
    return GrombleError(
        QStringLiteral("The file name is not valid UTF-8 and can't be used:\n%1\nRename the file to use it.")
            .arg(platform::shownFileName(name)));
}

} // namespace

void Tfrm_UZ_main::AddFileToQueue(const QString &FileName)
{
    if (m_queue->contains(FileName))
        return;
    if (platform::hasUndecodedBytes(FileName))
        throw undecodedName(FileName);
    // Never waits: a FIFO, a socket or a device is named, not opened. A
    // folder dropped among files needs no explaining.
    QString whatItIs;
    const std::optional<qint64> size = platform::measureFile(FileName, &whatItIs);
    if (!size && !whatItIs.isEmpty() && whatItIs != QLatin1String("a folder"))
        throw GrombleError(QStringLiteral("Cannot open file %1\nIt is %2, not a file.").arg(FileName, whatItIs));
    if (!size)
        throw GrombleError(QStringLiteral("Cannot open file %1").arg(FileName));
    // A file queued already by another path (a link to it or to a folder on
    // the way, a hard link) is left out as a path queued twice is: two
    // compressors at once on one file would fight over its .uz.
    std::optional<QueueModel::FileIdentity> identity;
    if (const std::optional<platform::FileStamp> stamp = platform::stampFile(FileName); stamp && stamp->hasIdentity())
        identity = QueueModel::FileIdentity{stamp->volume, stamp->file};
    QueueModel::Update update(*m_queue);
    m_queue->add(FileName, *size, identity);
}

void Tfrm_UZ_main::WMDropFiles(const QStringList &names)
{
    if (!lv_Files->isEnabled())
        return;
    // One bracket around the whole drop: the rows are sorted into place once,
    // also when an add fails and ends the drop.
    QueueModel::Update update(*m_queue);
    for (const QString &name : names)
        AddFileToQueue(name);
}

void Tfrm_UZ_main::openFiles(const QStringList &names)
{
    QStringList packages;
    QStringList uzFiles;
    for (const QString &name : names) {
        if (!name.endsWith(QLatin1String(".uz"), Qt::CaseInsensitive) || QFileInfo(name).isDir())
            packages.append(name);
        else if (platform::hasUndecodedBytes(name))
            errorreport::guard([&] { throw undecodedName(name); });
        else
            uzFiles.append(name);
    }
    // A package that can't be queued is said, and the .uz files are still offered.
    if (!packages.isEmpty())
        errorreport::guard([&] { WMDropFiles(packages); });
    decompressUzFiles(uzFiles);
}

void Tfrm_UZ_main::btn_RemoveFileClick(QObject *)
{
    if (m_queue->rowCount() > 0) {
        m_queue->removeRowsAt(lv_Files->selectedRowNumbers());
        btn_Gromble->setEnabled(m_queue->rowCount() > 0);
    }
    // The totals were of files no longer there.
    if (m_queue->rowCount() == 0)
        lv_Files->setFooter({});
}

void Tfrm_UZ_main::Removeallfiles1Click(QObject *)
{
    lv_Files->selectAll();
    btn_RemoveFileClick(Removeallfiles1);
}

void Tfrm_UZ_main::lv_FilesKeyDown(QObject *, int Key, Qt::KeyboardModifiers)
{
    if (Key == Qt::Key_Delete)
        btn_RemoveFileClick(lv_Files);
}

void Tfrm_UZ_main::lv_FilesChange(QObject *)
{
    btn_RemoveFile->setEnabled(lv_Files->selectionModel()->hasSelection());
    btn_Gromble->setEnabled(m_queue->rowCount() > 0);
}

void Tfrm_UZ_main::lv_FilesInsert(QObject *)
{
    if (m_queue->rowCount() > 0)
        btn_Gromble->setEnabled(true);
}
