// The window's components: where each sits, how it looks, and the order the
// keyboard focus takes through them.
#include "app/mainwindow.h"

#include "app/browsedirectorydialog.h"
#include "app/credits.h"
#include "app/layoutfonts.h"
#include "app/pictures.h"
#include "browser/drivecombobox.h"
#include "browser/fileexplorerlist.h"
#include "compress/queuemodel.h"
#include "compress/queueview.h"
#include "controls/borderbevel.h"
#include "controls/clicklabel.h"
#include "controls/gradback.h"
#include "controls/hint.h"
#include "controls/imagelist.h"
#include "controls/panel.h"
#include "controls/shape.h"
#include "controls/speedbutton.h"
#include "controls/spinedit.h"
#include "platform/syscolors.h"
#include "update/versioncheck.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The places the about panel names.
struct AboutRow
{
    // A row holds a heading and the address below it. The address is used twice in
    // createComponents(): as the text of its link label and as that label's hint.
    const char *heading;
    const char *address;
};
// Row r feeds headings[r] and links[r] in createComponents(). The size 6 is repeated in both loops
// there, so a further row needs two more label members, a longer array and higher loop limits.
const AboutRow kAboutRows[6] = {
    {"Clamp Works, the makers of Gromble:", "http://www.example.org/clampworks/"},
    {"Clamp Works game servers:", "http://servers.example.org/"},
    {"Packrat, the map pack builder:", "http://www.example.org/packrat/"},
    {"Rivet, the server watcher:", "http://www.example.org/rivet/"},
    {"Tournament Atlas, maps and mods for the game:", "http://atlas.example.org/"},
    {"The Frag Gazette, news of the game:", "http://gazette.example.org/"},
};

// Sizes are in pixels, not points, because the window's geometry is fixed in pixels: text sized in
// points would grow with the screen's resolution and overrun its box.
QFont pixelFont(const QString &family, int pixels, bool underline = false)
{
    layoutfonts::addStandIns();
    QFont f(family);
    f.setPixelSize(pixels);
    f.setUnderline(underline);
    return f;
}

QFont arial(int pixels, bool underline = false)
{
    return pixelFont(QStringLiteral("Arial"), pixels, underline);
}

QFont msSansSerif(int pixels)
{
    return pixelFont(QStringLiteral("MS Sans Serif"), pixels);
}

// Three roles are set because widgets differ in the one they draw text with: labels use
// WindowText, buttons ButtonText, and item views and edit fields Text. One helper thus serves any
// of them.
void setTextColor(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    // Disabled controls keep the toolkit's greyed text.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            pal.setColor(group, role, c);
    w->setPalette(pal);
}

// Unlike setTextColor(), this sets the colour for the disabled group too, so the lists keep their
// background while lockForRun() has them disabled. Base covers views and edit fields, Window plain
// widgets, Button the button-like ones.
void setBackground(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, c);
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Button, c);
    w->setPalette(pal);
}

// The parent owns the new widget, and x and y count from the parent's corner. Siblings made later
// are stacked above earlier ones, so the order of the calls in createComponents() decides what
// covers what.
template <typename W> W *make(QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}

// Sets a position but no size. The caller has to call adjustSize() once text and font are final,
// or the label keeps a default size that may cut its text.
template <typename L> L *label(QWidget *parent, const char *name, int x, int y, const QString &text)
{
    auto *l = new L(parent);
    l->setObjectName(QLatin1String(name));
    l->setText(text);
    l->move(x, y);
    return l;
}

TBorderBevel *topLine(QWidget *parent, const char *name, int x, int y, int w, int h,
                      TBorderBevel::TBevelStyle style)
{
    auto *b = make<TBorderBevel>(parent, name, x, y, w, h);
    b->setShape(TBorderBevel::bsTopLine);
    b->setStyle(style);
    return b;
}

// A panel's gradient has to be made before the panel's other children, since it fills the panel's
// inside and would cover whatever was made earlier.
TGradBack *gradient(QWidget *parent, const char *name, int x, int y, int w, int h,
                    TGradBack::TGradientStyle style)
{
    auto *g = make<TGradBack>(parent, name, x, y, w, h);
    g->setBeginColor(colors::Gold);
    g->setEndColor(colors::Grey);
    g->setLines(255);
    g->setGradientStyle(style);
    g->setFont(msSansSerif(11));
    return g;
}

// Buttons in the right column share their left edge and width with GradBack1 (2 and 83). At 22
// pixels high, one with its top at 2 ends at 24, where the next can start.
SpeedButton *speedButton(QWidget *parent, const char *name, int top, const QString &caption)
{
    auto *b = make<SpeedButton>(parent, name, 2, top, 83, 22);
    b->setText(caption);
    return b;
}

} // namespace

// Builds the widgets, models, menus and the update check, and has to run before wireRun(), which
// dereferences m_queue and connects se_MaxThreads. Within it, the order of creation sets the
// stacking, and the focus pass at the end needs the widgets to exist already.
void Tfrm_UZ_main::createComponents()
{
    setWindowTitle(Caption);
    // The three panels fill this size exactly: 73 for the banner, 433 for the centre and 87 for
    // the controls make 593. A change to one width has to be balanced in the others and in their
    // left edges.
    setFixedSize(593, 359);
    setFont(arial(11));
    setTextColor(this, platform::resolveColor(colors::WindowText));
    setBackground(this, platform::rawColor(colors::Silver));
    setAutoFillBackground(true);
    // Holding both sizes lets the desktop take the one that fits, a small title bar icon or a
    // larger one, instead of scaling a single picture.
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(pictures::appIcon(16)));
    icon.addPixmap(QPixmap::fromImage(pictures::appIcon(32)));
    setWindowIcon(icon);

    const QColor gold = platform::rawColor(colors::Gold);

    // Left banner.
    pnl_Banner = make<Panel>(this, "pnl_Banner", 0, 0, 73, 359);
    pnl_Banner->setBevels(Panel::Raised, Panel::Lowered);
    // Inset by 2 pixels on each side so that the panel's bevels stay visible: 73 - 4 = 69 wide and
    // 359 - 4 = 355 high. The gradients of the about panel and the right column are inset in the
    // same way.
    GradBack2 = gradient(pnl_Banner, "GradBack2", 2, 2, 69, 355, TGradBack::gsVertical);
    Label1 = make<ClickLabel>(pnl_Banner, "Label1", 2, 342, 69, 13);
    Label1->setText(credits::Author);
    Label2 = make<QLabel>(pnl_Banner, "Label2", 0, 328, 73, 13);
    Label2->setText(QStringLiteral("written by"));
    Image1 = make<ClickLabel>(pnl_Banner, "Image1", 12, 8, 48, 48);
    Image1->setPixmap(QPixmap::fromImage(pictures::programPicture()));
    Image1->setAlignment(Qt::AlignCenter);
    lbl_Version = make<QLabel>(pnl_Banner, "lbl_Version", 0, 312, 73, 13);
    lbl_Version->setText(QStringLiteral("version xxx"));
    Bevel5 = topLine(pnl_Banner, "Bevel5", 1, 327, 70, 2, TBorderBevel::bsRaised);
    Image2 = make<QLabel>(pnl_Banner, "Image2", 3, 58, 67, 253);
    Image2->setPixmap(QPixmap::fromImage(pictures::banner()));
    // The cast gives the list one element type: with a ClickLabel pointer beside QLabel pointers
    // the loop's type could not be deduced.
    for (QLabel *l : {static_cast<QLabel *>(Label1), Label2, lbl_Version}) {
        l->setFont(msSansSerif(11));
        setTextColor(l, gold);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    Label1->setCursor(Qt::PointingHandCursor);
    hint::setShown(Label1, true);
    hint::set(Label1, QStringLiteral("mail me: ") + credits::AuthorMail);
    hint::setShown(Image1, true);
    hint::set(Image1, QStringLiteral("click for about info"));

    // Centre: directory bar, browser, queue, and the about panel over them.
    pnl_Filez = make<Panel>(this, "pnl_Filez", 73, 0, 433, 359);
    pnl_Filez->setBevels(Panel::None, Panel::None);
    gb_CurrentDirectory = gradient(pnl_Filez, "gb_CurrentDirectory", 0, 0, 433, 19,
                                   TGradBack::gsHorizontal);
    gb_CurrentDirectory->setAlign(TGradBack::AlignTop);
    setTextColor(gb_CurrentDirectory, platform::resolveColor(colors::WindowText));
    Bevel3 = topLine(pnl_Filez, "Bevel3", 0, 19, 433, 2, TBorderBevel::bsLowered);
    lbl_CurrenDir = label<QLabel>(pnl_Filez, "lbl_CurrenDir", 2, 2, QStringLiteral("..."));
    // Qt labels otherwise guess whether their text is rich text, so a folder name that looks like
    // a tag would be drawn as formatting.
    lbl_CurrenDir->setTextFormat(Qt::PlainText); // folder names, never markup
    lbl_CurrenDir->adjustSize();
    Bevel6 = topLine(pnl_Filez, "Bevel6", 0, 173, 433, 2, TBorderBevel::bsLowered);
    // The centre is stacked without gaps: directory bar 0 to 19, bevel to 21, browser to 173,
    // bevel to 175, queue to 359. Moving one edge means moving its neighbour and the bevel between
    // them.
    lv_FileExplorer = make<FileExplorerList>(pnl_Filez, "lv_FileExplorer", 0, 21, 433, 152);
    lv_Files = make<QueueView>(pnl_Filez, "lv_Files", 0, 175, 433, 184);
    // The window owns the model as a child object, while the view and the CompressionRun made in
    // wireRun() use this same instance. It has to exist before both.
    m_queue = new QueueModel(this);
    m_queue->setObjectName(QStringLiteral("queue"));
    lv_Files->setQueue(m_queue);
    // Lies over the right end of the directory bar (376 + 57 = 433), so it has to be made after
    // gb_CurrentDirectory.
    dcb_Drive = make<DriveComboBox>(pnl_Filez, "dcb_Drive", 376, 0, 57, 20);
    const QColor silver = platform::rawColor(colors::Silver);
    for (QWidget *w : {static_cast<QWidget *>(lv_FileExplorer), static_cast<QWidget *>(lv_Files),
                       static_cast<QWidget *>(dcb_Drive)})
        setBackground(w, silver);

    // Covers the whole centre, and does so because it is the last child made in pnl_Filez. A
    // widget added to that panel after this point would show through on top of the about page.
    pnl_About = make<Panel>(pnl_Filez, "pnl_About", 0, 0, 433, 359);
    pnl_About->setBevels(Panel::Raised, Panel::Lowered);
    pnl_About->setFont(arial(13));
    pnl_About->hide();
    GradBack3 = gradient(pnl_About, "GradBack3", 2, 2, 429, 355, TGradBack::gsVertical);
    BorderBevel1 = make<TBorderBevel>(pnl_About, "BorderBevel1", 8, 8, 417, 341);
    BorderBevel1->setStyle(TBorderBevel::bsRaised);
    Label3 = label<QLabel>(pnl_About, "Label3", 16, 16, QStringLiteral("Gromble by ") + credits::Author);
    Label4 = label<QLabel>(pnl_About, "Label4", 24, 32, QStringLiteral("idea: ") + credits::CoAuthor);
    Label5 = label<ClickLabel>(pnl_About, "Label5", 168, 16, credits::AuthorMail);
    Label6 = label<ClickLabel>(pnl_About, "Label6", 168, 32, credits::CoAuthorMail);
    Bevel7 = topLine(pnl_About, "Bevel7", 8, 56, 417, 9, TBorderBevel::bsLowered);
    // Addresses of the member pointers, so that the loops below can fill the members by index. The
    // order has to match both the label numbers and kAboutRows.
    QLabel **headings[] = {&Label7, &Label8, &Label9, &Label10, &Label11, &Label12};
    ClickLabel **links[] = {&Label13, &Label14, &Label15, &Label16, &Label17, &Label18};
    // Headings are 40 pixels apart, which leaves room for an address 16 pixels below each: r = 0
    // gives Label7 at y 64, r = 5 gives Label12 at y 264.
    for (int r = 0; r < 6; ++r) {
        const QByteArray name = "Label" + QByteArray::number(7 + r);
        *headings[r] = label<QLabel>(pnl_About, name.constData(), 16, 64 + 40 * r,
                                     QString::fromLatin1(kAboutRows[r].heading));
    }
    // The matching addresses: r = 0 gives Label13 at y 80, r = 5 gives Label18 at y 280. The
    // QByteArray needs to last only through the call, as the object name is stored as a QString.
    for (int r = 0; r < 6; ++r) {
        const QByteArray name = "Label" + QByteArray::number(13 + r);
        const QString address = QString::fromLatin1(kAboutRows[r].address);
        *links[r] = label<ClickLabel>(pnl_About, name.constData(), 32, 80 + 40 * r, address);
        hint::set(*links[r], address);
    }
    for (QLabel *l : {Label3, Label4, Label7, Label8, Label9, Label10, Label11, Label12})
        l->setFont(arial(13));
    for (ClickLabel *l : {Label5, Label6, Label13, Label14, Label15, Label16, Label17, Label18}) {
        l->setFont(arial(12, true));
        setTextColor(l, platform::rawColor(colors::Blue));
        l->setCursor(Qt::PointingHandCursor);
    }
    // Comes after the fonts are set, because a label's size follows from its text in its final
    // font. Sizing in label() itself would measure with the inherited font.
    for (QLabel *l : pnl_About->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        l->adjustSize();
    // Shape1 and the close button have the same rectangle. The button is made second and so lies
    // above the shape.
    Shape1 = make<Shape>(pnl_About, "Shape1", 367, 9, 57, 17);
    Shape1->setPenColor(colors::Silver);
    SpeedButton1 = make<SpeedButton>(pnl_About, "SpeedButton1", 367, 9, 57, 17);
    SpeedButton1->setText(QStringLiteral("close"));
    SpeedButton1->setFont(arial(11));

    // Right control column.
    pnl_Ctrls = make<Panel>(this, "pnl_Ctrls", 506, 0, 87, 359);
    pnl_Ctrls->setBevels(Panel::Raised, Panel::Lowered);
    GradBack1 = gradient(pnl_Ctrls, "GradBack1", 2, 2, 83, 355, TGradBack::gsVertical);
    // Shares its place with btn_Gromble, also at top 48. The run handlers show one and hide the
    // other, so Abort starts hidden.
    btn_Abort = speedButton(pnl_Ctrls, "btn_Abort", 48, QStringLiteral("Abort all"));
    btn_Abort->hide();
    btn_AddFile = speedButton(pnl_Ctrls, "btn_AddFile", 2, QStringLiteral("Add file(s)"));
    // Add, Remove and Gromble start disabled, as nothing is selected or queued yet.
    // lv_FilesChange() enables Remove with a selection in the queue and Gromble once the queue has
    // a row.
    btn_AddFile->setEnabled(false);
    btn_RemoveFile = speedButton(pnl_Ctrls, "btn_RemoveFile", 24, QStringLiteral("Remove file(s)"));
    btn_RemoveFile->setEnabled(false);
    btn_Gromble = speedButton(pnl_Ctrls, "btn_Gromble", 48, QStringLiteral("Gromble"));
    btn_Gromble->setEnabled(false);
    bvl_1 = topLine(pnl_Ctrls, "bvl_1", 1, 46, 84, 2, TBorderBevel::bsRaised);
    btn_Exit = speedButton(pnl_Ctrls, "btn_Exit", 335, QStringLiteral("EXiT"));
    btn_Exit->setFont(msSansSerif(11));
    setTextColor(btn_Exit, gold);
    Bevel1 = topLine(pnl_Ctrls, "Bevel1", 1, 333, 84, 2, TBorderBevel::bsRaised);
    Bevel2 = topLine(pnl_Ctrls, "Bevel2", 1, 70, 84, 2, TBorderBevel::bsRaised);
    lbl_MaxThreads = make<QLabel>(pnl_Ctrls, "lbl_MaxThreads", 0, 72, 83, 13);
    lbl_MaxThreads->setText(QStringLiteral("max threads"));
    lbl_MaxThreads->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbl_MaxThreads->setFont(msSansSerif(11));
    setTextColor(lbl_MaxThreads, platform::rawColor(colors::Grey));
    // Starts where the spin edit ends (85 + 22 = 107) and ends at 129, where Bevel4 takes 2 pixels
    // before the first slot button at 131.
    btn_UTdir = speedButton(pnl_Ctrls, "btn_UTdir", 107, QStringLiteral("UT location"));
    Bevel4 = topLine(pnl_Ctrls, "Bevel4", 1, 129, 84, 2, TBorderBevel::bsRaised);
    // Which compressor the next run uses, at the foot of the column, as the
    // banner has its lines: under the slot buttons, which cover it only when
    // all nine run.
    m_compressorLabel = make<QLabel>(pnl_Ctrls, "compressorLabel", 0, 307, 83, 26);
    m_compressorLabel->setTextFormat(Qt::PlainText);
    m_compressorLabel->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    m_compressorLabel->setFont(msSansSerif(11));
    setTextColor(m_compressorLabel, gold);
    hint::setShown(m_compressorLabel, true);
    hint::set(m_compressorLabel, QStringLiteral("The compressor the next run uses; the queue's menu (right click) "
                                                "changes it"));
    SpeedButton **slotButtons[] = {&btn_t1, &btn_t2, &btn_t3, &btn_t4, &btn_t5,
                             &btn_t6, &btn_t7, &btn_t8, &btn_t9};
    // The loop below runs to SlotCount and indexes this array, so a changed count without a
    // matching list of buttons has to stop the build.
    static_assert(std::size(slotButtons) == runlogic::SlotCount);
    // k counts from 1 for the name and the caption, the arrays from 0. So k = 1 is btn_t1 at top
    // 131 in SlotButtons[0], and k = 9 is btn_t9 at top 307 in SlotButtons[8].
    for (int k = 1; k <= runlogic::SlotCount; ++k) {
        const QByteArray name = "btn_t" + QByteArray::number(k);
        SpeedButton *b = speedButton(pnl_Ctrls, name.constData(), 131 + 22 * (k - 1),
                                     QStringLiteral("thread %1").arg(k));
        hint::setShown(b, true);
        hint::set(b, QStringLiteral("click to cancel"));
        // Stays hidden until the run reports the slot as taken; the slotTaken and slotFreed
        // handlers in wireRun() show and hide it.
        b->hide();
        *slotButtons[k - 1] = b;
        // The same button under a second name: the run's signals carry a slot number from 0, which
        // indexes this array directly.
        SlotButtons[k - 1] = b;
    }
    se_MaxThreads = make<SpinEdit>(pnl_Ctrls, "se_MaxThreads", 1, 85, 84, 22);
    se_MaxThreads->setRange(settings::MinThreads, settings::MaxThreads);
    setBackground(se_MaxThreads, silver);
    hint::setShown(se_MaxThreads, true);
    hint::set(se_MaxThreads, QStringLiteral("3 adviced"));

    // Components without a window.
    il_FileIcons = new ImageList(this);
    il_FileIcons->setObjectName(QStringLiteral("il_FileIcons"));
    // The order in which pictures are added gives their index in the list: 0 plain file, 1 folder,
    // 2 game package, as in pictures::listIcon().
    for (int i = 0; i < 3; ++i)
        il_FileIcons->add(QIcon(QPixmap::fromImage(pictures::listIcon(i))));
    lv_FileExplorer->setSmallImages(il_FileIcons);
    dbd_UTDir = new BrowseDirectoryDialog(this);
    dbd_UTDir->setObjectName(QStringLiteral("dbd_UTDir"));
    dbd_UTDir->setWindowTitle(QStringLiteral("Unreal Tournament Base Directory"));
    dbd_UTDir->setTitleText(QStringLiteral("Select the Unreal Tournament base directory"));

    pm_FileExplorer = new QMenu(this);
    pm_FileExplorer->setObjectName(QStringLiteral("pm_FileExplorer"));
    Addfiles1 = pm_FileExplorer->addAction(QStringLiteral("Add file(s)"));
    Addfiles1->setObjectName(QStringLiteral("Addfiles1"));
    pm_FileExplorer->setDefaultAction(Addfiles1);
    Refreshdirectory1 = pm_FileExplorer->addAction(QStringLiteral("Refresh directory"));
    Refreshdirectory1->setObjectName(QStringLiteral("Refreshdirectory1"));
    Refreshdirectory1->setShortcut(QKeySequence(Qt::Key_F5));

    pm_Files = new QMenu(this);
    pm_Files->setObjectName(QStringLiteral("pm_Files"));
    Removefiles1 = pm_Files->addAction(QStringLiteral("Remove file(s)"));
    Removefiles1->setObjectName(QStringLiteral("Removefiles1"));
    Removefiles1->setShortcut(QKeySequence(Qt::Key_Delete));
    Removeallfiles1 = pm_Files->addAction(QStringLiteral("Remove all files"));
    Removeallfiles1->setObjectName(QStringLiteral("Removeallfiles1"));
    pm_Files->addSeparator();
    // updateQueueMenu() decides whether this can be chosen: a run must not be active and the queue
    // must hold a failed row.
    m_retryFailedAction = pm_Files->addAction(QStringLiteral("Compress failed files again"));
    m_retryFailedAction->setObjectName(QStringLiteral("retryFailedAction"));
    m_skipUpToDateAction = pm_Files->addAction(QStringLiteral("Skip files whose .uz is up to date"));
    m_skipUpToDateAction->setObjectName(QStringLiteral("skipUpToDateAction"));
    // The check mark itself is the setting: startRun() reads it when a run begins, so a change
    // made during a run counts from the next one.
    m_skipUpToDateAction->setCheckable(true);
    // This text is for the state without a folder. updateQueueMenu() swaps in the folder's path
    // once one is chosen.
    m_chooseRedirectAction = pm_Files->addAction(QStringLiteral("Choose redirect folder..."));
    m_chooseRedirectAction->setObjectName(QStringLiteral("chooseRedirectAction"));
    m_clearRedirectAction = pm_Files->addAction(QStringLiteral("Clear redirect folder"));
    m_clearRedirectAction->setObjectName(QStringLiteral("clearRedirectAction"));
    m_builtinCompressorAction = pm_Files->addAction(QStringLiteral("Use Gromble's own compressor (no game needed)"));
    m_builtinCompressorAction->setObjectName(QStringLiteral("builtinCompressorAction"));
    // Selects the worker factory in startRun(), which also checks it when the user accepts
    // Gromble's own compressor in the message about the missing ucc.exe.
    m_builtinCompressorAction->setCheckable(true);
    pm_Files->addSeparator();
    m_decompressAction = pm_Files->addAction(QStringLiteral("Decompress .uz files..."));
    m_decompressAction->setObjectName(QStringLiteral("decompressAction"));

    cs_VerCheck = new QTcpSocket(this);
    cs_VerCheck->setObjectName(QStringLiteral("cs_VerCheck"));
    // The update check's timer runs from the window's creation on.
    m_versionCheck = new VersionCheck(*cs_VerCheck, m_services.versionHosts, m_services.versionPort,
                                      Version, this);
    m_versionCheck->setObjectName(QStringLiteral("versionCheck"));
    tmr_VerCheck = m_versionCheck->startTimer();
    tmr_VerCheck->setObjectName(QStringLiteral("tmr_VerCheck"));

    // Keyboard focus: the two lists, the drive list, the spin edit; nothing else.
    for (QWidget *w : findChildren<QWidget *>()) {
        // Widgets without a name, or with a name starting with qt_, are internal parts of Qt's
        // compound controls, such as a scroll area's viewport. They keep their own focus policy,
        // since the controls rely on it.
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            w->setFocusPolicy(Qt::NoFocus);
    }
    // Has to follow the loop above, which has just taken the focus away from these four as well.
    for (QWidget *w : {static_cast<QWidget *>(lv_FileExplorer), static_cast<QWidget *>(lv_Files),
                       static_cast<QWidget *>(dcb_Drive), static_cast<QWidget *>(se_MaxThreads)})
        w->setFocusPolicy(Qt::StrongFocus);
    // Each call places its second widget right after its first, so the pairs have to be chained in
    // this order: browser, queue, drive list, spin edit.
    setTabOrder(lv_FileExplorer, lv_Files);
    setTabOrder(lv_Files, dcb_Drive);
    setTabOrder(dcb_Drive, se_MaxThreads);
}

