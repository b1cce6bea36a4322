#include "app/applicationtitle.h"
#include "app/mainwindow.h"
#include "browser/drivecombobox.h"
#include "browser/fileexplorerlist.h"
#include "codec/samplepackage.h"
#include "compress/compressionrun.h"
#include "compress/compressthread.h"
#include "compress/queuemodel.h"
#include "compress/queueview.h"
#include "controls/hint.h"
#include "controls/speedbutton.h"
#include "controls/spinedit.h"
#include "files/uzfile.h"
#include "support/realgame.h"
#include "support/testsupport.h"
#include "uz/uzcodec.h"
#include "worker/standingame.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocalServer>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using testsupport::WindowFixture;

namespace {

// The caption a run shows at its start; progress and the ending are added after two blanks, as in
// "  (done)".
const QString Caption = QStringLiteral("-=] Gromble [=-");

// Steps a test takes while the run is going on: each waits for its condition
// and then acts. They run from a timer, so also inside the run's own wait.
class Script : public QObject
{
public:
    // The timer runs from construction on, but ticks arrive only while events are processed. Steps
    // added before the click therefore can't fire until the test waits or the run spins its own
    // event loop.
    Script()
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    // Steps run strictly in the order added: a later condition isn't even asked until the earlier
    // step has acted. The functions mostly hold references to the fixture and to locals, so a
    // script is declared after its fixture and is destroyed before it.
    void then(std::function<bool()> ready, std::function<void()> act)
    {
        m_steps.append({std::move(ready), std::move(act)});
    }
    // Tells a run that ended with steps still outstanding from one that went as planned. It is
    // already true while the last action runs, because m_next is advanced before the call.
    bool finished() const { return m_next == m_steps.size(); }
    int reached() const { return m_next; }
    // Checked at every tick; a false result is remembered.
    std::function<bool()> invariant;
    // Stays false once a tick has seen the invariant broken, so a short violation in the middle of
    // a run still shows at the end.
    bool invariantHeld = true;

private:
    void tick()
    {
        // Looked at before the steps, so a tick judges the state the run reached by itself and not
        // what an action is about to change.
        if (invariant && !invariant())
            invariantHeld = false;
        // Conditions that already hold are used up in one tick: three ready steps act one after
        // another without waiting another 5 ms.
        while (m_next < m_steps.size() && m_steps[m_next].ready()) {
            // Advance first: an action may start a nested wait that ticks again.
            const int step = m_next++;
            // Uses the saved index, not m_next. If the action of step 1 opens a dialog that
            // processes events, a nested tick finds m_next at 2 and goes on with step 2 instead of
            // repeating step 1.
            m_steps[step].act();
        }
    }
    struct Step
    {
        std::function<bool()> ready;
        std::function<void()> act;
    };
    QList<Step> m_steps;
    int m_next = 0;
    QTimer m_timer;
};

// The main window on a stand-in game, shown (off screen), with a log of which
// file each slot received and of the caption and title texts.
struct RunFixture : QObject
{
    // Declared before w, whose initializer uses fx.services and fx.window(). Being first it is
    // also destroyed last of these members, after the lists the logging below writes to.
    WindowFixture fx;
    StandinGame game;
    // The helpers index this by row, so files[row] has to be the package shown in that row. Tests
    // see to it by using names that sort in the order they are appended.
    QStringList files;         // as queued, in row order once sorted
    // Grows over the whole life of the fixture and isn't reset between runs, so a second run's
    // entries follow the first run's.
    QList<QPair<int, QString>> given; // slot (1-based), hint, in order
    QStringList captions;
    QStringList titles;
    // Icon and buttons of the last message box the default answer below has seen; a test that
    // replaces that answer no longer fills them.
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons boxButtons;

    // Bound in the constructor by a comma expression: `setup` changes the services first, then
    // fx.window() makes the window with them. The void() arm gives both branches of the
    // conditional the same type when no setup is passed. The reference dangles once a test resets
    // fx.win, so nothing may go through w after that.
    Tfrm_UZ_main &w;

    // `setup` adjusts the window's services before the window is made.
    explicit RunFixture(const std::function<void(Services &)> &setup = {})
        : w((setup ? setup(fx.services) : void(), fx.window()))
    {
        // Dialogs are answered by this function instead of a user, which keeps a click that opens
        // one from blocking the test. It accepts whatever comes; tests that need another answer
        // assign their own.
        fx.answerDialog = [this](QDialog &d) {
            if (auto *box = qobject_cast<QMessageBox *>(&d)) {
                boxIcon = box->icon();
                boxButtons = box->standardButtons();
            }
            return int(QDialog::Accepted);
        };
        w.show(); // reads the (absent) settings file
        w.setUTDir(game.utDir());
        // Watches the nine slot buttons; index k here is slot k + 1 in the log.
        for (int k = 0; k < 9; ++k)
            w.slotButtons()[k]->installEventFilter(this);
        connect(&w, &QWidget::windowTitleChanged, this, [this](const QString &t) { captions.append(t); });
        connect(&ApplicationTitle::instance(), &ApplicationTitle::changed, this,
                [this](const QString &t) { titles.append(t); });
        // The title object is shared by the whole process and may still hold an earlier test's
        // text. Both texts are set to known values, and "idle" differs from a run's caption, so
        // the change at the start of a run is signalled and logged.
        ApplicationTitle::instance().setText(QStringLiteral("Gromble"));
        w.setCaption(QStringLiteral("idle"));
        // Drops the entries that the two calls above have just caused, so the logs begin with the
        // run.
        captions.clear();
        titles.clear();
    }
    // Takes the event filter off before the members go. `given` is destroyed earlier than fx, so a
    // tooltip change while the window is torn down would otherwise be appended to a list that no
    // longer exists.
    ~RunFixture() override
    {
        // The buttons exist only as long as the window does, and the closing tests reset fx.win
        // themselves, hence the check on each pass.
        for (int k = 0; k < 9; ++k)
            if (fx.win)
                w.slotButtons()[k]->removeEventFilter(this);
    }

    // Turns a tooltip change on a shown slot button into a hand-over entry: the slot number is the
    // button's position in slotButtons() plus one, so the third button gives 2 + 1 = 3. It relies
    // on the run showing the button before setting its hint. Returning false passes the event on
    // to the button.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::ToolTipChange) {
            // The cast holds because the constructor installs this filter on slot buttons and
            // nothing else.
            auto *b = static_cast<QWidget *>(o);
            // Hint changes on a hidden button are no hand-over. isHidden() asks for the button's
            // own flag, so the answer doesn't depend on whether the window around it is showing.
            if (!b->isHidden())
                given.append({int(std::find(w.slotButtons().begin(), w.slotButtons().end(), b)
                                  - w.slotButtons().begin()) + 1,
                              hint::get(b)});
        }
        return false;
    }

    // Queues packages named "<prefix>NN.unr", all in `mode`.
    void queue(int count, const QString &mode, const QString &prefix = QStringLiteral("DM-Row"))
    {
        // The number has two digits with a leading zero: i = 0 gives "DM-Row01.unr" and i = 9
        // gives "DM-Row10.unr". Without the zero "DM-Row10" would sort before "DM-Row2", and
        // files[row] would no longer match the row.
        for (int i = 0; i < count; ++i)
            files.append(game.package(prefix + QStringLiteral("%1.unr").arg(i + 1, 2, 10, QLatin1Char('0')), mode));
        // Goes through the whole of `files`, not just the new ones, so a second call on the same
        // fixture would hand in the earlier packages again.
        for (const QString &f : files)
            w.AddFileToQueue(f);
    }
    QueueModel &q() { return *w.queue(); }
    QString after(int row) { return q().text(row, QueueModel::After); }
    QString ratio(int row) { return q().text(row, QueueModel::Ratio); }
    QString uz(int row) { return files[row] + QStringLiteral(".uz"); }
    // Hand-overs since the fixture was made, ended ones included. After a run of two rows, a
    // second run of the same two brings it to 4.
    int started() const { return int(given.size()); }
    // A slot counts as busy while its button isn't hidden, which is what a user would see rather
    // than what the run keeps internally.
    int busy() const
    {
        int n = 0;
        for (SpeedButton *b : w.slotButtons())
            n += !b->isHidden();
        return n;
    }
    // In hand-over order, so a slot used again appears again: {1, 2, 2} means the third file went
    // to slot 2.
    QList<int> slotsGiven() const
    {
        QList<int> out;
        for (const auto &g : given)
            out.append(g.first);
        return out;
    }
    // Every busy slot's compressor has started (a cancel before that finds
    // nothing to end).
    bool compressorsRunning() const
    {
        // With no busy slot the loop finds nothing to object to and the result is true. A caller
        // that needs compressors to be there has to ask for the number of started or busy slots as
        // well.
        for (int k = 0; k < 9; ++k)
            if (!w.slotButtons()[k]->isHidden() && !w.run().slotWorker(k)->compressorRunning())
                return false;
        return true;
    }
    // Reads the caption, so after one run it stays true until the next start replaces the text.
    // Tests with a second run rely on the click or menu action changing the caption before it
    // returns; otherwise their wait would pass at once on the old ending.
    bool ended() const
    {
        return w.windowTitle().endsWith(QLatin1String("(done)"))
            || w.windowTitle().endsWith(QLatin1String("(aborted)"));
    }
    // The controls a run disables while it goes on and enables again at its end.
    QList<QWidget *> locked() const
    {
        return {w.lv_FileExplorer, w.lv_Files, w.btn_AddFile, w.btn_RemoveFile,
                w.btn_UTdir, w.btn_Exit, w.dcb_Drive};
    }
    // allLocked(true) asks whether all of them are disabled, allLocked(false) whether all are
    // enabled. A mixture gives false for both, so one is not the negation of the other.
    bool allLocked(bool state) const
    {
        for (QWidget *c : locked())
            if (c->isEnabled() == state)
                return false;
        return true;
    }
    // A text instead of a pointer or shape, so that "no override cursor" and a certain shape can
    // be compared in the same way.
    static QString busyCursor()
    {
        const QCursor *c = QApplication::overrideCursor();
        return c ? QString::number(c->shape()) : QStringLiteral("none");
    }
};

// The size as the After column shows it. A missing file gives "0", so comparing a cell with this
// also fails when the cell holds "[ERROR]" or is empty.
QString sizeOf(const QString &path)
{
    return QString::number(QFileInfo(path).size());
}

// A file that can't be opened gives empty bytes, just like an empty file; callers who care have to
// check which it was.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared, a
// function called x_data supplying the rows for x. Tests share no members, so each can be run by
// itself.
class TestRun : public QObject
{
    Q_OBJECT

private slots:
    void oneRow();
    void slotAssignment_data();
    void slotAssignment();
    void progressOfEightRows();
    void limitChangedDuringRun();
    void cancelOneSlotWhileRowsWait();
    void abortAll_data();
    void abortAll();
    void secondRunClearsAndRefills();
    void results_data();
    void results();
    void compressorMissing();
    void compressorMissingOffersOwn_data();
    void compressorMissingOffersOwn();
    void realCompressor();
    void windowsCompressorWithoutWine();
    void closingDuringRun();
    void updateQuestionDuringRun();
    void queueMenuRetrySkipAndRedirect();
    void settingsNotesInTheFooter_data();
    void settingsNotesInTheFooter();
    void ownCompressor_data();
    void ownCompressor();
    void ownCompressorGameReadsBack();
    void closingStopsOwnCompressor();
    void cleanup();
};

// Qt Test calls this after each test function and each data row. A cursor left overridden is
// reported at the test that left it, not at a later one.
void TestRun::cleanup()
{
    QCOMPARE(RunFixture::busyCursor(), QStringLiteral("none"));
    // Threads can outlive the window that started them. They are waited for here, so that none
    // still works on files, or is counted, when the next test begins.
    QTRY_COMPARE_WITH_TIMEOUT(TCompressThread::releasedStillRunning(), 0, 30000);
}

// Holds the single file in "waitfor" while the step notes down how the window looks in mid-run.
// The values are compared after the run, because a failing QCOMPARE inside the lambda would return
// from the lambda only and the file would never be let go.
void TestRun::oneRow()
{
    RunFixture f;
    f.queue(1, QStringLiteral("waitfor"), QStringLiteral("DM-One"));
    Script s;
    QString hintSeen, cursorSeen, captionSeen;
    bool lockedSeen = false, abortShown = false, startHidden = false;
    // Planted so that an empty footer during the run proves the start cleared it, rather than that
    // there was nothing to clear.
    f.w.lv_Files->setFooter(QStringLiteral("an earlier run's totals"));
    // Differs from an empty footer, so the check below fails if the step never ran.
    QString footerSeen = QStringLiteral("not looked at");
    s.then([&] { return f.started() == 1; }, [&] {
        footerSeen = f.w.lv_Files->footer();
        hintSeen = hint::get(f.w.btn_t1);
        cursorSeen = RunFixture::busyCursor();
        captionSeen = f.w.windowTitle();
        lockedSeen = f.allLocked(true);
        abortShown = !f.w.btn_Abort->isHidden();
        startHidden = f.w.btn_Gromble->isHidden();
        StandinGame::go(f.files[0]);
    });
    // The click starts the run; the wait after it processes the events in which the script's timer
    // ticks.
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);

    QCOMPARE(f.slotsGiven(), QList<int>{1});
    QCOMPARE(hintSeen, QStringLiteral("DM-One01.unr - click to cancel"));
    QCOMPARE(cursorSeen, QString::number(Qt::BusyCursor));
    QCOMPARE(captionSeen, Caption);
    QVERIFY(lockedSeen);
    QVERIFY(abortShown);
    QVERIFY(startHidden);

    // With one file the progress goes straight to 1 of 1, so there is a single percent step. The
    // lists are compared whole, and a repeated or extra change would fail too.
    QCOMPARE(f.captions, (QStringList{Caption, Caption + "  (100% completed)", Caption + "  (done)"}));
    QCOMPARE(f.titles, (QStringList{"Gromble - 100%", "Gromble"}));
    QCOMPARE(f.after(0), sizeOf(f.uz(0)));
    // The same rounding as in the cell: the .uz size as a percentage of the package size, to the
    // nearest whole number.
    const qint64 r = qRound64(100.0 * QFileInfo(f.uz(0)).size() / QFileInfo(f.files[0]).size());
    QCOMPARE(f.ratio(0), QString::number(r) + "%");
    QVERIFY(f.w.btn_t1->isHidden());
    QVERIFY(f.w.btn_Abort->isHidden());
    QVERIFY(!f.w.btn_Gromble->isHidden());
    QVERIFY(f.w.btn_Gromble->isEnabled());
    QVERIFY(f.allLocked(false));
    QCOMPARE(f.w.run().runningCount(), 0);
    // The count of finished files can still be read after the run has ended; it isn't reset with
    // the running count.
    QCOMPARE(f.w.run().finishedCount(), 1);
    // The totals show under the queue once the run is over, and only then.
    QCOMPARE(footerSeen, QString());
    QVERIFY2(f.w.lv_Files->footer().startsWith(QStringLiteral("1 compressed: ")), qPrintable(f.w.lv_Files->footer()));
    // The text alone could be set on a label that is hidden, so the label itself is looked at as
    // well.
    QVERIFY(f.w.lv_Files->findChild<QLabel *>(QStringLiteral("queueFooter"))->isVisible());
}

void TestRun::slotAssignment_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<int>>("releaseOrder"); // rows let go, one at a time
    // The slot, counted from 1, that each row gets. In the twelve-row case row 4 ends first and
    // frees slot 5 for row 9, then row 0 frees slot 1 for row 10 and row 8 frees slot 9 for row
    // 11. That gives the closing 5, 1, 9.
    QTest::addColumn<QList<int>>("slotOfRow");

    // 1 and 2 start; 2 ends first and 3 takes slot 2; 1 ends, 4 takes slot 1;
    // 4 ends, 5 takes slot 1.
    QTest::newRow("five rows, limit 2") << 5 << 2 << QList<int>{1, 0, 3, 2, 4}
                                        << QList<int>{1, 2, 2, 1, 1};
    // Nine run, the tenth waits for the first end.
    QTest::newRow("twelve rows, limit 9") << 12 << 9 << QList<int>{4, 0, 8, 1, 2, 3, 5, 6, 7, 9, 10, 11}
                                          << QList<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 5, 1, 9};
    QTest::newRow("three rows, limit 1") << 3 << 1 << QList<int>{0, 1, 2} << QList<int>{1, 1, 1};
}

// Lets one file go at a time and waits for the next start in between, so one slot is free at each
// choice and the expected slot is certain. With 5 rows and limit 2 the steps wait for 2, 3, 4, 5
// and 5 starts.
void TestRun::slotAssignment()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(QList<int>, releaseOrder);
    QFETCH(QList<int>, slotOfRow);

    RunFixture f;
    f.w.se_MaxThreads->setValue(limit);
    f.queue(rows, QStringLiteral("waitfor"));
    Script s;
    // Never more busy than the limit, never more started than ended allow.
    int released = 0;
    // Starts may exceed the limit only by the number of files let go, which shows that no slot is
    // filled before one has been given back.
    s.invariant = [&] { return f.busy() <= limit && f.started() <= limit + released; };
    for (int i = 0; i < rows; ++i) {
        // Copied per pass because the step runs long after the loop is over.
        const int row = releaseOrder[i];
        // Near the end min() stops at `rows`, so the last steps hold at once and their files are
        // let go in the same tick. That does no harm to the slot order, since no row is waiting
        // for a slot by then.
        s.then([&f, &released, limit, rows] { return f.started() == std::min(limit + released, rows); },
               [&f, &released, row] {
                   // Counted before the file is let go, so the start that follows is already
                   // allowed for when the invariant is next checked.
                   ++released;
                   StandinGame::go(f.files[row]);
               });
    }
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 120000);
    // Also makes the indexing below valid: the last step waited for `rows` starts, so `given` has
    // an entry for each row.
    QVERIFY(s.finished());
    QVERIFY(s.invariantHeld);

    // Row r's file went to slot slotOfRow[r]; rows were handed out in order.
    QList<int> slotsByRow;
    for (int r = 0; r < rows; ++r) {
        QCOMPARE(f.given[r].second, QFileInfo(f.files[r]).fileName() + " - click to cancel");
        slotsByRow.append(f.given[r].first);
    }
    QCOMPARE(slotsByRow, slotOfRow);
    QCOMPARE(f.w.windowTitle(), Caption + "  (done)");
    for (int r = 0; r < rows; ++r)
        QCOMPARE(f.after(r), sizeOf(f.uz(r)));
}

void TestRun::progressOfEightRows()
{
    RunFixture f;
    // One file at a time, so no two ends can fall together and each gets its own caption and
    // title.
    f.w.se_MaxThreads->setValue(1);
    f.queue(8, QString());
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 120000);
    // Steps of 100 / 8 = 12.5. The halves go to the even neighbour: 12.5 shows as 12 and 37.5 as
    // 38, 62.5 as 62 and 87.5 as 88. Plain rounding up would give 13 and 63 and fail here.
    const QStringList percents = {"12", "25", "38", "50", "62", "75", "88", "100"};
    QStringList captions{Caption};
    QStringList titles;
    for (const QString &p : percents) {
        captions.append(Caption + "  (" + p + "% completed)");
        titles.append("Gromble - " + p + "%");
    }
    captions.append(Caption + "  (done)");
    titles.append("Gromble");
    // Whole lists again: each percentage has to appear once and in order, with the bare caption
    // before and the ending after.
    QCOMPARE(f.captions, captions);
    QCOMPARE(f.titles, titles);
}

// Changes the limit twice while files are held. Two run, raising it to 4 starts two more, and
// lowering it to 1 leaves the four running but lets no fifth start until the last of them has
// ended.
void TestRun::limitChangedDuringRun()
{
    RunFixture f;
    f.w.se_MaxThreads->setValue(2);
    f.queue(8, QStringLiteral("waitfor"));
    Script s;
    // A value no run can produce, so a step that never came shows in the comparison.
    int startedAfterLowering = -1;
    // Raised from 2 to 4: two more start without any end.
    s.then([&] { return f.started() == 2; }, [&] { f.w.se_MaxThreads->setValue(4); });
    // Lowered to 1 with four running: they go on, nothing new starts until
    // fewer than one run.
    s.then([&] { return f.started() == 4; }, [&] {
        // Lowered before any file is let go, so the three ends that follow are already met with
        // the limit of 1.
        f.w.se_MaxThreads->setValue(1);
        for (int r = 0; r < 3; ++r)
            StandinGame::go(f.files[r]);
    });
    s.then([&] { return f.w.run().finishedCount() == 3; }, [&] {
        // Three of four have ended and one still runs, which is as many as the limit allows. The
        // count must therefore still be 4 here; only letting the fourth go makes room for a fifth.
        startedAfterLowering = f.started();
        StandinGame::go(f.files[3]);
    });
    // The last four rows go one by one: row 4 is let go at the fifth start, row 5 at the sixth,
    // and so on.
    for (int r = 4; r < 8; ++r)
        s.then([&f, r] { return f.started() == r + 1; }, [&f, r] { StandinGame::go(f.files[r]); });
    // Up to four starts anything goes, as the files from the higher limit may still be running.
    // From the fifth start on the new limit has to hold.
    s.invariant = [&] { return f.started() <= 4 || f.busy() <= 1; };
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 120000);
    QVERIFY(s.finished());
    QCOMPARE(startedAfterLowering, 4);
    QVERIFY(s.invariantHeld);
    QCOMPARE(f.slotsGiven().mid(0, 4), (QList<int>{1, 2, 3, 4}));
}

// Cancels one of two running files while a third waits, and checks that the run goes on with the
// freed slot. Only the cancelled row fails, and the other two end as usual.
void TestRun::cancelOneSlotWhileRowsWait()
{
    RunFixture f;
    f.w.se_MaxThreads->setValue(2);
    // Each package needs its own mode, so they are made by hand; the names sort A, B, C and keep
    // files[row] in step with the rows.
    f.files = {f.game.package("DM-A.unr", "waitfor"), f.game.package("DM-B.unr", "partial hang"),
               f.game.package("DM-C.unr", "waitfor")};
    for (const QString &file : f.files)
        f.w.AddFileToQueue(file);
    Script s;
    // B has written half its output when slot 2 is cancelled.
    s.then([&] { return f.started() == 2 && QFileInfo::exists(f.uz(1)) && f.compressorsRunning(); },
           [&] { f.w.btn_t2->click(); });
    // A third start can only be C in the cancelled slot, since A still holds slot 1. Only then are
    // A and C let go, so the slot choice can't be blurred by A ending early.
    s.then([&] { return f.started() == 3; }, [&] {
        StandinGame::go(f.files[0]);
        StandinGame::go(f.files[2]);
    });
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    // C took the cancelled slot, the lowest free one while slot 1 was busy.
    QCOMPARE(f.slotsGiven(), (QList<int>{1, 2, 2}));
    // A cancelled file counts as failed: no ratio, and the half-written .uz is deleted.
    QCOMPARE(f.after(1), QStringLiteral("[ERROR]"));
    QCOMPARE(f.ratio(1), QString());
    QVERIFY(!QFileInfo::exists(f.uz(1)));
    QCOMPARE(f.after(0), sizeOf(f.uz(0)));
    QCOMPARE(f.after(2), sizeOf(f.uz(2)));
    // Cancelling a slot isn't aborting the run, so the ending is "(done)".
    QCOMPARE(f.w.windowTitle(), Caption + "  (done)");
}

void TestRun::abortAll_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("modes");
    QTest::addColumn<int>("abortWhenStarted");
    QTest::addColumn<QList<int>>("letGoFirst");  // rows that end well before the abort
    QTest::addColumn<QStringList>("after");      // "ok", "[ERROR]" or "" per row
    QTest::newRow("rows still waiting") << 5 << 2 << QStringList(5, "hang") << 2 << QList<int>{}
                                        << QStringList{"[ERROR]", "[ERROR]", "", "", ""};
    QTest::newRow("every row handed out") << 2 << 2 << QStringList(2, "hang") << 2 << QList<int>{}
                                          << QStringList{"[ERROR]", "[ERROR]"};
    QTest::newRow("only slots 2 and 3 busy") << 3 << 3 << QStringList{"waitfor", "hang", "hang"}
                                             << 3 << QList<int>{0}
                                             << QStringList{"ok", "[ERROR]", "[ERROR]"};
}

// Lets the listed files end, waits until their ends are counted and the remaining compressors have
// started, then presses the abort button. Rows handed out by then turn to "[ERROR]", while rows
// still waiting keep empty cells because they were never tried.
void TestRun::abortAll()
{
    QFETCH(int, rows);
    QFETCH(int, limit);
    QFETCH(QStringList, modes);
    QFETCH(int, abortWhenStarted);
    QFETCH(QList<int>, letGoFirst);
    QFETCH(QStringList, after);

    RunFixture f;
    f.w.se_MaxThreads->setValue(limit);
    for (int r = 0; r < rows; ++r)
        f.files.append(f.game.package(QStringLiteral("DM-Abort%1.unr").arg(r), modes[r]));
    for (const QString &file : f.files)
        f.w.AddFileToQueue(file);
    Script s;
    QList<int> busyAtAbort;
    s.then([&] { return f.started() == abortWhenStarted; }, [&] {
        for (int r : letGoFirst)
            StandinGame::go(f.files[r]);
    });
    // With nothing to let go first this is 0 == 0, and the running compressors alone decide the
    // moment.
    s.then([&] { return f.w.run().finishedCount() == int(letGoFirst.size()) && f.compressorsRunning(); }, [&] {
        for (int k = 0; k < 9; ++k)
            if (!f.w.slotButtons()[k]->isHidden())
                busyAtAbort.append(k + 1);
        f.w.btn_Abort->click();
    });
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    QVERIFY(s.finished());

    QCOMPARE(f.w.windowTitle(), Caption + "  (aborted)");
    QCOMPARE(f.started(), abortWhenStarted);
    // Concerns the case where row 0 has ended and given slot 1 back: with no fourth row to fill
    // it, slots 2 and 3 are what the abort has to end.
    if (!letGoFirst.isEmpty())
        QCOMPARE(busyAtAbort, (QList<int>{2, 3}));
    for (int r = 0; r < rows; ++r) {
        // "ok" stands for a compressed row, whose text can only be worked out now that the .uz is
        // there; the other values are compared as they are.
        const QString expected = after[r] == "ok" ? sizeOf(f.uz(r)) : after[r];
        QCOMPARE(f.after(r), expected);
        if (after[r] != "ok")
            QCOMPARE(f.ratio(r), QString());
    }
    // Aborted files count as finished. In the third case one ended normally and two by the abort,
    // which makes the 3 that had started.
    QCOMPARE(f.w.run().finishedCount(), abortWhenStarted);
    QCOMPARE(f.w.run().runningCount(), 0);
    QCOMPARE(f.titles.last(), QStringLiteral("Gromble"));
    QVERIFY(f.allLocked(false));
    QVERIFY(f.w.btn_Abort->isHidden());
    QVERIFY(!f.w.btn_Gromble->isHidden());
    for (SpeedButton *b : f.w.slotButtons())
        QVERIFY(b->isHidden());
}

// Runs the same queue twice with the outcomes swapped, to show that nothing of the first run's
// cells or files survives into the second.
void TestRun::secondRunClearsAndRefills()
{
    RunFixture f;
    f.files = {f.game.package("DM-First.unr", "exit=3"), f.game.package("DM-Second.unr")};
    for (const QString &file : f.files)
        f.w.AddFileToQueue(file);
    // Kept to show later that the size of the package that didn't change stays the same.
    const QString before1 = f.q().text(1, QueueModel::Before);
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    QCOMPARE(f.after(0), QStringLiteral("[ERROR]"));
    QCOMPARE(f.after(1), sizeOf(f.uz(1)));

    // Now the first compresses and the second fails; both wait until looked at.
    StandinGame::setMode(f.files[0], "waitfor");
    // Writes part of its output and fails once let go, over the good .uz left by the first run.
    StandinGame::setMode(f.files[1], "waitfor partial");
    // A file that grew since it was queued is shown with the size it was
    // compressed at, and its ratio goes by that.
    const QByteArray grown = StandinGame::defaultBytes() + StandinGame::defaultBytes();
    QVERIFY(testsupport::writeFile(f.files[0], grown));
    Script s;
    QStringList cellsAtStart;
    // started() counts both runs, so 4 means both rows of the second run are handed out. They have
    // to run side by side for that, so the test depends on the default thread limit being at least
    // 2.
    s.then([&] { return f.started() == 4; }, [&] {
        cellsAtStart = QStringList{f.after(0), f.ratio(0), f.after(1), f.ratio(1)};
        StandinGame::go(f.files[0]);
        StandinGame::go(f.files[1]);
    });
    f.captions.clear();
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    // The After and Ratio cells of both rows are empty once the second run has them in hand; the
    // old "[ERROR]" and the old size are gone.
    QCOMPARE(cellsAtStart, QStringList(4, QString()));
    QCOMPARE(f.after(0), sizeOf(f.uz(0)));
    QVERIFY(f.ratio(0).endsWith('%'));
    QCOMPARE(f.after(1), QStringLiteral("[ERROR]"));
    QCOMPARE(f.ratio(1), QString());
    // The .uz from the first run had been good, but the failed second run overwrote it, so it may
    // not stay.
    QVERIFY(!QFileInfo::exists(f.uz(1)));
    QCOMPARE(f.q().text(0, QueueModel::Before), QString::number(grown.size()));
    // Measured against the doubled package, not against the size noted when it was queued.
    QCOMPARE(f.ratio(0), QString::number(qRound64(100.0 * QFileInfo(f.uz(0)).size() / grown.size())) + '%');
    QCOMPARE(f.q().text(1, QueueModel::Before), before1);
    QCOMPARE(f.captions.first(), Caption);
}

// The rule behind the rows: what lies on disk decides, not the exit code. A .uz that decodes to
// the package counts as compressed even after a failure or a crash, with a hint saying so, and one
// that doesn't is deleted even after exit code 0. An empty package and a .uz that can't be opened
// are failures too, but there the file beside the package is left alone.
void TestRun::results_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("leftOver"); // a .uz there before: "stale" (not this package's),
                                           // "match" (this package's), "locked" (can't be opened)
    QTest::addColumn<bool>("emptyPackage");
    QTest::addColumn<QString>("after");    // "size": the .uz's size
    QTest::addColumn<QString>("ratio");    // "%": the .uz's size to the package's
    QTest::addColumn<bool>("uzRemains");
    QTest::addColumn<QString>("hint");     // how the row's hint starts (one of several, split by |)

    QTest::newRow("compressed") << "" << "" << false << "size" << "%" << true << "";
    QTest::newRow("compressed over an old .uz of other contents")
        << "" << "stale" << false << "size" << "%" << true << "";
    QTest::newRow("exit 0 without a .uz") << "nooutput" << "" << false << "[ERROR]" << "" << false
                                          << "no .uz written";
    QTest::newRow("failure deletes a stale .uz")
        << "exit=3" << "stale" << false << "[ERROR]" << "" << false
        << "the compressor exited with code 3; the .uz is corrupt";
    QTest::newRow("failure deletes its partial .uz")
        << "partial" << "" << false << "[ERROR]" << "" << false
        << "the compressor exited with code 2; the .uz is corrupt";
    QTest::newRow("exit 0 without writing: a stale .uz is no result and goes")
        << "nooutput" << "stale" << false << "[ERROR]" << "" << false << "the .uz is corrupt";
    QTest::newRow("exit 0 without writing: this package's .uz from before counts")
        << "nooutput" << "match" << false << "size" << "%" << true << "";
    QTest::newRow("a failure after writing a good .uz keeps it")
        << "exit=3" << "match" << false << "size" << "%" << true
        << "the compressor exited with code 3 after writing; the .uz was verified";
    QTest::newRow("crash after writing: the .uz is good")
        << "crash" << "" << false << "size" << "%" << true
        << "the compressor crashed after writing; the .uz was verified";
    // Depending on how the damaged file is read, it is either not decodable or decodes to
    // something else, so either message will do.
    QTest::newRow("a corrupt .uz written with exit 0 goes")
        << "corrupt" << "" << false << "[ERROR]" << "" << false
        << "the .uz is corrupt|.uz does not match the package";
    QTest::newRow("empty package: not compressed, nothing deleted")
        << "" << "stale" << true << "[ERROR]" << "" << true << "empty file";
    QTest::newRow(".uz that can't be opened") << "nooutput" << "locked" << false << "[ERROR]" << ""
                                              << true << "cannot read the .uz|DM-Result.unr.uz is a socket, not a file";
    // "tiny" isn't passed on as a mode: results() turns it into a four-byte package compressed in
    // the ordinary way.
    QTest::newRow("tiny package: larger .uz, with a warning")
        << "tiny" << "" << false << "size" << "%" << true
        << "the .uz is larger than the package: clients older than patch 469 may fail to download it";
}

// Sets up one package and whatever .uz lies beside it, runs the queue, and compares cells, hint
// and files with the row's expectations.
void TestRun::results()
{
    QFETCH(QString, mode);
    QFETCH(QString, leftOver);
    QFETCH(bool, emptyPackage);
    QFETCH(QString, after);
    QFETCH(QString, ratio);
    QFETCH(bool, uzRemains);
    QFETCH(QString, hint);

    RunFixture f;
    const bool tiny = mode == QLatin1String("tiny");
    const QByteArray bytes = emptyPackage ? QByteArray()
        : tiny                           ? QByteArray("tiny")
                                         : StandinGame::defaultBytes();
    const QString file = f.game.package("DM-Result.unr", tiny ? QString() : mode, bytes);
    f.files = {file};
    f.w.AddFileToQueue(file);
    QCOMPARE(f.q().text(0, QueueModel::Before), QString::number(bytes.size()));
    const QString uz = file + ".uz";
    if (leftOver == "stale")
        QVERIFY(testsupport::writeFile(uz, "an old .uz from an earlier run"));
    // A proper .uz of the very same bytes, so the check after the run can't tell it from a fresh
    // one and accepts it.
    if (leftOver == "match")
        QVERIFY(uzfile::writeFile(uz, bytes, QStringLiteral("DM-Result.unr")));
    // Taken before the run and compared at the end for the empty package, whose .uz must come
    // through byte for byte.
    const QByteArray uzBefore = leftOver.isEmpty() ? QByteArray() : readAll(uz);
#ifdef Q_OS_WIN
    HANDLE held = INVALID_HANDLE_VALUE;
    if (leftOver == "locked") {
        QVERIFY(testsupport::writeFile(uz, "held"));
        // The share mode 0 keeps others from opening the file while this handle is open, so the
        // run meets a .uz it can't read. The handle is closed at the end of the test, after the
        // checks.
        held = CreateFileW(reinterpret_cast<const wchar_t *>(uz.utf16()), GENERIC_READ, 0, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
    }
#else
    // Even root can't open a socket as a file.
    QLocalServer socket;
    // Listening puts a socket at the .uz path. The server is a local of the test, so the socket
    // lies there for the whole run.
    if (leftOver == "locked")
        QVERIFY(socket.listen(uz));
#endif
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    // A failed row doesn't change how the run ends; only an abort does.
    QCOMPARE(f.w.windowTitle(), Caption + "  (done)");
    QCOMPARE(f.after(0), after == "size" ? sizeOf(uz) : after);
    if (ratio == "%") {
        const qint64 r = qRound64(100.0 * QFileInfo(uz).size() / QFileInfo(file).size());
        QCOMPARE(f.ratio(0), QString::number(r) + "%");
    } else {
        QCOMPARE(f.ratio(0), ratio);
    }
    QCOMPARE(QFileInfo::exists(uz), uzRemains);
    // The ratio is marked only where the .uz came out larger than its package, which here is the
    // tiny one.
    QCOMPARE(f.q().ratioWarning(0), tiny);
    if (hint.isEmpty()) {
        QCOMPARE(f.q().hint(0), QString());
    } else {
        // Alternatives are separated by a bar, and it is enough that the hint begins with one of
        // them, as the rest may hold details that vary.
        const QStringList starts = hint.split(QLatin1Char('|'));
        QVERIFY2(std::any_of(starts.begin(), starts.end(),
                             [&](const QString &start) { return f.q().hint(0).startsWith(start); }),
                 qPrintable(f.q().hint(0)));
    }
    if (after == "[ERROR]")
        QVERIFY2(!f.q().hint(0).isEmpty(), "every failure says why");
    if (after == "size") {
        // What lies there is this package, whatever wrote it.
        const uz::Content content = uzfile::decodeFile(uz);
        QVERIFY2(content.ok(), qPrintable(content.failure.message));
        QCOMPARE(content.package, bytes);
    }
    if (emptyPackage)
        QCOMPARE(readAll(uz), uzBefore); // the compressor never saw it
#ifdef Q_OS_WIN
    if (held != INVALID_HANDLE_VALUE)
        CloseHandle(held);
#endif
}

// Starting without a compressor has to leave the window as it was apart from one message box, so a
// result, a caption and empty logs are set up first and compared afterwards.
void TestRun::compressorMissing()
{
    RunFixture f;
    f.queue(2, QString());
    CompressionOutcome earlier{CompressionOutcome::Kind::Compressed, 123, {}};
    // 123 of 273 bytes is 45.05 percent, hence the "45%" expected after the refused start.
    earlier.packageSize = 273;
    f.q().setOutcome(0, earlier);
    f.game.removeCompressor();
    f.w.setCaption("caption before");
    f.captions.clear();
    f.titles.clear();
    f.w.btn_Gromble->click();

    // Checked right after the click with no wait: the missing compressor is found and the box
    // answered before click() returns.
    QCOMPARE(f.fx.dialogs.size(), 1);
    QCOMPARE(f.fx.dialogs[0].className, QStringLiteral("QMessageBox"));
    // The message, then on a line of its own why this directory has none.
    const QStringList lines = f.fx.dialogs[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Cannot find the ucc.exe file. Please select the UT Base directory."));
    QVERIFY2(lines.size() == 2 && lines[1].startsWith(QStringLiteral("There is no ")), qPrintable(lines.value(1)));
    QCOMPARE(f.boxIcon, QMessageBox::Critical);
    QCOMPARE(f.boxButtons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Nothing else changed.
    QVERIFY(!f.w.btn_Gromble->isHidden());
    QVERIFY(f.w.btn_Gromble->isEnabled());
    QVERIFY(f.w.btn_Abort->isHidden());
    QCOMPARE(f.w.windowTitle(), QStringLiteral("caption before"));
    QVERIFY(f.captions.isEmpty());
    QVERIFY(f.titles.isEmpty());
    QCOMPARE(RunFixture::busyCursor(), QStringLiteral("none"));
    QCOMPARE(f.after(0), QStringLiteral("123"));
    QCOMPARE(f.ratio(0), QStringLiteral("45%"));
    QCOMPARE(f.started(), 0);
    // Before a first run these two buttons are disabled, while after a run allLocked(false) finds
    // them enabled. That is why each control is compared by itself here.
    for (QWidget *c : f.locked())
        QCOMPARE(c->isEnabled(), c != f.w.btn_AddFile && c != f.w.btn_RemoveFile);

    // Works again once the game directory is right.
    QVERIFY(f.game.installCompressor());
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    QCOMPARE(f.after(1), sizeOf(f.uz(1)));
}

void TestRun::compressorMissingOffersOwn_data()
{
    QTest::addColumn<QString>("answer"); // the button pressed: "own", "ok", or none ("")
    QTest::newRow("Gromble's own: the run starts with it, and it is kept") << "own";
    QTest::newRow("OK: as without the offer") << "ok";
    QTest::newRow("closed without an answer") << "";
}

// The message about a missing compressor offers Gromble's own, which needs
// no game: taken, the run starts with it at once, and the choice is kept as
// the queue menu's item keeps it.
void TestRun::compressorMissingOffersOwn()
{
    // Presses one of the box's buttons, or none, and follows the choice through the run, the menu
    // item, the label and the settings file.
    QFETCH(QString, answer);
    RunFixture f;
    f.queue(2, QString());
    f.game.removeCompressor();
    QStringList buttons;
    // Replaces the fixture's answer. It notes the button texts and presses the wanted one by its
    // role; the box remembers a clicked button by itself, so returning Rejected stands for closing
    // it unanswered only if none was pressed.
    f.fx.answerDialog = [&](QDialog &d) {
        auto *box = qobject_cast<QMessageBox *>(&d);
        if (!box)
            return int(QDialog::Rejected);
        for (QAbstractButton *b : box->buttons()) {
            buttons.append(b->text());
            const QMessageBox::ButtonRole role = box->buttonRole(b);
            if ((answer == QLatin1String("own") && role == QMessageBox::YesRole)
                || (answer == QLatin1String("ok") && role == QMessageBox::AcceptRole))
                b->click();
        }
        return int(QDialog::Rejected);
    };
    auto *own = f.w.findChild<QAction *>(QStringLiteral("builtinCompressorAction"));
    auto *label = f.w.findChild<QLabel *>(QStringLiteral("compressorLabel"));
    f.w.btn_Gromble->click();

    QCOMPARE(f.fx.dialogs.size(), 1);
    QVERIFY(f.fx.dialogs[0].text.startsWith(
        QStringLiteral("Cannot find the ucc.exe file. Please select the UT Base directory.\n")));
    // The order of buttons in a box differs between platforms, so they are compared sorted.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"OK", "Use Gromble's own compressor"}));
    const bool taken = answer == QLatin1String("own");
    if (taken) {
        QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
        for (int row = 0; row < 2; ++row)
            QCOMPARE(f.after(row), sizeOf(f.uz(row)));
        QVERIFY2(f.w.lv_Files->footer().startsWith(QStringLiteral("2 compressed by Gromble's own compressor: ")),
                 qPrintable(f.w.lv_Files->footer()));
    } else {
        QCOMPARE(f.started(), 0);
        QCOMPARE(f.after(0), QString());
        QVERIFY(!f.w.btn_Gromble->isHidden());
        QVERIFY(f.w.btn_Abort->isHidden());
    }
    QCOMPARE(own->isChecked(), taken);
    // The part after the first line break, which names the compressor in use.
    QCOMPARE(label->text().section(QLatin1Char('\n'), 1),
             taken ? QStringLiteral("Gromble's own") : QStringLiteral("the game's"));
    // Closing the window is what writes the settings, so the file is read only after it.
    f.w.close();
    const QByteArray ini = readAll(QDir(f.fx.programDir()).filePath(QStringLiteral("Gromble.ini")));
    QCOMPARE(ini.contains("Compressor=builtin"), taken);
}

// The game's own compressor for Linux: every file it compresses is verified,
// also one it crashed on after writing.
void TestRun::realCompressor()
{
    // Needs an installed game and is skipped, with the reason, where there is none.
    const RealGame game;
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    RunFixture f;
    f.w.setUTDir(game.dir() + QLatin1Char('/'));
    QTemporaryDir packages;
    const QList<QPair<QString, QString>> copies = {
        {QStringLiteral("System/Core.u"), QStringLiteral("Maps/DM-Plain.unr")},
        // Several blocks of the format, blanks and letters beyond ASCII.
        {QStringLiteral("System/Engine.u"), QStringLiteral("My Maps \u00e9t\u00e9/DM-\u00dcnter W\u00e4ld \u00e9.unr")},
        {QStringLiteral("System/IpDrv.u"), QStringLiteral("Music/Tune 2.umx")},
    };
    // The game's packages are copied to a temporary folder first, so the .uz files are written
    // there and not into the game's own folders.
    for (const auto &[from, to] : copies) {
        QFile source(QDir(game.dir()).filePath(from));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QString path = QDir::toNativeSeparators(packages.filePath(to));
        QVERIFY(testsupport::writeFile(path, source.readAll()));
        f.files.append(path);
        f.w.AddFileToQueue(path);
    }
    f.w.se_MaxThreads->setValue(3);
    // The tool keeps its own files in the home folder: not the user's.
    QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // Restores the variable on every way out, including a QVERIFY that returns early; later tests
    // in this process would otherwise see a home folder that is gone.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", realHome); });
    // Now and then the tool crashes before it has written anything (a crash
    // after writing is verified and counts): those files get another run.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // Goes through the whole queue again, good rows included, up to three times in all.
        f.w.btn_Gromble->click();
        QVERIFY2(f.fx.dialogs.isEmpty(), qPrintable(f.fx.dialogs.value(0).text));
        QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 120000);
        bool crashedBeforeWriting = false;
        for (int row = 0; row < f.q().rowCount(); ++row)
            crashedBeforeWriting |= f.q().hint(row).startsWith(QStringLiteral("the compressor crashed"));
        if (!crashedBeforeWriting)
            break;
    }
    // Takes the path from the row itself, because `files` is in the order of copying, which
    // needn't be the order of the queue. The checks after the loop are strict: a row still failing
    // after the third attempt fails the test.
    for (int row = 0; row < f.q().rowCount(); ++row) {
        const QString file = f.q().caption(row);
        QCOMPARE(f.q().text(row, QueueModel::After), sizeOf(file + ".uz"));
        QFile package(file);
        QVERIFY(package.open(QIODevice::ReadOnly));
        const uz::Content content = uzfile::decodeFile(file + ".uz");
        QVERIFY2(content.ok(), qPrintable(content.failure.message));
        QCOMPARE(content.package, package.readAll());
    }
}

// A game folder copied from Windows, where Wine isn't at hand: refused at the
// start with the reason, and nothing beside the packages is touched.
void TestRun::windowsCompressorWithoutWine()
{
#ifdef Q_OS_WIN
    QSKIP("Windows runs its own compressor");
#else
    RunFixture f;
    QTemporaryDir windowsGame;
    // "MZ" and 62 zero bytes make 64: enough to be taken for a Windows program, though there is
    // nothing in it to run.
    QVERIFY(testsupport::writeFile(windowsGame.filePath(QStringLiteral("System/UCC.exe")),
                                   QByteArray("MZ") + QByteArray(62, '\0')));
    f.w.setUTDir(windowsGame.path() + QLatin1Char('/'));
    f.queue(2, QString());
    // Must still be there afterwards, as a start that is refused may not delete or overwrite
    // anything.
    QVERIFY(testsupport::writeFile(f.uz(0), "a .uz of an earlier day"));
    const QByteArray path = qgetenv("PATH");
    // With no usable search path Wine can't be found even where it is installed. The old value
    // comes back right after the click and before the first check, since a failing check returns
    // at once.
    qputenv("PATH", "/nonexistent");
    f.w.btn_Gromble->click();
    qputenv("PATH", path);

    QCOMPARE(f.fx.dialogs.size(), 1);
    const QStringList lines = f.fx.dialogs[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("Cannot find the ucc.exe file. Please select the UT Base directory."));
    QVERIFY2(lines.value(1).contains(QStringLiteral("is a Windows program, and Wine")), qPrintable(lines.value(1)));
    // Refused before any hand-over: no slot was given a file and the cells stay empty.
    QCOMPARE(f.started(), 0);
    QVERIFY(QFileInfo::exists(f.uz(0)));
    QCOMPARE(f.after(0), QString());
#endif
}

// Closes the window with two files running and two waiting. The running compressors belong to the
// game and may finish after the window is gone, but no waiting row may be started any more.
void TestRun::closingDuringRun()
{
    auto f = std::make_unique<RunFixture>();
    f->w.se_MaxThreads->setValue(2);
    f->queue(4, QStringLiteral("waitfor"));
    Script s;
    bool closed = false;
    s.then([&] { return f->started() == 2; }, [&] {
        // Closed from a timer tick, so the close comes in the middle of the run's own event
        // handling. One file is let go afterwards to see what its end sets off.
        f->w.close();
        closed = true;
        StandinGame::go(f->files[1]); // ends after the close
    });
    // Should the dispatch go on after the close, this lets it end (and fail)
    // instead of waiting for ever.
    QTimer::singleShot(20000, [files = f->files] {
        // The list was copied into the lambda, because the timer may fire when the fixture no
        // longer exists.
        for (const QString &file : files)
            StandinGame::go(file);
    });
    f->w.btn_Gromble->click();
    // Waits for the step's own flag, as a closed window needn't get the caption ended() looks for.
    QTRY_VERIFY_WITH_TIMEOUT(closed, 60000);
    QVERIFY(!f->w.isVisible());
    QCOMPARE(RunFixture::busyCursor(), QStringLiteral("none"));
    // The second file ends after the close: its slot is not handed on.
    QTRY_COMPARE_WITH_TIMEOUT(f->w.run().finishedCount(), 1, 30000);
    // Slot 2 was free again and two rows were waiting, yet the count of hand-overs hasn't moved.
    QCOMPARE(f->started(), 2);

    // The window goes while both compressors still run (or one ends just now).
    const QStringList files = f->files;
    // File 0 is still held at this point, so at least one worker has to outlive the window.
    f->fx.win.reset();
    QVERIFY(TCompressThread::releasedStillRunning() > 0);
    // The shared title must not keep a percentage from a run that has no window any more.
    QCOMPARE(ApplicationTitle::instance().text(), QStringLiteral("Gromble"));

    // They were neither stopped nor waited for: they finish on their own.
    StandinGame::go(files[0]);
    QTRY_COMPARE_WITH_TIMEOUT(TCompressThread::releasedStillRunning(), 0, 30000);
    QVERIFY(QFileInfo::exists(files[0] + ".uz"));
    QVERIFY(QFileInfo::exists(files[1] + ".uz"));
    // Rows never handed out were never started.
    QVERIFY(!QFileInfo::exists(files[2] + ".uz"));
    QVERIFY(!QFileInfo::exists(files[3] + ".uz"));
    f.reset();
}

// What of the settings file the run can't go by is said under the queue
// while it runs and after its totals: a value its reading doesn't know, as
// long as no choice in the menu replaced it, and a file that wasn't read.
void TestRun::settingsNotesInTheFooter_data()
{
    QTest::addColumn<QByteArray>("ini"); // "<folder>": a folder of that name
    QTest::addColumn<bool>("ownChosen"); // Gromble's own compressor chosen in the menu
    // The text without its brackets; a %1 in it is filled with the settings file's path, which is
    // known only once the fixture exists.
    QTest::addColumn<QString>("note");   // empty: none

    QTest::newRow("an unknown compressor") << QByteArray("[general]\nCompressor=fastest\n") << false
                                           << "Gromble.ini: Compressor=fastest is not game or builtin; using the "
                                              "game's compressor";
    QTest::newRow("an unknown compressor, one chosen in the menu since")
        << QByteArray("[general]\nCompressor=fastest\n") << true << "";
    QTest::newRow("a word for NewFormat") << QByteArray("[general]\nNewFormat=yes\n") << false
                                          << "Gromble.ini: NewFormat=yes is not a number; writing signature 1234";
    QTest::newRow("a folder where the settings file should be")
        << QByteArray("<folder>") << false << "the settings file %1 is a folder, not a file; it is not read";
    // "Game" with a capital is accepted like "game", so neither value calls for a note.
    QTest::newRow("values it knows") << QByteArray("[general]\nCompressor=Game\nNewFormat=0\n") << false << "";
}

// Puts the settings file in place before the window reads it, runs two packages, and looks at the
// footer twice: when the run starts and after it has ended.
void TestRun::settingsNotesInTheFooter()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, ownChosen);
    QFETCH(QString, note);

    QString settingsFile;
    RunFixture f([&](Services &s) {
        settingsFile = QDir::toNativeSeparators(QDir(s.programDir).filePath(QStringLiteral("Gromble.ini")));
        // A folder of the settings file's name makes the path exist without being readable as a
        // file.
        if (ini == "<folder>")
            QVERIFY(QDir().mkpath(settingsFile));
        else
            QVERIFY(testsupport::writeFile(settingsFile, ini));
    });
    // Filled in only where there is a place for it, since arg() warns about a text without one.
    if (note.contains(QLatin1String("%1")))
        note = note.arg(settingsFile);
    // Setting the item to the state it already has signals nothing, so `false` leaves the value
    // from the file in force and its note standing. `true` is a choice that replaces it.
    f.w.findChild<QAction *>(QStringLiteral("builtinCompressorAction"))->setChecked(ownChosen);
    f.queue(2, QString());
    QString whileRunning = QStringLiteral("(not started)");
    // The note has to be in the footer by the time this signal arrives, as it is read once and at
    // that moment.
    connect(&f.w.run(), &CompressionRun::runStarted, &f, [&] { whileRunning = f.w.lv_Files->footer(); });
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    QCOMPARE(whileRunning, note);
    const QString footer = f.w.lv_Files->footer();
    QVERIFY2(footer.startsWith(QStringLiteral("2 compressed")), qPrintable(footer));
    // Without a note the totals contain no bracket at all; with one they end in two blanks and the
    // note in brackets.
    if (note.isEmpty())
        QVERIFY2(!footer.contains(QLatin1Char('(')), qPrintable(footer));
    else
        QVERIFY2(footer.endsWith(QStringLiteral("  (") + note + QLatin1Char(')')), qPrintable(footer));
}

// With Gromble's own compressor no game is needed: no box about a missing
// compressor, every row compressed and proven, the totals naming it; a
// settings file asking for the newer form gets it.
void TestRun::ownCompressor_data()
{
    QTest::addColumn<QByteArray>("ini"); // beside the program before it starts
    // The number expected at the head of each .uz: 1234 for the usual form and 5678 for the newer
    // one.
    QTest::addColumn<qint32>("signature");
    // Each package has a .uz of the other signature already.
    QTest::addColumn<bool>("otherForm");

    QTest::newRow("chosen in the menu") << QByteArray() << qint32(1234) << false;
    QTest::newRow("from the settings file, the newer form")
        << QByteArray("[general]\nCompressor=builtin\nNewFormat=1\n") << qint32(5678) << false;
    // Asked for, the form is what skipping keeps.
    QTest::newRow("the newer form asked for, skipping, older .uz files there")
        << QByteArray("[general]\nCompressor=builtin\nNewFormat=1\nSkipUpToDate=1\n") << qint32(5678) << true;
}

// Runs five packages with no game directory set, and proves each result by decoding it again and
// comparing it with the package.
void TestRun::ownCompressor()
{
    QFETCH(QByteArray, ini);
    QFETCH(qint32, signature);
    QFETCH(bool, otherForm);

    RunFixture f([&](Services &s) {
        if (!ini.isEmpty())
            QVERIFY(testsupport::writeFile(QDir(s.programDir).filePath(QStringLiteral("Gromble.ini")), ini));
    });
    auto *own = f.w.findChild<QAction *>(QStringLiteral("builtinCompressorAction"));
    QVERIFY(own);
    QCOMPARE(own->text(), QStringLiteral("Use Gromble's own compressor (no game needed)"));
    // Both settings texts among the rows choose the built-in compressor, so the item starts
    // checked exactly when there is one.
    QCOMPARE(own->isChecked(), !ini.isEmpty());
    own->setChecked(true);
    // An empty game directory would bring up the missing-compressor box if the run still looked
    // for the game's.
    f.w.setUTDir(QString());
    QTemporaryDir packages;
    for (int i = 0; i < 5; ++i) {
        const QString path = QDir::toNativeSeparators(packages.filePath(QStringLiteral("DM-Own%1.unr").arg(i)));
        // Sizes run from 40000 to 160000 bytes in steps of 30000, and the index also seeds the
        // contents, so a .uz written for the wrong row wouldn't pass.
        const QByteArray bytes = testsupport::samplePackage(40000 + 30000 * i, quint32(i));
        QVERIFY(testsupport::writeFile(path, bytes));
        // A sound .uz of the same bytes, but in the form that wasn't asked for: 1234 where 5678 is
        // expected. Skipping up-to-date files must not accept it, so all five still have to be
        // compressed.
        if (otherForm)
            QVERIFY(uzfile::writeFile(path + ".uz", bytes, uz::storedNameOf(QFileInfo(path).fileName()), nullptr,
                                      signature == 5678 ? uz::Signature::S1234 : uz::Signature::S5678));
        f.files.append(path);
        f.w.AddFileToQueue(path);
    }
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    QVERIFY2(f.fx.dialogs.isEmpty(), qPrintable(f.fx.dialogs.value(0).text));
    QVERIFY(f.w.windowTitle().endsWith(QLatin1String("(done)")));
    for (int row = 0; row < f.q().rowCount(); ++row) {
        const QString file = f.q().caption(row);
        QCOMPARE(f.q().text(row, QueueModel::After), sizeOf(file + ".uz"));
        QVERIFY(f.q().text(row, QueueModel::Ratio).endsWith(QLatin1Char('%')));
        QFile package(file);
        QVERIFY(package.open(QIODevice::ReadOnly));
        const uz::Content content = uzfile::decodeFile(file + ".uz");
        QVERIFY2(content.ok(), qPrintable(content.failure.message));
        QCOMPARE(content.package, package.readAll());
        // A .uz kept from before would decode to the right package as well; the signature is what
        // shows it was written anew.
        QCOMPARE(qint32(content.signature), signature);
    }
    QVERIFY2(f.w.lv_Files->footer().startsWith(QStringLiteral("5 compressed by Gromble's own compressor: ")),
             qPrintable(f.w.lv_Files->footer()));
}

// The .uz files a whole run of Gromble's own compressor makes, the game's
// own decompressor reads back, each under its own name: the game's System
// packages and more, in both forms.
void TestRun::ownCompressorGameReadsBack()
{
    const RealGame game;
    if (!game.available())
        QSKIP(qPrintable(game.whyNot()));
    // One round per form, each with its own window, because the settings are read when the window
    // starts.
    for (const bool newFormat : {false, true}) {
        RunFixture f([&](Services &s) {
            QVERIFY(testsupport::writeFile(QDir(s.programDir).filePath(QStringLiteral("Gromble.ini")),
                                           newFormat ? "[general]\nCompressor=builtin\nNewFormat=1\n"
                                                     : "[general]\nCompressor=builtin\n"));
        });
        f.w.setUTDir(QString());
        QTemporaryDir packages;
        // Besides the game's packages there are a single byte, a length one past 0x40000 (262145
        // bytes), and a name with blanks and letters beyond ASCII.
        const QList<QPair<QString, QByteArray>> corpus = {
            {QStringLiteral("Core.u"), readAll(QDir(game.dir()).filePath(QStringLiteral("System/Core.u")))},
            {QStringLiteral("Engine.u"), readAll(QDir(game.dir()).filePath(QStringLiteral("System/Engine.u")))},
            {QStringLiteral("IpDrv.u"), readAll(QDir(game.dir()).filePath(QStringLiteral("System/IpDrv.u")))},
            {QStringLiteral("Edge.utx"), testsupport::runFreeBytes(0x40000 + 1)},
            {QStringLiteral("One.uax"), QByteArray("x")},
            {QString::fromUtf8("DM-Mäp mit Lücken é.unr"), testsupport::samplePackage(300000, 4)},
        };
        for (const auto &[name, bytes] : corpus) {
            const QString path = packages.filePath(name);
            // readAll() gives empty bytes for a file it can't open, so a missing game package is
            // noticed here and not taken for a package without content.
            QVERIFY(!bytes.isEmpty());
            QVERIFY(testsupport::writeFile(path, bytes));
            f.w.AddFileToQueue(path);
        }
        f.w.btn_Gromble->click();
        QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
        for (const auto &[name, bytes] : corpus) {
            const RealGame::Decompressed back = game.decompress(packages.filePath(name) + QStringLiteral(".uz"), bytes);
            QVERIFY2(back.problem.isEmpty(), qPrintable(name + ": " + back.problem));
            // Compared inside QVERIFY2, so a failure names the package.
            QVERIFY2(back.content == bytes, qPrintable(name));
            // The name stored in the .uz comes back as bytes, so it is compared in the file
            // system's encoding.
            QCOMPARE(back.name, QFile::encodeName(name));
        }
    }
}

// Closing the window stops Gromble's own compressor (it goes with the
// program): nothing it began is left, and an older .uz stays as it was.
void TestRun::closingStopsOwnCompressor()
{
    auto f = std::make_unique<RunFixture>();
    f->w.findChild<QAction *>(QStringLiteral("builtinCompressorAction"))->setChecked(true);
    // Two of the three files get a slot; the third is still waiting when the window closes and
    // must not leave a .uz either.
    f->w.se_MaxThreads->setValue(2);
    QTemporaryDir packages;
    for (int i = 0; i < 3; ++i) {
        const QString path = QDir::toNativeSeparators(packages.filePath(QStringLiteral("DM-Big%1.unr").arg(i)));
        // 24 << 20 is 25165824 bytes of random data per file, meant to keep both compressors at
        // work until the window is closed.
        QVERIFY(testsupport::writeFile(path, testsupport::randomBytes(24 << 20, quint32(i))));
        f->w.AddFileToQueue(path);
    }
    const QString older = packages.filePath(QStringLiteral("DM-Big0.unr.uz"));
    QVERIFY(testsupport::writeFile(older, "a .uz of an earlier day"));
    f->w.btn_Gromble->click();
    // The count of busy slots is needed too, as compressorsRunning() is also true when no slot is
    // busy.
    QTRY_VERIFY_WITH_TIMEOUT(f->compressorsRunning() && f->busy() == 2, 60000);
    f->w.close();
    QVERIFY(!f->w.isVisible());
    // The three packages and the older .uz, in the order a listing by name gives. Hidden files are
    // listed as well, so a temporary file left by a stopped compressor would show up.
    const QStringList left{"DM-Big0.unr", "DM-Big0.unr.uz", "DM-Big1.unr", "DM-Big2.unr"};
    QCOMPARE(QDir(packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), left);
    // Nor does anything come later: the workers have stopped.
    f->fx.win.reset();
    // Once no released thread is running, nothing can write to the folder any more, and the second
    // listing is final.
    QTRY_COMPARE_WITH_TIMEOUT(TCompressThread::releasedStillRunning(), 0, 60000);
    QCOMPARE(QDir(packages.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), left);
    // DM-Big0 was being compressed at the time, so its old .uz may not be touched before a new one
    // is complete.
    QCOMPARE(readAll(older), QByteArray("a .uz of an earlier day"));
    f.reset();
}

// The update question may come up during a run, and the run goes on while
// it is open: no file waits for the answer.
void TestRun::updateQuestionDuringRun()
{
    // Plays the version service on this machine, on a port the system picks, so the test needs no
    // network.
    QTcpServer service;
    QVERIFY(service.listen(QHostAddress::LocalHost));
    connect(&service, &QTcpServer::newConnection, &service, [&] {
        QTcpSocket *c = service.nextPendingConnection();
        connect(c, &QTcpSocket::readyRead, c, [c] {
            // Answers only when what has arrived ends with the blank line that closes an HTTP
            // request.
            if (!c->readAll().endsWith("\r\n\r\n"))
                return;
            // The body has two lines, an address and the version number 999, which the question's
            // text is later checked for.
            c->write("HTTP/1.0 200 OK\r\n\r\nhttp://www.example.org/gromble/\r\n999\r\n");
            c->disconnectFromHost();
        });
    });
    RunFixture f([&](Services &s) {
        s.versionHosts = {QStringLiteral("127.0.0.1")};
        s.versionPort = service.serverPort();
    });
    // With one slot the second file can start only after the first has ended, so a second start
    // proves the run moved on.
    f.w.se_MaxThreads->setValue(1);
    f.queue(2, QStringLiteral("waitfor"));
    int startedWhenAsked = -1;
    int startedWhileOpen = -1;
    // Runs while the question is open. It lets the first file go and then processes events until
    // the second has started, which can happen only if the run isn't held up by the dialog.
    f.fx.answerDialog = [&](QDialog &) {
        startedWhenAsked = f.started();
        StandinGame::go(f.files[0]);
        QElapsedTimer open;
        open.start();
        // Gives up after 60 seconds, so a run that is blocked fails the comparison below instead
        // of hanging the test.
        while (f.started() < 2 && open.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        startedWhileOpen = f.started();
        return int(QMessageBox::No);
    };
    Script s;
    // The version check is set off by hand once a file is running, rather than by waiting for its
    // timer.
    s.then([&] { return f.started() == 1; }, [&] { f.w.tmr_VerCheckTimer(f.w.tmr_VerCheck); });
    s.then([&] { return f.started() == 2 && !f.fx.dialogs.isEmpty(); },
           [&] { StandinGame::go(f.files[1]); });
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    QVERIFY(s.finished());
    QCOMPARE(f.fx.dialogs.size(), 1);
    QVERIFY(f.fx.dialogs[0].text.startsWith(QStringLiteral("Version 999 of Gromble is out.")));
    QCOMPARE(startedWhenAsked, 1);
    QCOMPARE(startedWhileOpen, 2);
    QCOMPARE(f.w.windowTitle(), Caption + QStringLiteral("  (done)"));
}

// The queue menu as a server admin uses it: a redirect folder chosen, ten
// maps of which two fail, only those two compressed again, and a last run
// that finds everything up to date and starts no compressor.
void TestRun::queueMenuRetrySkipAndRedirect()
{
    // Three runs on one queue: ten files with two failures, the two alone, and one in which
    // nothing is left to compress. The stamp files tell which rows a compressor worked on, and the
    // redirect folder shows what was copied.
    RunFixture f;
    QTemporaryDir redirect;
    f.fx.answerDialog = [&](QDialog &d) { return testsupport::chooseFolderIn(d, redirect.path()); };
    auto *menu = f.w.findChild<QMenu *>(QStringLiteral("pm_Files"));
    const auto action = [&](const char *name) {
        return f.w.findChild<QAction *>(QLatin1String(name));
    };
    QAction *retry = action("retryFailedAction");
    QAction *skip = action("skipUpToDateAction");
    QVERIFY(retry && skip && action("chooseRedirectAction") && action("clearRedirectAction"));
    // The menu's items are brought up to date when it is about to open, so the signal is sent
    // before their state is looked at, here and further down.
    emit menu->aboutToShow();
    QVERIFY(!retry->isEnabled());
    QVERIFY(!action("clearRedirectAction")->isEnabled());
    action("chooseRedirectAction")->trigger();
    emit menu->aboutToShow();
    QVERIFY(action("clearRedirectAction")->isEnabled());
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity pathCase = Qt::CaseInsensitive; // the dialog may change a folder's case
#else
    const Qt::CaseSensitivity pathCase = Qt::CaseSensitive;
#endif
    QVERIFY2(action("chooseRedirectAction")->text().contains(QDir::toNativeSeparators(redirect.path()), pathCase),
             qPrintable(action("chooseRedirectAction")->text()));
    // On from the start: the first run still compresses everything, as no .uz exists yet.
    skip->setChecked(true);

    f.queue(10, QStringLiteral("stamp"));
    // These two modes replace "stamp", so rows 2 and 7 fail and leave no stamp file either.
    StandinGame::setMode(f.files[2], QStringLiteral("exit=3"));
    StandinGame::setMode(f.files[7], QStringLiteral("nooutput"));
    // Lists the rows stamped since the last call: removing a stamp is also how it is found, so no
    // run sees those of the one before.
    const auto stamped = [&] {
        QList<int> rows;
        for (int r = 0; r < 10; ++r)
            if (QFile::remove(f.files[r] + QStringLiteral(".stamp")))
                rows.append(r);
        return rows;
    };
    const auto copies = [&] {
        return QDir(redirect.path()).entryList(QDir::Files | QDir::Hidden).size();
    };
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    QCOMPARE(stamped(), (QList<int>{0, 1, 3, 4, 5, 6, 8, 9}));
    // Failed rows have nothing to copy, which leaves 8 of 10.
    QCOMPARE(copies(), 8);
    // Each row says what became of its file.
    QCOMPARE(f.q().state(0), QStringLiteral("copied"));
    // For a failed row the state is the same text as its hint.
    QCOMPARE(f.q().state(2), f.q().hint(2));
    QVERIFY2(f.q().state(2).startsWith(QStringLiteral("the compressor exited with code 3")),
             qPrintable(f.q().state(2)));
    QCOMPARE(f.q().state(7), QStringLiteral("no .uz written"));
    QVERIFY2(f.w.lv_Files->footer().startsWith(QStringLiteral("8 compressed, 2 failed: ")),
             qPrintable(f.w.lv_Files->footer()));

    // Mended, the two run again with nothing else.
    StandinGame::setMode(f.files[2], QStringLiteral("stamp"));
    StandinGame::setMode(f.files[7], QStringLiteral("stamp"));
    // Row 0 isn't part of the second run, so its cell has to keep this text.
    const QString after0 = f.after(0);
    emit menu->aboutToShow();
    QVERIFY(retry->isEnabled());
    retry->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    QCOMPARE(stamped(), (QList<int>{2, 7}));
    // The two mended files join the eight copied earlier.
    QCOMPARE(copies(), 10);
    QCOMPARE(f.after(0), after0);
    QCOMPARE(f.after(2), sizeOf(f.uz(2)));
    // The totals cover the files of this run and not the whole queue.
    QVERIFY2(f.w.lv_Files->footer().startsWith(QStringLiteral("2 compressed: ")), qPrintable(f.w.lv_Files->footer()));
    emit menu->aboutToShow();
    QVERIFY(!retry->isEnabled());

    // Everything is up to date now: no compressor starts, sizes still show.
    f.w.btn_Gromble->click();
    QTRY_VERIFY_WITH_TIMEOUT(f.ended(), 60000);
    // No stamp means no compressor ran, although the run itself started and ended.
    QCOMPARE(stamped(), QList<int>{});
    for (int r = 0; r < 10; ++r) {
        QCOMPARE(f.after(r), sizeOf(f.uz(r)));
        QCOMPARE(f.q().hint(r), QStringLiteral("up to date"));
        QCOMPARE(f.q().state(r), QStringLiteral("up to date, copied"));
        // The copy has to equal the .uz byte for byte, for rows of the first run and of the retry
        // alike.
        QCOMPARE(readAll(QDir(redirect.path()).filePath(QFileInfo(f.uz(r)).fileName())), readAll(f.uz(r)));
    }
    QVERIFY2(f.w.lv_Files->footer().startsWith(QStringLiteral("10 up to date: ")), qPrintable(f.w.lv_Files->footer()));

    action("clearRedirectAction")->trigger();
    emit menu->aboutToShow();
    QVERIFY(!action("clearRedirectAction")->isEnabled());
}

// Makes a main() with a QApplication, which the widgets need. The .moc file is included below
// because a class with Q_OBJECT is defined in this source file itself.
QTEST_MAIN(TestRun)
#include "tst_run.moc"
