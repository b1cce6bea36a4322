// The compression run: hands the queue out to workers over nine slots and
// collects their results.
#include "app/applicationtitle.h"
#include "app/errorreport.h"
#include "app/gamedir.h"
#include "app/mainwindow.h"
#include "browser/drivecombobox.h"
#include "browser/fileexplorerlist.h"
#include "compress/compressthread.h"
#include "compress/queuemodel.h"
#include "compress/queueview.h"
#include "compress/runlogic.h"
#include "controls/hint.h"
#include "controls/speedbutton.h"
#include "controls/spinedit.h"
#include "platform/fileaccess.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPointer>

namespace {

const QString AppName = QStringLiteral("Gromble");

// Notices that the window was closed while the dispatch waits in it.
class CloseWatch : public QObject
{
public:
    explicit CloseWatch(QWidget *window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }
    ~CloseWatch() override
    {
        if (m_window)
            m_window->removeEventFilter(this);
    }
    // Closed and gone from the screen (a close that was refused doesn't count).
    bool closed() const { return m_closeSeen && (!m_window || !m_window->isVisible()); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            m_closeSeen = true;
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool m_closeSeen = false;
};

} // namespace

void Tfrm_UZ_main::btn_t1Click(QObject *) { cancelSlot(0); }
void Tfrm_UZ_main::btn_t2Click(QObject *) { cancelSlot(1); }
void Tfrm_UZ_main::btn_t3Click(QObject *) { cancelSlot(2); }
void Tfrm_UZ_main::btn_t4Click(QObject *) { cancelSlot(3); }
void Tfrm_UZ_main::btn_t5Click(QObject *) { cancelSlot(4); }
void Tfrm_UZ_main::btn_t6Click(QObject *) { cancelSlot(5); }
void Tfrm_UZ_main::btn_t7Click(QObject *) { cancelSlot(6); }
void Tfrm_UZ_main::btn_t8Click(QObject *) { cancelSlot(7); }
void Tfrm_UZ_main::btn_t9Click(QObject *) { cancelSlot(8); }

void Tfrm_UZ_main::cancelSlot(int slot)
{
    if (TCompressThread *worker = SlotThreads[slot])
        worker->cancel();
}

void Tfrm_UZ_main::btn_GrombleClick(QObject *)
{
    // A run whose dispatch still waits (it ended after "Abort all" a moment
    // ago) has the start button back already; it starts nothing yet.
    if (m_dispatching)
        return;
    btn_Gromble->hide();
    btn_Abort->show();
    StartCompression();
}

void Tfrm_UZ_main::StartCompression()
{
    if (m_dispatching)
        return;
    if (!platform::isFile(gamedir::uccPath(UTDir))) {
        const QString title = ApplicationTitle::instance().text();
        QMessageBox box(QMessageBox::Critical, title.isEmpty() ? AppName : title,
                        QStringLiteral("Cannot find the ucc.exe file. Please select the UT Base directory."),
                        QMessageBox::Ok, this);
        execDialog(box);
        btn_Gromble->show();
        btn_Abort->hide();
        return;
    }
    setRunCursor(true);
    AbortRequested = false;
    lockForRun(true);
    RunningCount = 0;
    FinishedCount = 0;
    m_runActive = true;
    setCaption(Caption);
    m_queue->clearResults();

    // The wait below serves the window's events; it may close the window or
    // even destroy it, and then nothing here may touch it again.
    const QPointer<Tfrm_UZ_main> self(this);
    const CloseWatch closeWatch(this);
    m_dispatching = true;
    const int rows = m_queue->rowCount();
    for (int i = 0; i < rows; ++i) {
        while (!runlogic::mayStartAnother(se_MaxThreads->intValue(), RunningCount)) {
            if (AbortRequested)
                break;
            // Sleeps until the next event: a completion, a click, a change of
            // the limit. The compressors need the processor, not this loop.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (!self)
                return;
            if (closeWatch.closed()) {
                // Closed during the run: hand out no more rows; the running
                // compressors finish on their own.
                m_dispatching = false;
                setRunCursor(false);
                return;
            }
        }
        if (AbortRequested)
            break;
        startWorker(i);
    }
    m_dispatching = false;
    OfferHeldVersion();
}

void Tfrm_UZ_main::startWorker(int row)
{
    std::array<bool, runlogic::SlotCount> busy{};
    for (int k = 0; k < runlogic::SlotCount; ++k)
        busy[k] = !SlotButtons[k]->isHidden();
    // The limit is at most nine and equals the busy slots: one is free.
    const int slot = runlogic::lowestFreeSlot(busy);
    const QString file = m_queue->caption(row);
    SlotButtons[slot]->show();
    hint::set(SlotButtons[slot], runlogic::fileNameOf(file) + QStringLiteral(" - click to cancel"));
    SlotFiles[slot] = file;
    // The slot's previous worker has had its completion; nothing reaches it now.
    TCompressThread::release(SlotThreads[slot]);
    SlotThreads[slot] = new TCompressThread(file, UTDir, [this](TCompressThread *worker) {
        errorreport::guard([&] { CompressThreadTerminate(worker); });
    });
    ++RunningCount;
}

void Tfrm_UZ_main::CompressThreadTerminate(QObject *Sender)
{
    --RunningCount;
    ++FinishedCount;
    const int rows = m_queue->rowCount();
    if (rows > 0) {
        const qint64 p = runlogic::roundedPercent(FinishedCount, rows);
        setCaption(Caption + QStringLiteral("  (%1% completed)").arg(p));
        ApplicationTitle::instance().setText(AppName + QStringLiteral(" - %1%").arg(p));
    }

    if (auto *worker = qobject_cast<TCompressThread *>(Sender)) {
        const QString &file = worker->FFileName;
        for (int k = 0; k < runlogic::SlotCount; ++k) {
            if (SlotFiles[k] == file)
                SlotButtons[k]->hide();
        }
        const int row = m_queue->findCaption(file);
        if (row >= 0) {
            const runlogic::RowResult result =
                runlogic::collectResult(worker->exitCode(), file, m_queue->text(row, QueueModel::Before));
            m_queue->setText(row, QueueModel::After, result.after);
            m_queue->setText(row, QueueModel::Ratio, result.ratio);
        }
    }

    if (RunningCount == 0 && (FinishedCount == rows || AbortRequested)) {
        setCaption(Caption + (AbortRequested ? QStringLiteral("  (aborted)") : QStringLiteral("  (done)")));
        ApplicationTitle::instance().setText(AppName);
        btn_Abort->hide();
        btn_Gromble->show();
        lockForRun(false);
        setRunCursor(false);
        m_runActive = false;
    }
}

void Tfrm_UZ_main::btn_AbortClick(QObject *)
{
    AbortRequested = true;
    for (int k = 0; k < runlogic::SlotCount; ++k) {
        if (!SlotButtons[k]->isHidden())
            cancelSlot(k);
    }
}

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
    if (busy == m_runCursor)
        return;
    m_runCursor = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

void Tfrm_UZ_main::windowGoing()
{
    // Running compressors are left to finish; their workers no longer
    // report here and delete themselves when they end.
    for (TCompressThread *&worker : SlotThreads) {
        TCompressThread::release(worker);
        worker = nullptr;
    }
    if (m_runActive) {
        ApplicationTitle::instance().setText(AppName);
        m_runActive = false;
    }
    setRunCursor(false);
}

Tfrm_UZ_main::RunTeardown::~RunTeardown()
{
    window->windowGoing();
}
