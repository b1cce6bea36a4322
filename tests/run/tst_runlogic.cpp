/*
 * Table-driven checks of the text and path helpers in runlogic, each comparing one call with an
 * expected value. Qt Test pairs the slots by name: a slot ending in _data fills a table, and its
 * partner then runs once for each row, fetching the columns by the names given to addColumn. Those
 * names and types must agree on both sides, or the fetch fails at run time and not when compiling.
 * The rows share no state, so they can be reordered or extended freely, and no row touches the
 * disk: the paths are only strings.
 */
#include "compress/runlogic.h"

#include <QTest>

// The run's names and totals, apart from the window.
class TestRunLogic : public QObject
{
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void liesIn_data();
    void liesIn();
    void summaryText_data();
    void summaryText();
    void shortSummaryText_data();
    void shortSummaryText();
    void rowState_data();
    void rowState();
};

// What ends the folder part of a path depends on the system, so the rows differ by platform. Only
// the bare name is expected to come back unchanged on both.
void TestRunLogic::fileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
#ifdef Q_OS_WIN
    QTest::newRow("after the last backslash") << R"(C:\UT\Maps\DM-Vault.unr)" << "DM-Vault.unr";
    // A drive letter may stand before a name with no backslash at all, so the colon has to end the
    // folder part too. Looking for separators alone would give back the whole "C:DM-Vault.unr".
    QTest::newRow("after a drive colon") << "C:DM-Vault.unr" << "DM-Vault.unr";
    QTest::newRow("network path") << R"(\\server\maps\CTF-Gorge.unr)" << "CTF-Gorge.unr";
#else
    QTest::newRow("after the last slash") << "/games/ut/Maps/DM-Vault.unr" << "DM-Vault.unr";
    // Outside Windows a colon and a backslash are ordinary characters in a file name. Only the
    // last slash may cut here; cutting at the backslash would leave "c.unr".
    QTest::newRow("colon and backslash belong to the name") << R"(/maps/DM-a:b\c.unr)" << R"(DM-a:b\c.unr)";
#endif
    QTest::newRow("bare name") << "DM-Vault.unr" << "DM-Vault.unr";
}

void TestRunLogic::fileName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(runlogic::fileNameOf(path), name);
}

// The question is whether the file's immediate parent is the folder, by spelling alone: none of
// these folders is created.
void TestRunLogic::liesIn_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("in");

    QTest::newRow("right in it") << "/srv/uz/X.u" << "/srv/uz" << true;
    QTest::newRow("a closing separator") << "/srv/uz/X.u" << "/srv/uz/" << true;
    // Both sides have to be tidied before they are compared: "/srv//uz" and "/srv/./uz" each come
    // down to "/srv/uz".
    QTest::newRow("doubled separators and a dot") << "/srv//uz/X.u" << "/srv/./uz" << true;
    QTest::newRow("in a subfolder") << "/srv/uz/old/X.u" << "/srv/uz" << false;
    QTest::newRow("in the folder above") << "/srv/X.u" << "/srv/uz" << false;
    // "/srv/uz2/X.u" begins with the very characters "/srv/uz", so a plain prefix test would
    // wrongly say yes. The match has to end at a separator.
    QTest::newRow("a folder whose name starts alike") << "/srv/uz2/X.u" << "/srv/uz" << false;
    // The root keeps its separator. Were the closing slash stripped here as for other folders, "/"
    // would become empty and look like the no-folder row below.
    QTest::newRow("the root") << "/X.u" << "/" << true;
    // An empty folder means none is set and matches nothing. It must not be read as the current
    // directory.
    QTest::newRow("no folder") << "/srv/uz/X.u" << "" << false;
#ifdef Q_OS_WIN
    QTest::newRow("backslashes, case ignored") << R"(C:\UT\Redirect\X.u)" << "c:/ut/redirect/" << true;
    // As with "/", the separator belongs to a drive's root: "D:" without it means the current
    // folder on that drive.
    QTest::newRow("a drive's root") << R"(D:\X.u)" << R"(D:\)" << true;
#else
    QTest::newRow("letter case counts") << "/srv/UZ/X.u" << "/srv/uz" << false;
#endif
}

void TestRunLogic::liesIn()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, in);
    QCOMPARE(runlogic::liesIn(path, folder), in);
}

void TestRunLogic::summaryText_data()
{
    QTest::addColumn<runlogic::RunSummary>("summary");
    QTest::addColumn<QString>("text");
    // Units are decimal: 4500000 bytes are 4.5 MB and 1200000 are 1.2 MB. The difference, 3300000,
    // is given as saved, and 42000 ms become 0:42. The failed and cancelled counts are printed
    // even at zero in this long form.
    QTest::newRow("all compressed")
        << runlogic::RunSummary{.compressed = 12, .bytesBefore = 4500000, .bytesAfter = 1200000, .elapsedMs = 42000}
        << "12 compressed, 0 failed, 0 cancelled: 4.5 MB to 1.2 MB, 3.3 MB saved, in 0:42";
    // With both byte totals at zero the whole part after the colon is dropped, so no "0 bytes to 0
    // bytes" appears.
    QTest::newRow("nothing compressed: no bytes")
        << runlogic::RunSummary{.failed = 2, .cancelled = 1, .elapsedMs = 3400}
        << "0 compressed, 2 failed, 1 cancelled, in 0:03";
    // A tiny file can grow when compressed. The difference is then turned round, 47 - 20 = 27, and
    // worded as "more" instead of a negative saving. Amounts this small are written in plain
    // bytes.
    QTest::newRow("larger after than before")
        << runlogic::RunSummary{.compressed = 1, .bytesBefore = 20, .bytesAfter = 47, .elapsedMs = 100}
        << "1 compressed, 0 failed, 0 cancelled: 20 bytes to 47 bytes, 27 bytes more, in 0:00";
    // The time is rounded to the nearest second before it is split up: 3599.5 s become 3600 s,
    // hence 1:00:00. Cutting off the fraction would give 59:59, and rounding only the seconds
    // could give 59:60.
    QTest::newRow("an hour") << runlogic::RunSummary{.elapsedMs = 3599500}
                             << "0 compressed, 0 failed, 0 cancelled, in 1:00:00";
    // Unlike failed and cancelled, the up-to-date count is named only when it isn't zero; the rows
    // above leave it out.
    QTest::newRow("only up to date: their bytes count")
        << runlogic::RunSummary{.upToDate = 200, .bytesBefore = 90000000, .bytesAfter = 30000000, .elapsedMs = 1400}
        << "0 compressed, 200 up to date, 0 failed, 0 cancelled: 90.0 MB to 30.0 MB, 60.0 MB saved, in 0:01";
    // The busy count also shows only when it isn't zero, and it comes after the cancelled ones.
    QTest::newRow("files another run held")
        << runlogic::RunSummary{.compressed = 2, .failed = 1, .busy = 3, .bytesBefore = 4000, .bytesAfter = 1000}
        << "2 compressed, 1 failed, 0 cancelled, 3 busy in another run: 4.0 KB to 1.0 KB, 3.0 KB saved, in 0:00";
    QTest::newRow("copies that failed")
        << runlogic::RunSummary{.compressed = 3, .upToDate = 1, .notCopied = 2, .bytesBefore = 4000, .bytesAfter = 1000}
        << "3 compressed, 1 up to date, 0 failed, 0 cancelled, 2 not copied to the redirect folder: "
           "4.0 KB to 1.0 KB, 3.0 KB saved, in 0:00";
    // Named first, where the window's line isn't cut short.
    QTest::newRow("Gromble's own compressor")
        << runlogic::RunSummary{.compressed = 12, .failed = 1, .bytesBefore = 4500000, .bytesAfter = 1200000,
                                .elapsedMs = 2000, .compressor = QStringLiteral("Gromble's own compressor")}
        << "12 compressed by Gromble's own compressor, 1 failed, 0 cancelled: 4.5 MB to 1.2 MB, 3.3 MB saved, in 0:02";
}

void TestRunLogic::summaryText()
{
    QFETCH(runlogic::RunSummary, summary);
    QFETCH(QString, text);
    QCOMPARE(runlogic::summaryText(summary), text);
}

// The short form leaves out each count that is zero, where the long form keeps compressed, failed
// and cancelled. The byte and time parts read the same in both.
void TestRunLogic::shortSummaryText_data()
{
    QTest::addColumn<runlogic::RunSummary>("summary");
    QTest::addColumn<QString>("text");
    QTest::newRow("all compressed")
        << runlogic::RunSummary{.compressed = 12, .bytesBefore = 4500000, .bytesAfter = 1200000, .elapsedMs = 42000}
        << "12 compressed: 4.5 MB to 1.2 MB, 3.3 MB saved, in 0:42";
    QTest::newRow("nothing compressed: no bytes")
        << runlogic::RunSummary{.failed = 2, .cancelled = 1, .elapsedMs = 3400} << "2 failed, 1 cancelled, in 0:03";
    // With every count at zero something still has to stand before the time, so "0 compressed"
    // comes back for this case alone.
    QTest::newRow("nothing at all") << runlogic::RunSummary{.elapsedMs = 100} << "0 compressed, in 0:00";
    QTest::newRow("only up to date: their bytes count")
        << runlogic::RunSummary{.upToDate = 200, .bytesBefore = 90000000, .bytesAfter = 30000000, .elapsedMs = 1400}
        << "200 up to date: 90.0 MB to 30.0 MB, 60.0 MB saved, in 0:01";
    // Sets all the counts at once to pin their order and the commas between them. The copy
    // failures are worded more briefly than in the long form, without naming the redirect folder.
    // The designated initializers must follow the order in which RunSummary declares its fields.
    QTest::newRow("every count")
        << runlogic::RunSummary{.compressed = 3,
                                .upToDate = 1,
                                .failed = 1,
                                .cancelled = 2,
                                .busy = 3,
                                .notCopied = 2,
                                .bytesBefore = 4000,
                                .bytesAfter = 5000}
        << "3 compressed, 1 up to date, 1 failed, 2 cancelled, 3 busy in another run, 2 not copied: "
           "4.0 KB to 5.0 KB, 1.0 KB more, in 0:00";
    QTest::newRow("Gromble's own compressor")
        << runlogic::RunSummary{.compressed = 12,
                                .failed = 1,
                                .bytesBefore = 4500000,
                                .bytesAfter = 1200000,
                                .elapsedMs = 2000,
                                .compressor = QStringLiteral("Gromble's own compressor")}
        << "12 compressed by Gromble's own compressor, 1 failed: 4.5 MB to 1.2 MB, 3.3 MB saved, in 0:02";
}

void TestRunLogic::shortSummaryText()
{
    QFETCH(runlogic::RunSummary, summary);
    QFETCH(QString, text);
    QCOMPARE(runlogic::shortSummaryText(summary), text);
}

void TestRunLogic::rowState_data()
{
    QTest::addColumn<int>("kind"); // CompressionOutcome::Kind
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("copy"); // "copied", "not copied" or "" (no redirect folder)
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("warning");

    const int compressed = int(CompressionOutcome::Kind::Compressed);
    const int upToDate = int(CompressionOutcome::Kind::UpToDate);
    const int failed = int(CompressionOutcome::Kind::Failed);
    // A long note on purpose: the row shows only "not copied", while the hint must carry the full
    // reason.
    const QString notCopiedNote =
        QStringLiteral("not copied to the redirect folder: a folder of that name is in the way");
    QTest::newRow("compressed: the numbers say it") << compressed << ""
                                                    << ""
                                                    << "" << false;
    // A note on a compressed file is no warning by itself. The state stays empty and the remark is
    // left to the hint.
    QTest::newRow("compressed after a bad exit: the hint says it")
        << compressed << "the compressor exited with code 3 after writing; the .uz was verified"
        << ""
        << "" << false;
    QTest::newRow("compressed and copied") << compressed << ""
                                           << "copied"
                                           << "copied" << false;
    QTest::newRow("compressed, not copied") << compressed << notCopiedNote << "not copied"
                                            << "not copied" << true;
    QTest::newRow("up to date") << upToDate << "up to date"
                                << ""
                                << "up to date" << false;
    QTest::newRow("up to date and copied") << upToDate << "up to date"
                                           << "copied"
                                           << "up to date, copied" << false;
    // The note has two lines, but the state is put together from the outcome's kind and its copy
    // flags, so the reason for the failed copy stays out of the row.
    QTest::newRow("up to date, not copied") << upToDate << "up to date\n" + notCopiedNote << "not copied"
                                            << "up to date, not copied" << true;
    QTest::newRow("failed: why") << failed << "no .uz written"
                                 << ""
                                 << "no .uz written" << true;
    // A row has room for one line, so the line break in the note becomes "; " in the state. The
    // hint keeps the break.
    QTest::newRow("failed: why, on one line")
        << failed << "the compressor crashed (code 139)\nthe .uz is corrupt: cut short"
        << ""
        << "the compressor crashed (code 139); the .uz is corrupt: cut short" << true;
    // An empty note must not leave a failed row blank, since a blank state is what a plain
    // compressed row shows. The kind supplies the word.
    QTest::newRow("failed without a note") << failed << ""
                                           << ""
                                           << "failed" << true;
    QTest::newRow("cancelled") << int(CompressionOutcome::Kind::Cancelled) << "cancelled"
                               << ""
                               << "cancelled" << true;
    QTest::newRow("cancelled without a note") << int(CompressionOutcome::Kind::Cancelled) << ""
                                              << ""
                                              << "cancelled" << true;
    QTest::newRow("busy in another run") << int(CompressionOutcome::Kind::Busy) << "busy in another run"
                                         << ""
                                         << "busy in another run" << true;
}

// What a row says of its file beside the numbers, without hovering.
void TestRunLogic::rowState()
{
    QFETCH(int, kind);
    QFETCH(QString, note);
    QFETCH(QString, copy);
    QFETCH(QString, state);
    QFETCH(bool, warning);
    // The size starts at -1, standing for no .uz, and is replaced below only for the kinds that
    // have one.
    CompressionOutcome outcome{CompressionOutcome::Kind(kind), -1, note};
    if (outcome.hasUz())
        outcome.uzSize = 400;
    // At most one of the two flags is set. An empty `copy` leaves both false, which is the case of
    // no redirect folder.
    outcome.copied = copy == QLatin1String("copied");
    outcome.notCopied = copy == QLatin1String("not copied");
    const runlogic::RowResult row = runlogic::rowResult(outcome, 1000);
    QCOMPARE(row.state, state);
    QCOMPARE(row.stateWarning, warning);
    QCOMPARE(row.hint, note); // the whole note stays for the tooltip
}

// Runs the slots under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRunLogic)
#include "tst_runlogic.moc"
