/*
 * Checks the main window against fixed expectations: which controls exist, where they lie, how
 * they stack and take focus, and what their fonts, hints, links and captions show. Checks that
 * only read the start state share one window, created and shown before the tests. Checks that
 * click, rename or repaint build a window of their own, so their changes cannot leak into the
 * shared one. Many tests are table-driven, with a data function filling the rows that its partner
 * fetches one at a time. The application title is common to the whole process, so a test that
 * changes it has to put it back.
 */
#include "app/applicationtitle.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "compress/queueview.h"
#include "controls/borderbevel.h"
#include "controls/clicklabel.h"
#include "controls/hint.h"
#include "controls/panel.h"
#include "controls/speedbutton.h"
#include "controls/spinedit.h"
#include "support/testsupport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWindow>

using testsupport::WindowFixture;

namespace {

// One expected control at start: its object name, its parent's object name, its rectangle inside
// that parent, and its state. The text pointers are not owned. They point at string literals or at
// the static list inside layout(), so a row must not outlive what it points at.
struct Geometry
{
    const char *name;
    const char *parent;
    int x, y, w, h; // w = h = 0: sized to its text
    // Compared with isHidden(), which is a widget's own flag. The controls inside pnl_About are
    // therefore listed as not hidden although their panel is, and only the panel itself carries
    // true.
    bool hidden;
    bool enabled;
};

// Builds the table of expected controls that components() and geometryAtStart_data() both read: 40
// fixed rows, then 12 label rows and 9 button rows whose names and positions are computed.
QList<Geometry> layout()
{
    QList<Geometry> rows = {
        {"pnl_Banner", "frm_UZ_main", 0, 0, 73, 359, false, true},
        {"pnl_Filez", "frm_UZ_main", 73, 0, 433, 359, false, true},
        {"pnl_Ctrls", "frm_UZ_main", 506, 0, 87, 359, false, true},
        {"GradBack2", "pnl_Banner", 2, 2, 69, 355, false, true},
        {"Label1", "pnl_Banner", 2, 342, 69, 13, false, true},
        {"Label2", "pnl_Banner", 0, 328, 73, 13, false, true},
        {"Image1", "pnl_Banner", 12, 8, 48, 48, false, true},
        {"lbl_Version", "pnl_Banner", 0, 312, 73, 13, false, true},
        {"Bevel5", "pnl_Banner", 1, 327, 70, 2, false, true},
        {"Image2", "pnl_Banner", 3, 58, 67, 253, false, true},
        {"gb_CurrentDirectory", "pnl_Filez", 0, 0, 433, 19, false, true},
        {"Bevel3", "pnl_Filez", 0, 19, 433, 2, false, true},
        {"lbl_CurrenDir", "pnl_Filez", 2, 2, 0, 0, false, true},
        {"Bevel6", "pnl_Filez", 0, 173, 433, 2, false, true},
        {"lv_FileExplorer", "pnl_Filez", 0, 21, 433, 152, false, true},
        {"lv_Files", "pnl_Filez", 0, 175, 433, 184, false, true},
        {"dcb_Drive", "pnl_Filez", 376, 0, 57, 20, false, true},
        {"pnl_About", "pnl_Filez", 0, 0, 433, 359, true, true},
        {"GradBack3", "pnl_About", 2, 2, 429, 355, false, true},
        {"BorderBevel1", "pnl_About", 8, 8, 417, 341, false, true},
        {"Label3", "pnl_About", 16, 16, 0, 0, false, true},
        {"Label4", "pnl_About", 24, 32, 0, 0, false, true},
        {"Label5", "pnl_About", 168, 16, 0, 0, false, true},
        {"Label6", "pnl_About", 168, 32, 0, 0, false, true},
        {"Bevel7", "pnl_About", 8, 56, 417, 9, false, true},
        {"Shape1", "pnl_About", 367, 9, 57, 17, false, true},
        {"SpeedButton1", "pnl_About", 367, 9, 57, 17, false, true},
        {"GradBack1", "pnl_Ctrls", 2, 2, 83, 355, false, true},
        {"btn_AddFile", "pnl_Ctrls", 2, 2, 83, 22, false, false},
        {"btn_RemoveFile", "pnl_Ctrls", 2, 24, 83, 22, false, false},
        {"bvl_1", "pnl_Ctrls", 1, 46, 84, 2, false, true},
        {"btn_Gromble", "pnl_Ctrls", 2, 48, 83, 22, false, false},
        {"btn_Abort", "pnl_Ctrls", 2, 48, 83, 22, true, true},
        {"Bevel2", "pnl_Ctrls", 1, 70, 84, 2, false, true},
        {"lbl_MaxThreads", "pnl_Ctrls", 0, 72, 83, 13, false, true},
        {"se_MaxThreads", "pnl_Ctrls", 1, 85, 84, 22, false, true},
        {"btn_UTdir", "pnl_Ctrls", 2, 107, 83, 22, false, true},
        {"Bevel4", "pnl_Ctrls", 1, 129, 84, 2, false, true},
        {"Bevel1", "pnl_Ctrls", 1, 333, 84, 2, false, true},
        {"btn_Exit", "pnl_Ctrls", 2, 335, 83, 22, false, true},
    };
    // Static, because the computed rows keep only pointers into these byte arrays and would dangle
    // once the function returned. Each call clears and refills the list, so a table from an
    // earlier call must not be used after a new one.
    static QList<QByteArray> names;
    names.clear();
    // Names go in as pairs, Label7, Label13, Label8, Label14 and so on, filling indexes 0 to 11.
    // The button names follow from index 12. The loops below depend on exactly this order, and
    // they take pointers only after the list is complete.
    for (int r = 0; r < 6; ++r) {
        names.append("Label" + QByteArray::number(7 + r));
        names.append("Label" + QByteArray::number(13 + r));
    }
    for (int k = 1; k <= 9; ++k)
        names.append("btn_t" + QByteArray::number(k));
    // Six pairs at a pitch of 40 pixels, the second label of each pair 16 lower and 16 further
    // right. For r = 0 that is Label7 at 16,64 and Label13 at 32,80; for r = 5 it is Label12 at
    // 16,264 and Label18 at 32,280.
    for (int r = 0; r < 6; ++r) {
        rows.append({names[2 * r].constData(), "pnl_About", 16, 64 + 40 * r, 0, 0, false, true});
        rows.append({names[2 * r + 1].constData(), "pnl_About", 32, 80 + 40 * r, 0, 0, false, true});
    }
    // btn_t1 takes names[12] and starts at y 131, right under Bevel4. Each next button is 22
    // lower, so btn_t9 starts at 307 and ends before y 329, above Bevel1 at 333. All nine start
    // hidden.
    for (int k = 1; k <= 9; ++k)
        rows.append({names[12 + k - 1].constData(), "pnl_Ctrls", 2, 131 + 22 * (k - 1), 83, 22, true, true});
    return rows;
}

// Lists the named direct children of a container from the bottom of the stack to the top. Qt keeps
// a widget's children() in stacking order, and raise() and lower() move entries within it. Child
// windows are left out since they do not stack inside the container, and unnamed helpers are left
// out since no expectation could name them.
QStringList childWidgetNames(QWidget *container)
{
    QStringList names;
    for (QObject *o : container->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (w && !w->isWindow() && !w->objectName().isEmpty())
            names.append(w->objectName());
    }
    return names;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, with initTestCase first and
// cleanupTestCase last. A slot ending in _data runs before its partner and supplies the rows.
// m_atStart is shared by the read-only tests, so a test that alters a window must create its own
// WindowFixture.
class TestMainWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<WindowFixture> m_atStart;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void components();
    void geometryAtStart_data();
    void geometryAtStart();
    void window();
    void stacking_data();
    void stacking();
    void focusOrder();
    void tooltipsOnlyWhereShown();
    void fonts_data();
    void fonts();
    void aboutPanelToggles();
    void links_data();
    void links();
    void exitCloses();
    void applicationTitleApartFromCaption();
    void hintsShowNamesAsWritten_data();
    void hintsShowNamesAsWritten();
    void messageBoxesShowNamesAsWritten();
    void textsPainted_data();
    void textsPainted();
    void compressorShown_data();
    void compressorShown();
};

// A failed check here makes Qt Test skip all the tests, so none of them has to test m_atStart for
// null. The application title is set before the window is created.
void TestMainWindow::initTestCase()
{
    ApplicationTitle::instance().setText(QStringLiteral("Gromble"));
    // One window, shown once, for the checks that only read the start state.
    m_atStart = std::make_unique<WindowFixture>();
    m_atStart->create().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_atStart->window()));
}

void TestMainWindow::cleanupTestCase()
{
    m_atStart.reset();
}

// Looks up every expected object by name. Missing names are collected first and reported together,
// so one run shows all of them instead of stopping at the first.
void TestMainWindow::components()
{
    Tfrm_UZ_main &w = m_atStart->window();
    QStringList missing;
    // These are not in layout() because they have no rectangle to check. The lookup below asks for
    // QObject rather than QWidget so that it can find them too.
    const QStringList nonVisual{"il_FileIcons", "dbd_UTDir", "pm_FileExplorer", "pm_Files",
                                "Refreshdirectory1", "Addfiles1", "Removefiles1",
                                "Removeallfiles1", "cs_VerCheck", "tmr_VerCheck"};
    QStringList all = nonVisual;
    for (const Geometry &g : layout())
        all.append(QString::fromLatin1(g.name));
    all << "pnl_About"; // listed as a row already; keeps the count honest below
    // Drops the second pnl_About, which would otherwise raise the count by one.
    all.removeDuplicates();
    // 10 names without geometry, 40 fixed rows, 12 labels and 9 buttons make 71. A control added
    // to or removed from layout() needs this number changed as well.
    QCOMPARE(all.size(), 71);
    for (const QString &name : all) {
        if (!w.findChild<QObject *>(name))
            missing.append(name);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(' ')));
}

void TestMainWindow::geometryAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<bool>("enabled");
    for (const Geometry &g : layout())
        QTest::newRow(g.name) << QString::fromLatin1(g.name) << QString::fromLatin1(g.parent)
                              << QRect(g.x, g.y, g.w, g.h) << g.hidden << g.enabled;
}

// Compares one control with its row in the table. The parent is checked first because the
// rectangle is relative to it and means nothing under another parent.
void TestMainWindow::geometryAtStart()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, rect);
    QFETCH(bool, hidden);
    QFETCH(bool, enabled);
    Tfrm_UZ_main &w = m_atStart->window();
    auto *widget = w.findChild<QWidget *>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    // A width of zero marks a control whose size depends on the font in use, so only its position
    // is fixed. Its size must then equal its own size hint.
    if (rect.width() == 0) {
        // Sized to its text.
        QCOMPARE(widget->pos(), rect.topLeft());
        QCOMPARE(widget->size(), widget->sizeHint());
    } else {
        QCOMPARE(widget->geometry(), rect);
    }
    QCOMPARE(widget->isHidden(), hidden);
    QCOMPARE(widget->isEnabled(), enabled);
}

// Checks the window's own properties: caption, size, title bar buttons, drop support, version text
// and icon.
void TestMainWindow::window()
{
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("-=] Gromble [=-"));
    QCOMPARE(w.size(), QSize(593, 359));
    // Equal minimum and maximum sizes keep the user from resizing the window. The width is the sum
    // of the three side-by-side panels, 73 + 433 + 87 = 593.
    QCOMPARE(w.minimumSize(), QSize(593, 359));
    QCOMPARE(w.maximumSize(), QSize(593, 359));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(w.lbl_Version->text(), QStringLiteral("version 102"));
    QVERIFY(w.acceptDrops());
    const std::array<SpeedButton *, 9> slotButtons{w.btn_t1, w.btn_t2, w.btn_t3, w.btn_t4, w.btn_t5,
                                             w.btn_t6, w.btn_t7, w.btn_t8, w.btn_t9};
    // Compares pointers, so slotButtons() has to return these very buttons, in order from 1 to 9.
    QVERIFY(w.slotButtons() == slotButtons);
    QVERIFY(!w.windowIcon().isNull());
}

// Lists the children of each panel from bottom to top. The order matters where controls overlap:
// dcb_Drive lies over the right end of gb_CurrentDirectory, and pnl_About covers the whole of
// pnl_Filez, so it has to come last there.
void TestMainWindow::stacking_data()
{
    QTest::addColumn<QString>("container");
    QTest::addColumn<QStringList>("bottomFirst");
    QTest::newRow("banner") << "pnl_Banner"
                            << QStringList{"GradBack2", "Label1", "Label2", "Image1",
                                           "lbl_Version", "Bevel5", "Image2"};
    QTest::newRow("centre") << "pnl_Filez"
                            << QStringList{"gb_CurrentDirectory", "Bevel3", "lbl_CurrenDir",
                                           "Bevel6", "lv_FileExplorer", "lv_Files", "dcb_Drive",
                                           "pnl_About"};
    // The labels run straight from 7 to 18 here, unlike in layout(), which goes through them pair
    // by pair down the panel.
    QStringList about{"GradBack3", "BorderBevel1", "Label3", "Label4", "Label5", "Label6", "Bevel7"};
    for (int i = 7; i <= 18; ++i)
        about << QStringLiteral("Label%1").arg(i);
    about << "Shape1" << "SpeedButton1";
    QTest::newRow("about") << "pnl_About" << about;
    // btn_Abort and btn_Gromble have the same rectangle, with btn_Abort lower in the stack.
    // compressorLabel, which has no row in layout(), must come below the btn_t buttons.
    QStringList ctrls{"GradBack1", "btn_Abort", "btn_AddFile",    "btn_RemoveFile", "btn_Gromble",
                      "bvl_1",     "btn_Exit",  "Bevel1",         "Bevel2",         "lbl_MaxThreads",
                      "btn_UTdir", "Bevel4",    "compressorLabel"};
    for (int k = 1; k <= 9; ++k)
        ctrls << QStringLiteral("btn_t%1").arg(k);
    ctrls << "se_MaxThreads";
    QTest::newRow("control column") << "pnl_Ctrls" << ctrls;
}

void TestMainWindow::stacking()
{
    QFETCH(QString, container);
    QFETCH(QStringList, bottomFirst);
    Tfrm_UZ_main &w = m_atStart->window();
    auto *c = w.findChild<QWidget *>(container);
    QVERIFY(c);
    QCOMPARE(childWidgetNames(c), bottomFirst);
}

// Checks two separate things: which controls can take the focus at all, and in which order the Tab
// key reaches them.
void TestMainWindow::focusOrder()
{
    Tfrm_UZ_main &w = m_atStart->window();
    QStringList focusable;
    for (QWidget *c : w.findChildren<QWidget *>()) {
        // Names starting with "qt_" belong to the inner parts that Qt creates for composite
        // widgets, such as the line edit in a spin box. They are not controls of the form.
        if (!c->objectName().isEmpty() && !c->objectName().startsWith("qt_")
            && c->focusPolicy() != Qt::NoFocus)
            focusable.append(c->objectName());
    }
    // findChildren() gives no useful order here, so the names are sorted and compared as a set.
    // The order is checked separately below.
    focusable.sort();
    QCOMPARE(focusable, (QStringList{"dcb_Drive", "lv_FileExplorer", "lv_Files", "se_MaxThreads"}));

    QStringList chain;
    QWidget *c = reinterpret_cast<QWidget *>(w.lv_FileExplorer);
    // Takes four stops from lv_FileExplorer, passing over widgets that cannot take the focus or
    // are internal. The focus chain is a ring and the check above proved that the starting widget
    // qualifies, so the inner loop must end.
    for (int i = 0; i < 4; ++i) {
        chain.append(c->objectName());
        do {
            c = c->nextInFocusChain();
        } while (c->focusPolicy() == Qt::NoFocus || c->objectName().isEmpty()
                 || c->objectName().startsWith("qt_"));
    }
    QCOMPARE(chain, (QStringList{"lv_FileExplorer", "lv_Files", "dcb_Drive", "se_MaxThreads"}));
}

// The full list of tooltips is compared, so a tooltip on any other child fails the test. Unnamed
// widgets are not filtered out: one with a tooltip would add an empty name that the expected list
// lacks.
void TestMainWindow::tooltipsOnlyWhereShown()
{
    Tfrm_UZ_main &w = m_atStart->window();
    QStringList withTooltip;
    for (QWidget *c : w.findChildren<QWidget *>()) {
        if (!c->toolTip().isEmpty())
            withTooltip.append(c->objectName());
    }
    withTooltip.sort();
    QStringList expected{"Image1", "Label1", "se_MaxThreads", "compressorLabel"};
    for (int k = 1; k <= 9; ++k)
        expected << QStringLiteral("btn_t%1").arg(k);
    expected.sort();
    QCOMPARE(withTooltip, expected);
    QCOMPARE(w.Image1->toolTip(), QStringLiteral("click for about info"));
    QVERIFY(w.Label1->toolTip().startsWith(QStringLiteral("mail me: ")));
    QCOMPARE(w.btn_t4->toolTip(), QStringLiteral("click to cancel"));
    // The about panel's links keep their address in the hint, never as a tooltip.
    for (int i = 13; i <= 18; ++i) {
        auto *l = w.findChild<QLabel *>(QStringLiteral("Label%1").arg(i));
        // The hint is read through hint::get(), which still returns the address although the label
        // has no tooltip. links() relies on the same stored hint for the address it expects.
        QCOMPARE(hint::get(l), l->text());
        QVERIFY(l->text().startsWith(QStringLiteral("http://")));
    }
}

void TestMainWindow::fonts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("family");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<QColor>("color"); // invalid: the window text colour

    const QColor gold(253, 203, 2);
    QTest::newRow("window") << "frm_UZ_main" << "Arial" << 11 << false << QColor();
    QTest::newRow("button") << "btn_AddFile" << "Arial" << 11 << false << QColor();
    QTest::newRow("exit") << "btn_Exit" << "MS Sans Serif" << 11 << false << gold;
    QTest::newRow("max threads") << "lbl_MaxThreads" << "MS Sans Serif" << 11 << false << QColor(128, 128, 128);
    QTest::newRow("author") << "Label1" << "MS Sans Serif" << 11 << false << gold;
    QTest::newRow("written by") << "Label2" << "MS Sans Serif" << 11 << false << gold;
    QTest::newRow("version") << "lbl_Version" << "MS Sans Serif" << 11 << false << gold;
    QTest::newRow("about panel") << "pnl_About" << "Arial" << 13 << false << QColor();
    QTest::newRow("credit line") << "Label3" << "Arial" << 13 << false << QColor();
    QTest::newRow("heading") << "Label9" << "Arial" << 13 << false << QColor();
    QTest::newRow("mail link") << "Label5" << "Arial" << 12 << true << QColor(0, 0, 255);
    QTest::newRow("web link") << "Label18" << "Arial" << 12 << true << QColor(0, 0, 255);
    QTest::newRow("close") << "SpeedButton1" << "Arial" << 11 << false << QColor();
}

// Checks the font and colour a control asks for. QFont::family() returns the requested name and
// not the font that was substituted for it, so the test does not need Arial or MS Sans Serif to be
// installed.
void TestMainWindow::fonts()
{
    QFETCH(QString, name);
    QFETCH(QString, family);
    QFETCH(int, pixels);
    QFETCH(bool, underline);
    QFETCH(QColor, color);
    Tfrm_UZ_main &w = m_atStart->window();
    // findChild() searches only below the window, so the row for the window itself needs its own
    // case.
    QWidget *c = name == w.objectName() ? &w : w.findChild<QWidget *>(name);
    QVERIFY(c);
    QCOMPARE(c->font().family(), family);
    // pixelSize() is -1 for a font set in points, so this also demands that sizes are given in
    // pixels and do not vary with the screen resolution.
    QCOMPARE(c->font().pixelSize(), pixels);
    QCOMPARE(c->font().underline(), underline);
    const QColor expected = color.isValid() ? color : w.palette().color(QPalette::WindowText);
    // The Active group is named explicitly, so the result does not depend on whether the test
    // window has the focus.
    QCOMPARE(c->palette().color(QPalette::Active, QPalette::WindowText), expected);
}

// Image1 opens and closes the panel in turn, and SpeedButton1 only closes it. The last click shows
// that closing through SpeedButton1 counts as well: the next click on Image1 opens the panel at
// once and does not merely close it a second time.
void TestMainWindow::aboutPanelToggles()
{
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.lv_Files->setCurrentIndex({});
    QVERIFY(w.pnl_About->isHidden());
    QTest::mouseClick(w.Image1, Qt::LeftButton);
    QVERIFY(w.pnl_About->isVisible());
    QTest::mouseClick(w.Image1, Qt::LeftButton);
    QVERIFY(w.pnl_About->isHidden());
    QTest::mouseClick(w.Image1, Qt::LeftButton);
    QVERIFY(w.pnl_About->isVisible());
    QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
    QVERIFY(w.pnl_About->isHidden());
    QTest::mouseClick(w.Image1, Qt::LeftButton);
    QVERIFY(w.pnl_About->isVisible());
}

// An empty "opened" means that nothing may be opened. That covers Label1, which reacts to a
// double-click but not to a single one.
void TestMainWindow::links_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("doubleClick");
    QTest::addColumn<QString>("opened");

    const QString author = QStringLiteral("mailto:tobin.marsh@example.org?subject=Gromble");
    QTest::newRow("author's name, single click") << "Label1" << false << QString();
    QTest::newRow("author's name, double-click") << "Label1" << true << author;
    QTest::newRow("author's mail") << "Label5" << false << author;
    QTest::newRow("co-author's mail")
        << "Label6" << false << QStringLiteral("mailto:ada.ferrow@example.org?subject=Gromble");
    for (int i = 13; i <= 18; ++i)
        QTest::newRow(qPrintable(QStringLiteral("Label%1").arg(i)))
            << QStringLiteral("Label%1").arg(i) << false << QStringLiteral("=hint");
}

void TestMainWindow::links()
{
    QFETCH(QString, name);
    QFETCH(bool, doubleClick);
    QFETCH(QString, opened);
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Most of the labels lie on the panel that is hidden at start. It is shown directly here, so
    // this test does not depend on the clicks that aboutPanelToggles() covers.
    w.pnl_About->show();
    auto *l = w.findChild<QLabel *>(name);
    QVERIFY(l);
    if (opened == QLatin1String("=hint"))
        opened = hint::get(l);
    if (doubleClick)
        QTest::mouseDClick(l, Qt::LeftButton);
    else
        QTest::mouseClick(l, Qt::LeftButton);
    // The whole list is compared, so a link that opened twice would fail just like one that did
    // not open.
    QCOMPARE(f.shell.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
}

void TestMainWindow::exitCloses()
{
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTest::mouseClick(w.btn_Exit, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QVERIFY(f.dialogs.isEmpty()); // no confirmation question
}

// The application title and the window caption are separate texts. Progress such as "38%" goes
// into the title, which is seen for the minimised window, while the caption must stay as it is.
void TestMainWindow::applicationTitleApartFromCaption()
{
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    ApplicationTitle::instance().setText(QStringLiteral("Gromble - 38%"));
    QCOMPARE(w.windowTitle(), QStringLiteral("-=] Gromble [=-"));
#ifdef Q_OS_WIN
    // The taskbar entry shows the title while the window is minimised.
    QCOMPARE(w.windowHandle()->title(), QStringLiteral("-=] Gromble [=-"));
    w.showMinimized();
    QTRY_VERIFY(w.isMinimized());
    QCOMPARE(w.windowHandle()->title(), QStringLiteral("Gromble - 38%"));
    w.showNormal();
    // Restoring is finished by the event loop, so the caption is polled until it is back.
    QTRY_COMPARE(w.windowHandle()->title(), QStringLiteral("-=] Gromble [=-"));
#else
    QCOMPARE(w.windowIconText(), QStringLiteral("Gromble - 38%"));
#endif
    // The title object is shared by the process, so it goes back to the value set in
    // initTestCase() for the tests that follow.
    ApplicationTitle::instance().setText(QStringLiteral("Gromble"));
}

// What a tooltip shows of `tip`: its label takes a text that looks like
// markup for markup.
static QString shownAsTooltip(const QString &tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

// A slot button's hint carries a file's name, which is shown as written.
void TestMainWindow::hintsShowNamesAsWritten_data()
{
    QTest::addColumn<QString>("hint");
    QTest::newRow("plain") << "DM-Deck.unr - click to cancel";
    QTest::newRow("bold tags") << "<b>DM-Deck</b>.unr - click to cancel";
    QTest::newRow("entity") << "DM-&amp;.unr - click to cancel";
    QTest::newRow("line break tag") << "DM<br>Deck.unr - click to cancel";
    QTest::newRow("blanks in a row") << "<i>DM   Deck</i>.unr - click to cancel";
}

// The stored hint must come back unchanged, while the tooltip may be encoded as long as it reads
// the same. Switching the tooltip off must empty it without losing the hint, so that switching it
// on again restores the same text.
void TestMainWindow::hintsShowNamesAsWritten()
{
    // This local has the same name as the scope used in hint::set(). That works because a name
    // before :: is looked up only among namespaces, types and templates.
    QFETCH(QString, hint);
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    hint::set(w.btn_t3, hint);
    QCOMPARE(hint::get(w.btn_t3), hint);
    QCOMPARE(shownAsTooltip(w.btn_t3->toolTip()), hint);
    hint::setShown(w.btn_t3, false);
    QCOMPARE(w.btn_t3->toolTip(), QString());
    hint::setShown(w.btn_t3, true);
    QCOMPARE(shownAsTooltip(w.btn_t3->toolTip()), hint);
}

// Message texts carry names: "<b>Maps</b>" shows those characters, in the
// general error report and in the window's own message boxes.
void TestMainWindow::messageBoxesShowNamesAsWritten()
{
    const QString text = QStringLiteral("Cannot open file /home/ada/<b>Maps</b>/DM-&amp;.unr");
    // Starts at a value other than the expected one, so the test fails if no message box ever
    // appears.
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    QTimer answer;
    // report() returns only after its box is closed, so the box has to be read and accepted from
    // inside its own event loop. The timer repeats every 10 ms because the box may not be up yet
    // at the first tick.
    connect(&answer, &QTimer::timeout, this, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            format = box->textFormat();
            shown = box->text();
            box->accept();
        }
    });
    answer.start(10);
    errorreport::report(text);
    answer.stop();
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text);

    WindowFixture f;
    QList<Qt::TextFormat> formats;
    // Stands in for the user: it records the text format of each message box and answers with
    // Rejected, so nothing waits for a click.
    f.answerDialog = [&](QDialog &dialog) {
        if (auto *box = qobject_cast<QMessageBox *>(&dialog))
            formats.append(box->textFormat());
        return int(QDialog::Rejected);
    };
    Tfrm_UZ_main &w = f.create();
    w.setUTDir(QDir::toNativeSeparators(f.programDir() + "/<b>UT</b>/"));
    // The handler is called directly because btn_Gromble is disabled at start and a simulated
    // click would not reach it. Exactly one message box is expected.
    w.btn_GrombleClick(w.btn_Gromble); // no compressor there: a message box
    QCOMPARE(formats, QList<Qt::TextFormat>{Qt::PlainText});
}

// The pixels of `w` where `c` lies, as the window paints them.
static QImage paintedAt(Tfrm_UZ_main &w, QWidget *c)
{
    return w.grab(QRect(c->mapTo(&w, QPoint(0, 0)), c->size())).toImage().convertToFormat(QImage::Format_RGB32);
}

// The smallest rectangle holding every pixel that differs, in the window's
// (not the device's) pixels.
static QRect changedArea(const QImage &a, const QImage &b)
{
    QRect box;
    for (int y = 0; y < qMin(a.height(), b.height()); ++y) {
        for (int x = 0; x < qMin(a.width(), b.width()); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
        }
    }
    const qreal ratio = a.devicePixelRatio();
    return QRect(qFloor(box.x() / ratio), qFloor(box.y() / ratio), qCeil(box.width() / ratio),
                 qCeil(box.height() / ratio));
}

// Each caption of the control column and the digit of se_MaxThreads is
// painted whole where it belongs: the pixels of the control with its text
// and without it differ over the text's own extent, inside the control.
// (Under Wine the digit once landed above its field and nothing of it showed.)
void TestMainWindow::textsPainted_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("upClicks"); // on the spin edit's up button first
    for (const char *name : {"btn_AddFile", "btn_RemoveFile", "btn_Gromble", "btn_UTdir", "btn_t1",
                             "btn_Exit", "lbl_MaxThreads"})
        QTest::newRow(name) << name << 0;
    QTest::newRow("se_MaxThreads at start") << "se_MaxThreads" << 0;
    QTest::newRow("se_MaxThreads after its up button") << "se_MaxThreads" << 1;
}

// Paints the control with its text, removes the text, paints it again and examines the area that
// changed. Anything that differs between the two pictures for another reason, such as a blinking
// cursor, would distort the result.
void TestMainWindow::textsPainted()
{
    QFETCH(QString, control);
    QFETCH(int, upClicks);
    WindowFixture f;
    Tfrm_UZ_main &w = f.create();
    w.btn_t1->show(); // as during a run
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QWidget *c = w.findChild<QWidget *>(control);
    QVERIFY(c);

    // The area whose pixels are compared. For a spin edit it is narrowed to the inner line edit,
    // so the digit has to fit that field and not just the whole control.
    QWidget *area = c;
    QString text;
    std::function<void()> clear;
    if (auto *spin = qobject_cast<SpinEdit *>(c)) {
        for (int i = 0; i < upClicks; ++i)
            QTest::mouseClick(spin, Qt::LeftButton, Qt::NoModifier, testsupport::spinButtonCentre(*spin, QStyle::SC_SpinBoxUp));
        QLineEdit *edit = spin->findChild<QLineEdit *>();
        // No text cursor in the pictures: it is no part of the digit.
        spin->clearFocus();
        QTRY_VERIFY(!edit->hasFocus());
        area = edit;
        text = edit->text();
        // The spin edit starts at 3 and each click on its up button adds 1.
        QCOMPARE(text, QString::number(3 + upClicks));
        clear = [edit] { edit->clear(); };
    } else {
        // Buttons and labels are unrelated classes, so the text is read and cleared through the
        // "text" property that they share by name.
        text = c->property("text").toString();
        QVERIFY(!text.isEmpty());
        clear = [c] { c->setProperty("text", QString()); };
    }
    const QImage with = paintedAt(w, area);
    clear();
    const QImage without = paintedAt(w, area);
    const QRect changed = changedArea(with, without);
    const QRect glyphs = area->fontMetrics().tightBoundingRect(text);
    QDir::setCurrent(QDir::tempPath()); // the first listing went into the program folder
    // Whole: as tall as the text and nearly as wide (the outer edges of
    // smoothed letters may match the background), and cut by no edge.
    const bool whole = changed.height() >= glyphs.height() - 1 && changed.width() >= glyphs.width() - 3
        && QRect(QPoint(1, 1), area->size() - QSize(2, 2)).contains(changed);
    // The message ends with the family that QFontInfo resolved, because a substituted font changes
    // the size of the text and may explain a failure.
    QVERIFY2(whole, qPrintable(QStringLiteral("\"%1\" in %2 x %3: painted %4 x %5 at %6,%7, the text is %8 x %9 (%10)")
                                   .arg(text)
                                   .arg(area->width())
                                   .arg(area->height())
                                   .arg(changed.width())
                                   .arg(changed.height())
                                   .arg(changed.x())
                                   .arg(changed.y())
                                   .arg(glyphs.width())
                                   .arg(glyphs.height())
                                   .arg(QFontInfo(area->font()).family())));
}

// An empty "ini" means that no settings file is written, which tests the default.
void TestMainWindow::compressorShown_data()
{
    QTest::addColumn<QByteArray>("ini"); // beside the program before it starts
    QTest::addColumn<QString>("shown");  // the label's second line
    QTest::newRow("the game's by default") << QByteArray() << "the game's";
    QTest::newRow("Gromble's own, as the settings have it")
        << QByteArray("[general]\nCompressor=builtin\n") << "Gromble's own";
}

// Which compressor the next run uses shows at the foot of the control
// column, whole, and follows the queue menu's item.
void TestMainWindow::compressorShown()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, shown);
    WindowFixture f;
    if (!ini.isEmpty())
        QVERIFY(testsupport::writeFile(QDir(f.programDir()).filePath(QStringLiteral("Gromble.ini")), ini));
    Tfrm_UZ_main &w = f.create();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto *label = w.findChild<QLabel *>(QStringLiteral("compressorLabel"));
    QVERIFY(label);
    QCOMPARE(label->parentWidget(), static_cast<QWidget *>(w.pnl_Ctrls));
    QCOMPARE(label->text(), QStringLiteral("compressor:\n") + shown);
    QVERIFY(label->isVisible());
    // Whole, inside the column, above the exit button's line.
    for (const QString &line : label->text().split(QLatin1Char('\n')))
        QVERIFY2(label->fontMetrics().horizontalAdvance(line) <= label->width(), qPrintable(line));
    // The label has two lines, so its height must hold two line heights of its font.
    QVERIFY(2 * label->fontMetrics().height() <= label->height());
    QVERIFY(w.pnl_Ctrls->rect().contains(label->geometry()));
    // Together with the next check this keeps the label between the two bevels, within y 131 to
    // 332 of the column. That is the strip where the btn_t buttons also appear.
    QVERIFY(label->geometry().bottom() < w.Bevel1->geometry().top());
    QVERIFY(label->geometry().top() > w.Bevel4->geometry().bottom());

    auto *own = w.findChild<QAction *>(QStringLiteral("builtinCompressorAction"));
    // setChecked() emits toggled() but not triggered(), so the label has to follow the item's
    // state and not only a click on the menu. Flipping it must show the other compressor: without
    // a settings file "the game's" turns into "Gromble's own".
    own->setChecked(!own->isChecked());
    QCOMPARE(label->text(), QStringLiteral("compressor:\n")
                                + (ini.isEmpty() ? QStringLiteral("Gromble's own") : QStringLiteral("the game's")));
}

// Supplies main() with a QApplication, which widgets need before they can be created. The moc file
// is included after it because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
