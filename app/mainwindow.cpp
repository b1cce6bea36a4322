/*
 * Connects the main window's controls to its handlers and passes on the toolkit's own events: keys
 * in the two lists, drops, showing, closing and changes of window state. The constructor builds
 * the controls first, then connects them, then sets up the compression and decompression runs,
 * since each step uses what the one before made. Handlers are called inside an error guard, so an
 * exception from one becomes a report and the event loop goes on. Closing stops the runs before
 * the settings handler is called, and the caption and the application title are kept apart on
 * their way to the taskbar.
 */
#include "app/mainwindow.h"

#include "app/applicationtitle.h"
#include "app/browsedirectorydialog.h"
#include "app/credits.h"
#include "app/errorreport.h"
#include "browser/drivecombobox.h"
#include "browser/fileexplorerlist.h"
#include "compress/compressionrun.h"
#include "compress/compressthread.h"
#include "compress/queuemodel.h"
#include "compress/queueview.h"
#include "controls/clicklabel.h"
#include "controls/hint.h"
#include "controls/panel.h"
#include "controls/speedbutton.h"
#include "decompress/decompressionrun.h"
#include "platform/filename.h"
#include "platform/shellopen.h"
#include "update/versioncheck.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QWindow>

// CustomizeWindowHint drops the toolkit's default title bar, so just the buttons named here
// appear: the window can be minimised and closed, but has no maximise button.
Tfrm_UZ_main::Tfrm_UZ_main(Services services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                          | Qt::WindowCloseButtonHint)
    , m_services(std::move(services))
{
    setObjectName(QStringLiteral("frm_UZ_main"));
    createComponents();
    wireEvents();
    wireRun();
    // closeEvent() uses m_decompressionRun without a null check, so it has to exist before the
    // window can be shown.
    wireDecompression();
    // An exception leaving the constructor would mean no window at all; guarded, it is reported
    // and construction goes on.
    errorreport::guard([this] { FormCreate(this); });
    connect(&ApplicationTitle::instance(), &ApplicationTitle::changed, this,
            [this] { showApplicationTitle(); });
    // main() sets the title before it makes the window, so that change was signalled before the
    // connection above existed; this call catches up.
    showApplicationTitle();
}

// This body runs while the members and child controls still exist, so the socket and the run can
// be used here.
Tfrm_UZ_main::~Tfrm_UZ_main()
{
    // A socket still connected says so when it is destroyed with the other
    // children: by then this window is half gone and mustn't hear it.
    cs_VerCheck->disconnect(this);
    // Compressors still running are left to finish on their own.
    if (m_run->isActive())
        ApplicationTitle::instance().setText(QStringLiteral("Gromble"));
    // closeEvent() makes this call too, but a window can be destroyed without having been closed.
    setRunCursor(false);
}

void Tfrm_UZ_main::wireEvents()
{
    // Every handler runs under the general error report.
    const auto on = [this](auto *sender, auto signal, auto handler) {
        // The inner function takes no arguments, so a signal with any arguments fits and they are
        // dropped; the handler gets the sender instead. With this window as the context, the
        // connection ends when the window does.
        connect(sender, signal, this, [this, sender, handler] {
            errorreport::guard([&] { (this->*handler)(sender); });
        });
    };
    on(btn_Exit, &SpeedButton::clicked, &Tfrm_UZ_main::btn_ExitClick);
    on(Image1, &ClickLabel::clicked, &Tfrm_UZ_main::Image1Click);
    on(SpeedButton1, &SpeedButton::clicked, &Tfrm_UZ_main::SpeedButton1Click);
    on(Label1, &ClickLabel::doubleClicked, &Tfrm_UZ_main::Label1DblClick);
    on(Label5, &ClickLabel::clicked, &Tfrm_UZ_main::Label5Click);
    on(Label6, &ClickLabel::clicked, &Tfrm_UZ_main::Label6Click);
    // One handler serves all six labels: it finds what to open from the label that sent the click.
    for (ClickLabel *l : {Label13, Label14, Label15, Label16, Label17, Label18})
        on(l, &ClickLabel::clicked, &Tfrm_UZ_main::Label13Click);

    on(btn_UTdir, &SpeedButton::clicked, &Tfrm_UZ_main::btn_UTdirClick);
    // Connected by hand because the handler needs the path, which the helper above would drop.
    connect(dbd_UTDir, &BrowseDirectoryDialog::selectionChanged, this, [this](const QString &path) {
        errorreport::guard([&] { dbd_UTDirSelChanged(dbd_UTDir, path); });
    });

    on(btn_AddFile, &SpeedButton::clicked, &Tfrm_UZ_main::btn_AddFileClick);
    on(Addfiles1, &QAction::triggered, &Tfrm_UZ_main::btn_AddFileClick);
    on(Refreshdirectory1, &QAction::triggered, &Tfrm_UZ_main::Refreshdirectory1Click);
    on(lv_FileExplorer, &FileExplorerList::clicked, &Tfrm_UZ_main::lv_FileExplorerClick);
    on(lv_FileExplorer, &FileExplorerList::doubleClicked, &Tfrm_UZ_main::lv_FileExplorerDblClick);
    on(dcb_Drive, &DriveComboBox::driveChanged, &Tfrm_UZ_main::dcb_DriveChange);

    on(btn_RemoveFile, &SpeedButton::clicked, &Tfrm_UZ_main::btn_RemoveFileClick);
    on(Removefiles1, &QAction::triggered, &Tfrm_UZ_main::btn_RemoveFileClick);
    on(Removeallfiles1, &QAction::triggered, &Tfrm_UZ_main::Removeallfiles1Click);
    // The same guard for handlers that take no sender.
    const auto onAction = [this](QAction *action, void (Tfrm_UZ_main::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] {
            errorreport::guard([&] { (this->*handler)(); });
        });
    };
    onAction(m_retryFailedAction, &Tfrm_UZ_main::compressFailedAgain);
    onAction(m_chooseRedirectAction, &Tfrm_UZ_main::chooseRedirectFolder);
    onAction(m_clearRedirectAction, &Tfrm_UZ_main::clearRedirectFolder);
    onAction(m_decompressAction, &Tfrm_UZ_main::decompressFiles);
    connect(pm_Files, &QMenu::aboutToShow, this, &Tfrm_UZ_main::updateQueueMenu);
    connect(m_builtinCompressorAction, &QAction::toggled, this, &Tfrm_UZ_main::showCompressor);
    // The toggled signal comes only when the state changes, so the label's first text has to be
    // set here.
    showCompressor();
    // This connects to the selection model the view has now. Giving the view another model later
    // would replace it, and this connection would stay with the old one.
    on(lv_Files->selectionModel(), &QItemSelectionModel::selectionChanged,
       &Tfrm_UZ_main::lv_FilesChange);
    on(m_queue, &QueueModel::rowsRemoved, &Tfrm_UZ_main::lv_FilesChange);
    on(m_queue, &QueueModel::rowsInserted, &Tfrm_UZ_main::lv_FilesInsert);

    using Click = void (Tfrm_UZ_main::*)(QObject *);
    // The order matters: entry k is paired with SlotButtons[k], so index 0 joins btn_t1 to
    // btn_t1Click.
    const Click slotClicks[] = {&Tfrm_UZ_main::btn_t1Click, &Tfrm_UZ_main::btn_t2Click,
                                &Tfrm_UZ_main::btn_t3Click, &Tfrm_UZ_main::btn_t4Click,
                                &Tfrm_UZ_main::btn_t5Click, &Tfrm_UZ_main::btn_t6Click,
                                &Tfrm_UZ_main::btn_t7Click, &Tfrm_UZ_main::btn_t8Click,
                                &Tfrm_UZ_main::btn_t9Click};
    // With more slots than handlers the loop below would read past the end of the table; a
    // mismatch stops the build instead.
    static_assert(std::size(slotClicks) == runlogic::SlotCount);
    for (int k = 0; k < runlogic::SlotCount; ++k)
        on(SlotButtons[k], &SpeedButton::clicked, slotClicks[k]);
    on(btn_Gromble, &SpeedButton::clicked, &Tfrm_UZ_main::btn_GrombleClick);
    on(btn_Abort, &SpeedButton::clicked, &Tfrm_UZ_main::btn_AbortClick);

    on(tmr_VerCheck, &QTimer::timeout, &Tfrm_UZ_main::tmr_VerCheckTimer);
    on(cs_VerCheck, &QTcpSocket::connected, &Tfrm_UZ_main::cs_VerCheckConnect);
    on(cs_VerCheck, &QTcpSocket::readyRead, &Tfrm_UZ_main::cs_VerCheckRead);
    on(cs_VerCheck, &QTcpSocket::disconnected, &Tfrm_UZ_main::cs_VerCheckDisconnect);
    on(cs_VerCheck, &QTcpSocket::errorOccurred, &Tfrm_UZ_main::cs_VerCheckError);
    connect(m_versionCheck, &VersionCheck::offered, this, [this](const versioncheck::Offer &offer) {
        errorreport::guard([&] { offerNewVersion(offer); });
    });

    // Keys and context menus of the two lists.
    lv_FileExplorer->installEventFilter(this);
    lv_Files->installEventFilter(this);
    lv_FileExplorer->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lv_FileExplorer, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // For a scrolling list the position is relative to the viewport, not to the whole widget,
        // so it is mapped from there; otherwise the menu would be off by the frame and any header.
        pm_FileExplorer->popup(lv_FileExplorer->viewport()->mapToGlobal(pos));
    });
    lv_Files->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lv_Files, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        pm_Files->popup(lv_Files->viewport()->mapToGlobal(pos));
    });
}

bool Tfrm_UZ_main::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == lv_Files) {
            errorreport::guard([&] { lv_FilesKeyDown(lv_Files, key->key(), key->modifiers()); });
            // Delete ends here, even when the handler threw, so the list doesn't handle it as
            // well. Other keys go on to the list after the handler has seen them, which keeps its
            // own navigation working.
            if (key->key() == Qt::Key_Delete)
                return true;
        } else if (watched == lv_FileExplorer) {
            errorreport::guard(
                [&] { lv_FileExplorerKeyDown(lv_FileExplorer, key->key(), key->modifiers()); });
            // These are the two keys lv_FileExplorerKeyDown() acts on; a key added there belongs
            // here too if the list mustn't see it.
            if (key->key() == Qt::Key_F5 || key->key() == Qt::Key_Backspace)
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int Tfrm_UZ_main::execDialog(QDialog &dialog)
{
    // Message texts carry file and folder names: "<b>Maps</b>" is a name, not markup.
    if (auto *box = qobject_cast<QMessageBox *>(&dialog))
        box->setTextFormat(Qt::PlainText);
    // A replacement given in the services takes the dialog over. Otherwise exec() runs an event
    // loop of its own, so other handlers can run before this returns.
    return m_services.execDialog ? m_services.execDialog(dialog) : dialog.exec();
}

void Tfrm_UZ_main::setCaption(const QString &caption)
{
    setWindowTitle(caption);
    // On Windows setWindowTitle() has just put the caption on the taskbar entry, even if the
    // window is minimised; this puts the application title back.
    showApplicationTitle();
}

// On Windows the title goes to the native window alone, so windowTitle() still holds the caption
// for when the window is restored. An empty title leaves the caption in place, and before the
// native window exists nothing is done; showEvent() calls again for that.
void Tfrm_UZ_main::showApplicationTitle()
{
    const QString title = ApplicationTitle::instance().text();
#ifdef Q_OS_WIN
    // Windows names the taskbar entry after the caption: show the title
    // there while the window is minimised, the caption otherwise.
    if (QWindow *w = windowHandle())
        w->setTitle(isMinimized() && !title.isEmpty() ? title : windowTitle());
#else
    // X11 names the taskbar entry after the window's icon name.
    setWindowIconText(title);
#endif
}

void Tfrm_UZ_main::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        showApplicationTitle();
}

void Tfrm_UZ_main::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events can come again, for example after hiding, but FormShow() must run once only.
    if (m_shown)
        return;
    // Set before FormShow(), so that neither an exception in it nor a second show event while it
    // runs starts it again.
    m_shown = true;
    showApplicationTitle();
    errorreport::guard([this] { FormShow(this); });
}

void Tfrm_UZ_main::closeEvent(QCloseEvent *event)
{
    // Closed during a run: no further file starts, not even while a message
    // of the settings is open; the game's compressors under way finish on
    // their own. Gromble's own stops with the program: it is cancelled, and
    // what it began is removed, before the program goes.
    const bool ownCompressorRunning = m_run->isActive() && &m_run->workerFactory() == m_builtinCompressorFactory.get();
    // Whether the built-in compressor is running was settled above, before this call can change
    // the run's state.
    m_run->stopHandingOut();
    if (ownCompressorRunning)
        m_builtinCompressorFactory->abandonAll();
    // A decompression under way stops at once, without its message.
    // The window's end waits for its thread.
    m_decompressionRun->abort();
    setRunCursor(false);
    // An error here is reported, but the window still closes, as the event is accepted whatever
    // happens.
    errorreport::guard([this] { FormClose(this); });
    event->accept();
}

void Tfrm_UZ_main::dragEnterEvent(QDragEnterEvent *event)
{
    // Without this acceptance no drop event follows. Remote addresses pass here as well and are
    // sorted out on the drop.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void Tfrm_UZ_main::dropEvent(QDropEvent *event)
{
    QStringList names;
    for (const QUrl &url : event->mimeData()->urls()) {
        // Of a local file and a web link dropped together, only the file is kept; with links alone
        // the list stays empty.
        if (url.isLocalFile())
            names.append(platform::localFileOf(url));
    }
    event->acceptProposedAction();
    // WMDropFiles() runs at once, within this call, so capturing the local list by reference is
    // sound; only the report of an error waits.
    errorreport::guardLater(this, [&] { WMDropFiles(names); });
}

// --- window handlers ---

void Tfrm_UZ_main::FormCreate(QObject *)
{
    // Without this the window gets no drag or drop events.
    setAcceptDrops(true);
    // SlotButtons was filled as the buttons were made.
    lbl_Version->setText(QStringLiteral("version %1").arg(Version));
}

void Tfrm_UZ_main::btn_ExitClick(QObject *)
{
    // This goes through closeEvent(), as the title bar's close button does, so the runs are
    // stopped there.
    close();
}

void Tfrm_UZ_main::Image1Click(QObject *)
{
    // isHidden() tells the panel's own state, whereas isVisible() would also be false whenever the
    // window itself isn't shown.
    pnl_About->setVisible(pnl_About->isHidden());
}

void Tfrm_UZ_main::SpeedButton1Click(QObject *)
{
    pnl_About->hide();
}

void Tfrm_UZ_main::Label1DblClick(QObject *)
{
    // The subject constant starts with its own question mark, so the parts join without a
    // separator.
    m_services.shell->open(QStringLiteral("mailto:") + credits::AuthorMail + credits::MailSubject);
}

void Tfrm_UZ_main::Label5Click(QObject *)
{
    m_services.shell->open(QStringLiteral("mailto:") + credits::AuthorMail + credits::MailSubject);
}

void Tfrm_UZ_main::Label6Click(QObject *)
{
    m_services.shell->open(QStringLiteral("mailto:") + credits::CoAuthorMail + credits::MailSubject);
}

void Tfrm_UZ_main::showCompressor()
{
    m_compressorLabel->setText(m_builtinCompressorAction->isChecked() ? QStringLiteral("compressor:\nGromble's own")
                                                                      : QStringLiteral("compressor:\nthe game's"));
}

void Tfrm_UZ_main::Label13Click(QObject *Sender)
{
    // The label's hint is itself what gets opened, so changing the hint's text changes the link.
    if (auto *w = qobject_cast<QWidget *>(Sender))
        m_services.shell->open(hint::get(w));
}
