#pragma once

#include "app/services.h"
#include "compress/runlogic.h"
#include "uz/uzcodec.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTcpSocket;
class QTimer;

class BrowseDirectoryDialog;
class ClickLabel;
class CompressionRun;
class DecompressionRun;
class DriveComboBox;
class FileExplorerList;
class ImageList;
class Panel;
class QueueModel;
class QueueView;
class Shape;
class SpeedButton;
class SpinEdit;
class TBorderBevel;
class TGradBack;
class VersionCheck;
class WorkerFactory;
namespace versioncheck {
struct Offer;
}

// The program's one window: a banner on the left, the directory browser above
// the compression queue in the middle, the control column on the right.
// Every control is a member named as in the layout (its objectName is the
// same); every event handler is a member that takes the control that raised
// the event first. The handlers stay thin and hand the work to the plain
// classes of their subsystem.
class Tfrm_UZ_main : public QWidget
{
    Q_OBJECT

public:
    explicit Tfrm_UZ_main(Services services = Services::standard(), QWidget *parent = nullptr);
    ~Tfrm_UZ_main() override;

    static constexpr int Version = 102;
    static inline const QString Caption = QStringLiteral("-=] Gromble [=-");

    // --- components, in layout order ---
    Panel *pnl_Filez = nullptr;
    FileExplorerList *lv_FileExplorer = nullptr;
    QueueView *lv_Files = nullptr;
    Panel *pnl_Ctrls = nullptr;
    SpeedButton *btn_AddFile = nullptr;
    SpeedButton *btn_RemoveFile = nullptr;
    SpeedButton *btn_Gromble = nullptr;
    TBorderBevel *bvl_1 = nullptr;
    TGradBack *GradBack1 = nullptr;
    Panel *pnl_Banner = nullptr;
    TGradBack *GradBack2 = nullptr;
    SpeedButton *btn_Exit = nullptr;
    TBorderBevel *Bevel1 = nullptr;
    SpinEdit *se_MaxThreads = nullptr;
    TBorderBevel *Bevel2 = nullptr;
    QLabel *lbl_MaxThreads = nullptr;
    ClickLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    TBorderBevel *Bevel3 = nullptr;
    SpeedButton *btn_UTdir = nullptr;
    TGradBack *gb_CurrentDirectory = nullptr;
    QLabel *lbl_CurrenDir = nullptr;
    ImageList *il_FileIcons = nullptr;
    DriveComboBox *dcb_Drive = nullptr;
    BrowseDirectoryDialog *dbd_UTDir = nullptr;
    TBorderBevel *Bevel4 = nullptr;
    SpeedButton *btn_t1 = nullptr;
    SpeedButton *btn_t2 = nullptr;
    SpeedButton *btn_t3 = nullptr;
    SpeedButton *btn_t4 = nullptr;
    SpeedButton *btn_t5 = nullptr;
    SpeedButton *btn_t6 = nullptr;
    SpeedButton *btn_t7 = nullptr;
    SpeedButton *btn_t8 = nullptr;
    SpeedButton *btn_t9 = nullptr;
    ClickLabel *Image1 = nullptr;
    QMenu *pm_FileExplorer = nullptr;
    QMenu *pm_Files = nullptr;
    QAction *Refreshdirectory1 = nullptr;
    QAction *Addfiles1 = nullptr;
    QAction *Removefiles1 = nullptr;
    QAction *Removeallfiles1 = nullptr;
    QLabel *lbl_Version = nullptr;
    TBorderBevel *Bevel5 = nullptr;
    QLabel *Image2 = nullptr;
    QTcpSocket *cs_VerCheck = nullptr;
    QTimer *tmr_VerCheck = nullptr;
    SpeedButton *btn_Abort = nullptr;
    TBorderBevel *Bevel6 = nullptr;
    Panel *pnl_About = nullptr;
    TGradBack *GradBack3 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
    ClickLabel *Label5 = nullptr;
    ClickLabel *Label6 = nullptr;
    TBorderBevel *BorderBevel1 = nullptr;
    TBorderBevel *Bevel7 = nullptr;
    QLabel *Label7 = nullptr;
    QLabel *Label8 = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Label10 = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *Label12 = nullptr;
    ClickLabel *Label13 = nullptr;
    ClickLabel *Label14 = nullptr;
    ClickLabel *Label15 = nullptr;
    ClickLabel *Label16 = nullptr;
    ClickLabel *Label17 = nullptr;
    ClickLabel *Label18 = nullptr;
    SpeedButton *SpeedButton1 = nullptr;
    Shape *Shape1 = nullptr;

    // The game's base directory: empty, or a directory path ending with a separator.
    const QString &utDir() const { return UTDir; }
    void setUTDir(const QString &dir) { UTDir = dir; }
    // The directory the browser shows.
    const QString &currentDir() const { return FCurrentDir; }

    // The slot buttons btn_t1 to btn_t9, in this order.
    const std::array<SpeedButton *, runlogic::SlotCount> &slotButtons() const { return SlotButtons; }

    QueueModel *queue() const { return m_queue; }
    CompressionRun &run() const { return *m_run; }
    DecompressionRun &decompressionRun() const { return *m_decompressionRun; }
    VersionCheck &versionCheck() const { return *m_versionCheck; }
    const Services &services() const { return m_services; }

    // The window caption (the compression run writes its progress here).
    void setCaption(const QString &caption);

    // --- window (start-up, about panel, links) ---
    void FormCreate(QObject *Sender);
    void btn_ExitClick(QObject *Sender);
    void Image1Click(QObject *Sender);
    void SpeedButton1Click(QObject *Sender);
    void Label1DblClick(QObject *Sender);
    void Label5Click(QObject *Sender);
    void Label6Click(QObject *Sender);
    void Label13Click(QObject *Sender);

    // --- settings and game directory ---
    void FormShow(QObject *Sender);
    void FormClose(QObject *Sender);
    void btn_UTdirClick(QObject *Sender);
    void dbd_UTDirSelChanged(QObject *Sender, const QString &NewSel);

    // --- directory browser ---
    void ListDirectory(const QString &directory);
    void GoToParentDirectory();
    void EnterDirectory(const QString &caption);
    void lv_FileExplorerClick(QObject *Sender);
    void lv_FileExplorerDblClick(QObject *Sender);
    void lv_FileExplorerKeyDown(QObject *Sender, int Key, Qt::KeyboardModifiers Shift);
    void dcb_DriveChange(QObject *Sender);
    void btn_AddFileClick(QObject *Sender);
    void Refreshdirectory1Click(QObject *Sender);

    // --- compression queue ---
    // Throws GrombleError when the file can't be opened.
    void AddFileToQueue(const QString &FileName);
    // Files dropped on the window, in drop order.
    void WMDropFiles(const QStringList &names);
    // Files given to the program (its command line, the system's "Open
    // with"), full paths: the .uz files among them offered for
    // decompression, the others queued as a drop queues them.
    void openFiles(const QStringList &names);
    void btn_RemoveFileClick(QObject *Sender);
    void Removeallfiles1Click(QObject *Sender);
    void lv_FilesKeyDown(QObject *Sender, int Key, Qt::KeyboardModifiers Shift);
    void lv_FilesChange(QObject *Sender);
    void lv_FilesInsert(QObject *Sender);

    // --- compression run ---
    void btn_t1Click(QObject *Sender);
    void btn_t2Click(QObject *Sender);
    void btn_t3Click(QObject *Sender);
    void btn_t4Click(QObject *Sender);
    void btn_t5Click(QObject *Sender);
    void btn_t6Click(QObject *Sender);
    void btn_t7Click(QObject *Sender);
    void btn_t8Click(QObject *Sender);
    void btn_t9Click(QObject *Sender);
    void btn_GrombleClick(QObject *Sender);
    void StartCompression();
    void btn_AbortClick(QObject *Sender);
    // The queue menu's run options and its retry.
    void compressFailedAgain();
    void chooseRedirectFolder();
    void clearRedirectFolder();

    // --- decompression ---
    // The queue menu's "Decompress .uz files...": .uz files and a folder
    // chosen, their packages written there off the user-interface thread,
    // one message at the end. The queue is left as it is.
    void decompressFiles();

    // --- update check ---
    void tmr_VerCheckTimer(QObject *Sender);
    void cs_VerCheckConnect(QObject *Sender);
    void cs_VerCheckRead(QObject *Sender);
    // The server closed the connection: the reply is complete.
    void cs_VerCheckDisconnect(QObject *Sender);
    // The kind of error is cs_VerCheck->error().
    void cs_VerCheckError(QObject *Sender);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createComponents();
    void wireEvents();
    void wireRun();
    void wireDecompression();
    void showApplicationTitle();
    int execDialog(QDialog &dialog);

    Services m_services;
    QueueModel *m_queue = nullptr;
    bool m_shown = false;
    std::array<SpeedButton *, runlogic::SlotCount> SlotButtons{};

    // --- settings and game directory ---
    QString settingsFile() const;
    QString UTDir;

    // --- directory browser ---
    QString FCurrentDir;

    // --- compression run ---
    void setRunCursor(bool busy);
    void lockForRun(bool locked);
    // Starts the run over every row, or over those that failed last time.
    void startRun(bool failedOnly);
    // The queue menu's items as the queue and the settings stand.
    void updateQueueMenu();
    // The compressor label as the queue's menu item stands.
    void showCompressor();
    QLabel *m_compressorLabel = nullptr;
    bool m_runCursor = false; // the run's busy cursor is set
    QAction *m_skipUpToDateAction = nullptr;
    QAction *m_chooseRedirectAction = nullptr;
    QAction *m_clearRedirectAction = nullptr;
    QAction *m_retryFailedAction = nullptr;
    QAction *m_builtinCompressorAction = nullptr;
    QString m_redirectDir;
    // The options as the settings file had them, to write back only a change.
    bool m_skipUpToDateRead = false;
    QString m_redirectDirRead;
    bool m_builtinCompressorRead = false;
    // The .uz files' signature, as the settings file asks (NewFormat=1 for
    // 5678), and whether it asks for one at all; never written.
    uz::Signature m_signature = uz::Signature::S1234;
    bool m_signatureAsked = false;
    // What the run can't go by in the settings file, as read: why it wasn't
    // read, and the values of Compressor, SkipUpToDate and NewFormat their
    // reading doesn't know (settings::FileValues::unknownValue()).
    QString m_settingsProblem;
    QString m_unknownCompressor;
    QString m_unknownSkipUpToDate;
    QString m_unknownNewFormat;
    // Those that the run started last goes by, for its footer: a choice made
    // in the menu since the file was read replaces the file's value.
    QStringList m_runSettingsNotes;
    QStringList runSettingsNotes() const;
    // Declared in this order so that the run goes first: it gives its
    // workers back to the factory they came from.
    std::unique_ptr<WorkerFactory> m_gameCompressorFactory;
    std::unique_ptr<WorkerFactory> m_builtinCompressorFactory;
    std::unique_ptr<CompressionRun> m_run;

    // --- decompression ---
    // Asks where the packages of `uzFiles` go, and starts the batch.
    void decompressUzFiles(const QStringList &uzFiles);
    void reportDecompression();
    // The footer before the batch, and as the batch last set it.
    QString m_footerBeforeDecompression;
    QString m_decompressionFooter;
    QAction *m_decompressAction = nullptr;
    QString m_decompressFolder; // where the batch writes, native separators
    // Declared last, so it goes first: its destructor stops the batch and
    // waits for its thread, and nothing is left half written.
    std::unique_ptr<DecompressionRun> m_decompressionRun;

    // --- update check ---
    void offerNewVersion(const versioncheck::Offer &offer);
    VersionCheck *m_versionCheck = nullptr;
};
