// The compression run as the window shows it: the start and abort buttons,
// the slot buttons, the caption, the application title, the busy cursor and
// the lock of the controls that could change the queue, the browser or the
// game directory; the queue menu's retry and run options. The run itself is
// CompressionRun.
#include "app/applicationtitle.h"
#include "app/mainwindow.h"
#include "browser/drivecombobox.h"
#include "browser/fileexplorerlist.h"
#include "compress/compressionrun.h"
#include "compress/compressthread.h"
#include "compress/queuemodel.h"
#include "compress/queueview.h"
#include "compress/runlogic.h"
#include "controls/hint.h"
#include "controls/speedbutton.h"
#include "controls/spinedit.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
const QString AppName = QStringLiteral("Gromble");
} // namespace

// Needs the widgets and the queue from createComponents(). The factories are made first because
// the run is given one by reference. From here on the window follows the run through its signals,
// and the handlers below just start, cancel or abort it.
void Tfrm_UZ_main::wireRun()
{
    m_gameCompressorFactory = std::make_unique<CompressThreadFactory>();
    m_builtinCompressorFactory = std::make_unique<BuiltinCompressorFactory>();
    m_run = std::make_unique<CompressionRun>(*m_queue, *m_gameCompressorFactory,
                                             [this] { return se_MaxThreads->intValue(); });
    CompressionRun *run = m_run.get();
    // Undoes what the last run left in the caption, such as "(done)", and locks the controls. The
    // runEnded handler below is its counterpart, and what is locked or set here has to be released
    // there.
    connect(run, &CompressionRun::runStarted, this, [this] {
        setRunCursor(true);
        lockForRun(true);
        setCaption(Caption);
        // Until the totals come, what of the settings file it can't go by.
        lv_Files->setFooter(m_runSettingsNotes.join(QStringLiteral("; ")));
    });
    connect(run, &CompressionRun::slotTaken, this, [this](int slot, const QString &file) {
        // slot counts from 0, so slot 0 shows btn_t1. The hint names the file now in the slot,
        // replacing that of the file before it.
        SlotButtons[slot]->show();
        hint::set(SlotButtons[slot], runlogic::fileNameOf(file) + QStringLiteral(" - click to cancel"));
    });
    connect(run, &CompressionRun::slotFreed, this, [this](int slot) { SlotButtons[slot]->hide(); });
    connect(run, &CompressionRun::progressed, this, [this](qint64 percent) {
        // arg() applies to the literal alone, before the joining, so a percent sign in Caption
        // would be left as it is. 42 gives "  (42% completed)" after the caption and "Gromble -
        // 42%" as the application title.
        setCaption(Caption + QStringLiteral("  (%1% completed)").arg(percent));
        ApplicationTitle::instance().setText(AppName + QStringLiteral(" - %1%").arg(percent));
    });
    // Runs for finished and aborted runs alike, and is where the Gromble button comes back after a
    // run that did start.
    connect(run, &CompressionRun::runEnded, this, [this](bool aborted) {
        setCaption(Caption + (aborted ? QStringLiteral("  (aborted)") : QStringLiteral("  (done)")));
        ApplicationTitle::instance().setText(AppName);
        btn_Abort->hide();
        btn_Gromble->show();
        lockForRun(false);
        setRunCursor(false);
        QString footer = runlogic::shortSummaryText(m_run->summary());
        // Notes about the settings file follow the totals in brackets, joined by semicolons;
        // without notes the brackets are left out too.
        if (!m_runSettingsNotes.isEmpty())
            footer += QStringLiteral("  (") + m_runSettingsNotes.join(QStringLiteral("; ")) + QLatin1Char(')');
        lv_Files->setFooter(footer);
    });
    // A raised limit lets more rows start at once.
    connect(se_MaxThreads, &SpinEdit::valueChanged, run, &CompressionRun::dispatch);
}

// Button n cancels slot n - 1, the same pairing as in SlotButtons, through to btn_t9 and slot 8.
void Tfrm_UZ_main::btn_t1Click(QObject *) { m_run->cancelSlot(0); }
void Tfrm_UZ_main::btn_t2Click(QObject *) { m_run->cancelSlot(1); }
void Tfrm_UZ_main::btn_t3Click(QObject *) { m_run->cancelSlot(2); }
void Tfrm_UZ_main::btn_t4Click(QObject *) { m_run->cancelSlot(3); }
void Tfrm_UZ_main::btn_t5Click(QObject *) { m_run->cancelSlot(4); }
void Tfrm_UZ_main::btn_t6Click(QObject *) { m_run->cancelSlot(5); }
void Tfrm_UZ_main::btn_t7Click(QObject *) { m_run->cancelSlot(6); }
void Tfrm_UZ_main::btn_t8Click(QObject *) { m_run->cancelSlot(7); }
void Tfrm_UZ_main::btn_t9Click(QObject *) { m_run->cancelSlot(8); }

// The buttons are swapped before the run starts, so that a run ending at once can swap them back
// through runEnded. startRun() swaps them back itself when no run came about.
void Tfrm_UZ_main::btn_GrombleClick(QObject *)
{
    btn_Gromble->hide();
    btn_Abort->show();
    StartCompression();
}

void Tfrm_UZ_main::StartCompression()
{
    startRun(false);
}

// Checks before touching the buttons: without a failed row, or with a run under way, the window
// stays as it was.
void Tfrm_UZ_main::compressFailedAgain()
{
    if (m_run->isActive() || m_queue->failedRows().empty())
        return;
    btn_Gromble->hide();
    btn_Abort->show();
    startRun(true);
}

// Expects the Abort button to be showing already. Options, notes and factory are set before the
// start because the run and its runStarted handler use them. With NothingToDo or a missing
// compressor, this method restores the buttons; otherwise that is left to runEnded.
void Tfrm_UZ_main::startRun(bool failedOnly)
{
    CompressionOptions options;
    options.skipUpToDate = m_skipUpToDateAction->isChecked();
    options.redirectDir = m_redirectDir;
    options.signature = m_signature;
    options.signatureAsked = m_signatureAsked;
    m_run->setOptions(options);
    // Kept in a member because the footer is written later, by the runStarted and runEnded
    // handlers.
    m_runSettingsNotes = runSettingsNotes();
    m_run->setWorkerFactory(m_builtinCompressorAction->isChecked() ? *m_builtinCompressorFactory
                                                                 : *m_gameCompressorFactory);
    QString why;
    const CompressionRun::StartResult started =
        failedOnly ? m_run->startFailed(UTDir, &why) : m_run->start(UTDir, &why);
    if (started == CompressionRun::StartResult::NothingToDo) {
        btn_Gromble->show();
        btn_Abort->hide();
        return;
    }
    // Any result left here but a missing compressor needs nothing more from this method.
    if (started != CompressionRun::StartResult::CompressorMissing)
        return;
    const QString title = ApplicationTitle::instance().text();
    QMessageBox box(QMessageBox::Critical, title.isEmpty() ? AppName : title,
                    QStringLiteral("Cannot find the ucc.exe file. Please select the UT Base directory.\n")
                        + why,
                    QMessageBox::Ok, this);
    // Gromble's own needs no game: chosen here, it is kept as the menu item keeps it.
    QPushButton *useOwn = m_builtinCompressorAction->isChecked()
                              ? nullptr
                              : box.addButton(QStringLiteral("Use Gromble's own compressor"), QMessageBox::YesRole);
    // Enter therefore just closes the message; changing the compressor takes a deliberate click.
    box.setDefaultButton(QMessageBox::Ok);
    execDialog(box);
    if (useOwn && box.clickedButton() == useOwn) {
        m_builtinCompressorAction->setChecked(true);
        // Starts over with the same choice of rows. This cannot go round again: with the item now
        // checked, useOwn would be null and the extra button not offered.
        startRun(failedOnly);
        return;
    }
    btn_Gromble->show();
    btn_Abort->hide();
}

// The buttons, the lock and the cursor are not touched here; they change when the run reports its
// end.
void Tfrm_UZ_main::btn_AbortClick(QObject *)
{
    m_run->abortAll();
}

// Cancelling keeps the folder chosen before. A new one is read by startRun(), so a run under way
// keeps the options it was given.
void Tfrm_UZ_main::chooseRedirectFolder()
{
    QFileDialog dialog(this, QStringLiteral("Choose the redirect folder"), m_redirectDir);
    dialog.setObjectName(QStringLiteral("redirectDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_redirectDir = QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

void Tfrm_UZ_main::clearRedirectFolder()
{
    m_redirectDir.clear();
}

// Brings the menu in line with the run, the queue and the redirect folder. Nothing here watches
// them, so it has to be called again after they change for the menu to be right.
void Tfrm_UZ_main::updateQueueMenu()
{
    m_retryFailedAction->setEnabled(!m_run->isActive() && !m_queue->failedRows().empty());
    m_chooseRedirectAction->setText(m_redirectDir.isEmpty()
                                        ? QStringLiteral("Choose redirect folder...")
                                        : QStringLiteral("Redirect folder: %1...").arg(m_redirectDir));
    m_clearRedirectAction->setEnabled(!m_redirectDir.isEmpty());
}

// The spin edit is left out because a changed limit takes effect during the run, and the abort and
// slot buttons because they are needed then. Disabling lv_Files also turns away dropped files, as
// WMDropFiles() checks for it.
void Tfrm_UZ_main::lockForRun(bool locked)
{
    for (QWidget *w : {static_cast<QWidget *>(lv_FileExplorer), static_cast<QWidget *>(lv_Files),
                       static_cast<QWidget *>(btn_AddFile), static_cast<QWidget *>(btn_RemoveFile),
                       static_cast<QWidget *>(btn_UTdir), static_cast<QWidget *>(btn_Exit),
                       static_cast<QWidget *>(dcb_Drive)})
        w->setEnabled(!locked);
}

void Tfrm_UZ_main::setRunCursor(bool busy)
{
    // Qt keeps override cursors on a stack, so each one set needs exactly one restore. Without
    // this check a repeated call would leave the busy cursor behind or remove one set elsewhere.
    if (busy == m_runCursor)
        return;
    m_runCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}
