// gromble-cli's rules without the console: its command line, the settings
// it ends up with, the files its paths name, what it prints and its exit status.
#include "cli/options.h"
#include "cli/report.h"
#include "cli/stoprequests.h"
#include "compress/verification.h"
#include "decompress/decompression.h"
#include "support/filesupport.h"
#include "support/nonregular.h"

#include <QDir>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

using cli::Arguments;

// Checks the command-line rules as plain functions, without starting the program: words go in, and
// the parsed arguments, resolved settings, file list, output line or exit status that comes back
// is compared with an expected value. Most tests are driven by a table of rows, and wide results
// are first flattened to one string so that a row can state the whole outcome. The settings tests
// run the real parser first and hand its result to the resolver, so they also depend on the
// parsing rules. Tests that touch the disk each build their own temporary folder, so no state
// passes from one test to another.
class TestCliRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds its tests through these slots: each one runs as a test, and a slot of the same
    // name ending in _data runs before it to fill its table. Renaming one of a pair without the
    // other leaves the test without its rows.
    void parse_data();
    void parse();
    void usageErrors_data();
    void usageErrors();
    void settings_data();
    void settings();
    void unknownValuesUsed_data();
    void unknownValuesUsed();
    void expand_data();
    void expand();
    void oneFileByTwoPaths_data();
    void oneFileByTwoPaths();
    // This test and the next have no _data slot, so each runs once on a fixture it builds itself.
    void missingPaths();
    void nameThatIsNoText();
    void noFileOrFolder_data();
    void noFileOrFolder();
    void fileLine_data();
    void fileLine();
    void decompressionLine_data();
    void decompressionLine();
    void stopRequests_data();
    void stopRequests();
    void progressLine_data();
    void progressLine();
    void exitStatus_data();
    void exitStatus();
};

// What a command line comes to, written as one line per field set.
static QString describe(const Arguments &a)
{
    // The parts come out in the fixed order below, not in the order of the command line, so
    // expected texts must follow this order too. "--decompress a.unr.uz -r dl" therefore reads "r
    // decompress paths=a.unr.uz|dl".
    QStringList d;
    if (a.help)
        d << QStringLiteral("help");
    if (a.version)
        d << QStringLiteral("version");
    // An unset value writes nothing at all, which keeps "not given" apart from any number that was
    // given.
    if (a.threads)
        d << QStringLiteral("j=%1").arg(*a.threads);
    if (a.gameDir)
        d << QStringLiteral("game=") + *a.gameDir;
    // Three states matter here: no option writes nothing, --skip-up-to-date writes skip=1 and
    // --no-skip-up-to-date writes skip=0. Testing only the inner value would lose the difference
    // between "off" and "not said", which decides whether the settings file still counts.
    if (a.skipUpToDate)
        d << QStringLiteral("skip=%1").arg(*a.skipUpToDate ? 1 : 0);
    // A folder that is set but empty writes a bare "redirect=". That is how --no-redirect shows
    // up, as against no redirect option at all.
    if (a.redirectDir)
        d << QStringLiteral("redirect=") + *a.redirectDir;
    if (a.recursive)
        d << QStringLiteral("r");
    if (a.decompress)
        d << QStringLiteral("decompress");
    if (a.outputDir)
        d << QStringLiteral("o=") + *a.outputDir;
    if (a.install)
        d << QStringLiteral("install");
    if (a.force)
        d << QStringLiteral("force");
    // Written even when there are no paths, so "--help" alone gives "help paths=" and a stray path
    // can't go unnoticed in a row.
    d << QStringLiteral("paths=") + a.paths.join(QLatin1Char('|'));
    return d.join(QLatin1Char(' '));
}

void TestCliRules::parse_data()
{
    // Each row holds the words after the program's name and the text describe() must give for
    // them.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("expected");

    QTest::newRow("paths only") << QStringList{"a.unr", "Maps"} << "paths=a.unr|Maps";
    // This row and the next two give the number in its three spellings: as the next word, joined
    // to the short option, and after "=".
    QTest::newRow("-j N") << QStringList{"-j", "4", "x"} << "j=4 paths=x";
    QTest::newRow("-jN") << QStringList{"-j9", "x"} << "j=9 paths=x";
    QTest::newRow("--jobs=N") << QStringList{"--jobs=1", "x"} << "j=1 paths=x";
    QTest::newRow("every option") << QStringList{"--game", "/ut", "--skip-up-to-date", "--redirect", "/r", "-r", "x"}
                                  << "game=/ut skip=1 redirect=/r r paths=x";
    // Only the first "=" separates option from value, so "--redirect=/r=1" names the folder
    // "/r=1". Spaces inside a word belong to the value as well.
    QTest::newRow("values after =") << QStringList{"--game=/u t", "--redirect=/r=1", "x"}
                                    << "game=/u t redirect=/r=1 paths=x";
    // An option and its opposite set the same field and the later one wins: skip ends at 0, not
    // unset, and of -j2 and -j3 the 3 remains.
    QTest::newRow("the last word counts") << QStringList{"--skip-up-to-date", "--no-skip-up-to-date", "-j2", "-j3", "x"}
                                          << "j=3 skip=0 paths=x";
    // The opposite option replaces the folder with an empty one instead of unsetting it, so that
    // it can also override a folder from the settings file.
    QTest::newRow("--no-redirect") << QStringList{"--redirect", "/r", "--no-redirect", "x"} << "redirect= paths=x";
    QTest::newRow("options after paths") << QStringList{"x", "-r", "y"} << "r paths=x|y";
    // After "--" even --help is only a path, which is the way to name a file whose name begins
    // with a dash.
    QTest::newRow("-- ends options") << QStringList{"--", "-r", "--help"} << "paths=-r|--help";
    // A lone dash has no option letter, so it is taken as a path and not as an unknown option.
    QTest::newRow("- is a path") << QStringList{"-"} << "paths=-";
    // Asking for help or the version lifts the rule that at least one path must be given. With
    // that rule applied first, "--help" alone would end in an error.
    QTest::newRow("help needs no path") << QStringList{"--help"} << "help paths=";
    QTest::newRow("-h") << QStringList{"-h", "x"} << "help paths=x";
    QTest::newRow("version needs no path") << QStringList{"--version"} << "version paths=";
    QTest::newRow("decompress beside") << QStringList{"--decompress", "a.unr.uz", "-r", "dl"}
                                       << "r decompress paths=a.unr.uz|dl";
    QTest::newRow("decompress -o") << QStringList{"--decompress", "-o", "/out", "x"} << "decompress o=/out paths=x";
    // Both spellings fill one field, so /b from the later word replaces /a.
    QTest::newRow("decompress -oDIR, --output=DIR") << QStringList{"--decompress", "-o/a", "--output=/b", "x"}
                                                    << "decompress o=/b paths=x";
    // --install and --force stand before the --decompress they depend on. Whether options fit
    // together can thus be judged only after the last word has been read.
    QTest::newRow("decompress --install --force")
        << QStringList{"--install", "--game", "/ut", "--force", "--decompress", "x"}
        << "game=/ut decompress install force paths=x";
}

void TestCliRules::parse()
{
    QFETCH(QStringList, words);
    QFETCH(QString, expected);
    const cli::ParsedArguments parsed = cli::parseArguments(words);
    // Checked before the comparison so that a refused command line fails with the parser's own
    // message instead of a puzzling difference in fields.
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    QCOMPARE(describe(parsed.arguments), expected);
}

void TestCliRules::usageErrors_data()
{
    // Each row gives the exact message. The option is named as it was typed, "-j" in one row and
    // "--jobs" in another, so the parser has to keep the spelling.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("error");

    // An empty command line is an error like any other here; it doesn't turn into a request for
    // help.
    QTest::newRow("nothing") << QStringList{} << "no package or folder given";
    QTest::newRow("options but no path") << QStringList{"-j", "2"} << "no package or folder given";
    // Together with the next row this fixes the ends of the range: 0 and 10 are refused, while the
    // parse rows accept 1 and 9. Nothing is rounded into range, unlike a number from the settings
    // file.
    QTest::newRow("-j 0") << QStringList{"-j", "0", "x"} << "-j needs a number from 1 to 9, not \"0\"";
    // All that follows the letter is the value, so this is the number 10 and not a 1 with
    // something left over.
    QTest::newRow("-j 10") << QStringList{"-j10", "x"} << "-j needs a number from 1 to 9, not \"10\"";
    QTest::newRow("-j word") << QStringList{"--jobs=many", "x"} << "--jobs needs a number from 1 to 9, not \"many\"";
    // With no word left there is no value to quote, so the message ends after the range, without
    // the "not" part.
    QTest::newRow("-j at the end") << QStringList{"x", "-j"} << "-j needs a number from 1 to 9";
    QTest::newRow("--game at the end") << QStringList{"x", "--game"} << "--game needs a folder";
    // An empty value counts as no folder. Going without a redirect folder has to be said with
    // --no-redirect.
    QTest::newRow("--redirect empty") << QStringList{"--redirect=", "x"} << "--redirect needs a folder";
    QTest::newRow("unknown long") << QStringList{"--fast", "x"} << "unknown option --fast";
    QTest::newRow("unknown short") << QStringList{"-x", "x"} << "unknown option -x";
    // Short options can't be run together: "-rx" is read as -r with the value "x", and -r takes
    // none. It is not read as -r followed by -x.
    QTest::newRow("bundled short") << QStringList{"-rx", "x"} << "-r takes no value";
    QTest::newRow("flag with value") << QStringList{"--skip-up-to-date=1", "x"} << "--skip-up-to-date takes no value";
    QTest::newRow("unknown compressor") << QStringList{"--compressor=ucc", "x"}
                                        << "--compressor needs \"game\" or \"builtin\", not \"ucc\"";
    QTest::newRow("compressor at the end") << QStringList{"x", "--compressor"}
                                           << "--compressor needs \"game\" or \"builtin\"";
    // On the command line the name must match letter for letter, whereas the settings file's value
    // is accepted in any case.
    QTest::newRow("compressor in capitals") << QStringList{"--compressor", "BUILTIN", "x"}
                                            << "--compressor needs \"game\" or \"builtin\", not \"BUILTIN\"";
    QTest::newRow("newformat with value") << QStringList{"--newformat=1", "x"} << "--newformat takes no value";
    // The message for a missing path depends on the mode: with --decompress it asks for a .uz
    // file, not a package.
    QTest::newRow("decompress, no path") << QStringList{"--decompress", "-o", "/out"} << "no .uz file or folder given";
    QTest::newRow("-o without a folder") << QStringList{"--decompress", "x", "-o"} << "-o needs a folder";
    // Both say where the packages go, so neither is silently preferred and the command line is
    // refused.
    QTest::newRow("-o and --install") << QStringList{"--decompress", "--install", "-o", "/out", "x"}
                                      << "-o and --install: give one of them";
    QTest::newRow("-o without --decompress") << QStringList{"-o", "/out", "x"} << "-o is for --decompress";
    QTest::newRow("--force without --decompress") << QStringList{"--force", "x"} << "--force is for --decompress";
    // The option at fault comes after --decompress here and before it in the next row; the message
    // must be the same kind either way.
    QTest::newRow("compressing's option with --decompress")
        << QStringList{"--decompress", "x", "--redirect", "/r"} << "--redirect is for compressing, not for --decompress";
    QTest::newRow("-j with --decompress") << QStringList{"-j3", "--decompress", "x"}
                                          << "-j is for compressing, not for --decompress";
    QTest::newRow("--install with value") << QStringList{"--decompress", "--install=/ut", "x"}
                                          << "--install takes no value";
}

void TestCliRules::usageErrors()
{
    QFETCH(QStringList, words);
    QFETCH(QString, error);
    // Only the text is compared. An accepted command line would have an empty error and so fail
    // every row of this table.
    QCOMPARE(cli::parseArguments(words).error, error);
}

void TestCliRules::settings_data()
{
    // Three sources feed a row: the command line, the settings file and what a search for the game
    // would find. The expected text shows which of them won for each field.
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("ini"); // utdir, MaxThreads, SkipUpToDate, RedirectDir, Compressor, NewFormat
    QTest::addColumn<QString>("discovered");
    // utdir|threads|skip|redirect|compressor|signature ("*" when one was asked
    // for), "+" when discovery was asked
    QTest::addColumn<QString>("expected");

    // An empty entry stands for a key that gives no value, so these rows show the built-in
    // defaults: 3 threads, no skipping, no redirect folder, the game's compressor and signature
    // 1234.
    const QStringList noIni{"", "", "", "", "", ""};
    // The "+" shows that a game was searched for. The search found nothing, so the first field
    // stays empty and resolving still goes through without an error.
    QTest::newRow("defaults") << QStringList{} << noIni << "" << "|3|0||game|1234+";
    QTest::newRow("discovered game") << QStringList{} << noIni << "/found/" << "/found/|3|0||game|1234+";
    // The settings file names a game folder, so /found/ is neither used nor asked for: there is no
    // "+" at the end.
    QTest::newRow("from the ini") << QStringList{} << QStringList{"/ut/", "5", "1", "/srv/r", "game", "1"} << "/found/"
                                  << "/ut/|5|1|/srv/r|game|5678*";
    // Every value of the settings file is contradicted here. The empty redirect field shows that
    // --no-redirect beats /srv/r, and "1234*" that --no-newformat counts as asking for a
    // signature.
    QTest::newRow("options win")
        << QStringList{"--game",        "/g", "-j", "2", "--no-skip-up-to-date", "--no-redirect", "--compressor=game",
                       "--no-newformat"}
        << QStringList{"/ut/", "5", "1", "/srv/r", "builtin", "1"} << "/found/"
        << "/g|2|0||game|1234*";
    // "$" and "0x" mark hexadecimal numbers. "$c" is 12, which is brought down to the limit of 9
    // threads; "0x1" and "$1" are 1 and switch their settings on.
    QTest::newRow("ini numbers as the window reads them")
        << QStringList{} << QStringList{"/ut/", "$c", "0x1", "", "", "$1"} << ""
        << "/ut/|9|1||game|5678*";
    // A value that can't be read acts like a missing one. For the signature this also means no
    // "*": "yes" gives 1234 without counting as a request for it.
    QTest::newRow("ini junk is the default")
        << QStringList{} << QStringList{"/ut/", "many", "yes", "", "faster", "yes"} << "" << "/ut/|3|0||game|1234";
    // A number too low in the settings file is raised to 1, while "-j 0" on the command line is an
    // error.
    QTest::newRow("MaxThreads 0 is 1") << QStringList{} << QStringList{"/ut/", "0", "0", "", "", ""} << ""
                                       << "/ut/|1|0||game|1234";
    // The signature is the same as with no value at all; only the "*" tells an explicit 0 from an
    // empty entry, so the two must be kept apart.
    QTest::newRow("NewFormat=0 asks for 1234") << QStringList{} << QStringList{"/ut/", "", "", "", "", "0"} << ""
                                               << "/ut/|3|0||game|1234*";
    // The "*" comes with either source, but the signature itself follows the command line: 5678 in
    // spite of the 0.
    QTest::newRow("--newformat over NewFormat=0")
        << QStringList{"--newformat"} << QStringList{"/ut/", "", "", "", "", "0"} << ""
        << "/ut/|3|0||game|5678*";
    // Gromble's own compressor needs no game: none is looked for.
    QTest::newRow("builtin from the command line, no game looked for")
        << QStringList{"--compressor", "builtin", "--newformat"} << noIni << "/found/"
        << "|3|0||builtin|5678*";
    // Spaces around the settings file's value are dropped and capitals don't matter. As the
    // built-in compressor is then in force, /found/ is not asked for.
    QTest::newRow("builtin from the ini, letters in any case")
        << QStringList{} << QStringList{"", "", "", "", " BuiltIn ", ""} << "/found/" << "|3|0||builtin|1234";
    // The built-in compressor only stops the search for a game; a folder that was given is still
    // handed on.
    QTest::newRow("builtin with a game given keeps it")
        << QStringList{"--compressor=builtin", "--game", "/g"} << noIni << "" << "/g|3|0||builtin|1234";
    // Whether to search follows from the compressor finally chosen. Deciding from the settings
    // file's "builtin" alone would skip the search and leave this run without a game folder.
    QTest::newRow("the command line's game compressor over the ini's builtin")
        << QStringList{"--compressor", "game"} << QStringList{"", "", "", "", "builtin", ""} << "/found/"
        << "/found/|3|0||game|1234+";
    // Decompressing needs a game only to install into.
    QTest::newRow("decompress, no game looked for") << QStringList{"--decompress"} << noIni << "/found/"
                                                    << "|3|0||game|1234";
    // Installing needs the game folder whatever the compressor, so the search runs although the
    // settings file says "builtin".
    QTest::newRow("decompress --install looks for one")
        << QStringList{"--decompress", "--install"} << QStringList{"", "", "", "", "builtin", ""} << "/found/"
        << "/found/|3|0||builtin|1234+";
    // Here too a folder from the settings file is enough, and no search is made.
    QTest::newRow("decompress --install, the ini's game")
        << QStringList{"--decompress", "--install"} << QStringList{"/ut/", "", "", "", "", ""} << "/found/"
        << "/ut/|3|0||game|1234";
}

void TestCliRules::settings()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, ini);
    QFETCH(QString, discovered);
    QFETCH(QString, expected);
    // The rows list options only. Without a path the parser would refuse them before there was
    // anything to resolve.
    words << QStringLiteral("x");
    const cli::ParsedArguments parsed = cli::parseArguments(words);
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    // Set by the callback below, so the test sees whether a search was made and not just whether
    // its result was used. That matters where the result is empty.
    bool asked = false;
    // Filled by position: the six entries must stand in the order the ini column's comment gives,
    // and the last two members stay empty. Reordering the struct's members would put values into
    // the wrong settings.
    const settings::FileValues values{ini[0], ini[1], ini[2], ini[3], ini[4], ini[5], {}, {}};
    const cli::Settings s = cli::resolveSettings(parsed.arguments, values, [&] {
        asked = true;
        return discovered;
    });
    // Folders from the command line are made absolute in the system's spelling.
    const auto shown = [](const QString &dir) {
        // Lets one expected text serve every platform: on Windows "/g" made absolute gains a drive
        // and backslashes, as in "C:\g", and comes out of this as "/g" again.
        return QDir::fromNativeSeparators(dir).remove(QRegularExpression(QStringLiteral("^[A-Za-z]:")));
    };
    // The last two places touch, so the marks follow the signature directly: "*" from
    // signatureAsked, then "+" from the search.
    QCOMPARE(QStringLiteral("%1|%2|%3|%4|%5|%6%7")
                 .arg(shown(s.utDir))
                 .arg(s.threads)
                 .arg(s.skipUpToDate ? 1 : 0)
                 .arg(shown(s.redirectDir), s.builtinCompressor ? QStringLiteral("builtin") : QStringLiteral("game"),
                      (s.signature == uz::Signature::S5678 ? QStringLiteral("5678") : QStringLiteral("1234"))
                          + (s.signatureAsked ? QStringLiteral("*") : QString()),
                      asked ? QStringLiteral("+") : QString()),
             expected);
}

void TestCliRules::unknownValuesUsed_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QStringList>("named"); // the keys of the lines, in order

    // This is also the order in which the lines are expected, since the comparison at the end is
    // between ordered lists.
    const QStringList all{"Compressor", "NewFormat", "MaxThreads", "SkipUpToDate"};
    QTest::newRow("every one the run goes by") << QStringList{} << all;
    // An option that settles a setting makes the file's value for it irrelevant, so just that key
    // disappears from the list and the order of the rest is kept.
    QTest::newRow("--compressor given") << QStringList{"--compressor", "game"}
                                        << QStringList{"NewFormat", "MaxThreads", "SkipUpToDate"};
    QTest::newRow("--no-newformat given")
        << QStringList{"--no-newformat"} << QStringList{"Compressor", "MaxThreads", "SkipUpToDate"};
    QTest::newRow("-j and --skip-up-to-date given")
        << QStringList{"-j3", "--skip-up-to-date"} << QStringList{"Compressor", "NewFormat"};
    // Compressor, signature, threads and skipping all concern compressing, so a decompressing run
    // has nothing to complain about.
    QTest::newRow("decompressing goes by none of them") << QStringList{"--decompress"} << QStringList{};
}

// gromble-cli names a value of the settings file it doesn't know only
// where the run goes by it: not where an option is given instead.
void TestCliRules::unknownValuesUsed()
{
    QFETCH(QStringList, words);
    QFETCH(QStringList, named);
    const cli::ParsedArguments parsed = cli::parseArguments(words + QStringList{QStringLiteral("x")});
    QVERIFY2(parsed.ok(), qPrintable(parsed.error));
    // Filled by name with values that none of the settings understand, so each key is reported
    // unless something takes it out of play. The folders stay empty.
    settings::FileValues values;
    values.compressor = QStringLiteral("fast");
    values.newFormat = QStringLiteral("yes");
    values.maxThreads = QStringLiteral("many");
    values.skipUpToDate = QStringLiteral("on");
    values.checkVersion = QStringLiteral("never"); // the window's alone
    // The search finds nothing, which keeps a real installation on the machine from having a say
    // in the result.
    const cli::Settings s = cli::resolveSettings(parsed.arguments, values, [] { return QString(); });
    QStringList keys;
    for (const QString &line : s.unknownValues) {
        // A line begins with its key, so the text before the first "=" is enough to identify it.
        keys << line.section(QLatin1Char('='), 0, 0);
        // The whole line must equal what FileValues itself says for that key, which ties the two
        // wordings together without repeating the text here.
        QCOMPARE(line, values.unknownValue(keys.last()));
    }
    // Catches a missing, an extra and a misplaced key at once. No row lists the version check, so
    // naming that value would fail too.
    QCOMPARE(keys, named);
}

void TestCliRules::expand_data()
{
    QTest::addColumn<QStringList>("paths"); // relative to the fixture
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("uzFiles"); // .uz files (to decompress), not packages

    // Suffixes match in any case. Left out are the names that only come close, the .uz file, and
    // everything inside the subfolders, as the row is not recursive.
    QTest::newRow("a folder: its packages, any case")
        << QStringList{"Maps"} << false
        << QStringList{"Maps/A.unr", "Maps/B.UTX", "Maps/c.u", "Maps/d.Umx", "Maps/e.uax"} << false;
    // Going deeper adds only Sub/f.unr; the x.int in Empty is no package at any depth.
    QTest::newRow("recursive") << QStringList{"Maps"} << true
                               << QStringList{"Maps/A.unr", "Maps/B.UTX", "Maps/c.u", "Maps/d.Umx", "Maps/e.uax",
                                              "Maps/Sub/f.unr"} << false;
    // The suffix filter is for what a folder holds. A file named outright is taken whatever it is
    // called.
    QTest::newRow("a file as given") << QStringList{"Maps/notes.txt"} << false << QStringList{"Maps/notes.txt"} << false;
    // The same file comes by name, through its folder and by a path with "./" in it. It may be
    // listed only once.
    QTest::newRow("duplicates once") << QStringList{"Maps/c.u", "Maps", "Maps/./c.u"} << false
                                     << QStringList{"Maps/c.u", "Maps/A.unr", "Maps/B.UTX", "Maps/d.Umx",
                                                    "Maps/e.uax"} << false;
    // Finding nothing in an existing folder is an empty result, not an error; parsing doesn't know
    // of it and the caller gets no files.
    QTest::newRow("a folder without packages") << QStringList{"Maps/Empty"} << true << QStringList{} << false;
    // Sub/.uz is left out: a bare suffix with nothing before it is not a .uz file's name.
    QTest::newRow("a folder: its .uz files, any case")
        << QStringList{"Maps"} << true << QStringList{"Maps/A.unr.uz", "Maps/Sub/g.unr.UZ"} << true;
    QTest::newRow("a .uz file as given, once") << QStringList{"Maps/A.unr.uz", "Maps"} << false
                                               << QStringList{"Maps/A.unr.uz"} << true;
}

void TestCliRules::expand()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);
    QFETCH(bool, uzFiles);
    QTemporaryDir dir;
    // Besides the wanted files there are near misses: "u" is a suffix without a dot, ".unr.bak"
    // has the suffix in the wrong place. All get five bytes, so that one size check below fits
    // every file.
    for (const char *name : {"Maps/A.unr", "Maps/B.UTX", "Maps/c.u", "Maps/d.Umx", "Maps/e.uax", "Maps/notes.txt",
                             "Maps/A.unr.uz", "Maps/u", "Maps/.unr.bak", "Maps/Sub/f.unr", "Maps/Sub/g.unr.UZ",
                             "Maps/Sub/.uz", "Maps/Empty/x.int"})
        QVERIFY(testsupport::writeFile(dir.filePath(QLatin1String(name)), "12345"));
    QStringList given;
    for (const QString &p : paths)
        given << dir.filePath(p);
    // The last argument chooses which names in a folder count; left out, packages are chosen.
    // Nothing else differs between the two uses.
    const cli::Expansion e = uzFiles ? cli::expandPaths(given, recursive, cli::isUzName)
                                     : cli::expandPaths(given, recursive);
    QCOMPARE(e.errors, QStringList());
    QStringList got;
    for (const cli::Expansion::File &f : e.files) {
        QVERIFY2(QDir::isAbsolutePath(f.path), qPrintable(f.path));
        // The listing has to carry each file's real size, because later output and progress work
        // from it.
        QCOMPARE(f.size, qint64(5));
        // Turns the result back into the form of the rows, relative to the fixture and with
        // forward slashes, whatever the platform.
        got << QDir(dir.path()).relativeFilePath(QDir::fromNativeSeparators(f.path));
    }
    // A folder's own order is the file system's; the queue sorts anyway.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

void TestCliRules::oneFileByTwoPaths_data()
{
    QTest::addColumn<QStringList>("paths"); // relative to the fixture
    QTest::addColumn<bool>("recursive");
    QTest::addColumn<QStringList>("expected");

    // Maps holds A.unr and B.unr; Hard.unr is a hard link to Maps/A.unr,
    // MapsLink a symlink to Maps, ALink.unr one to Maps/A.unr, Tree/Maps a
    // symlink to Maps (so Tree -r reaches Maps twice).
    QTest::newRow("a file and a hard link to it")
        << QStringList{"Maps/A.unr", "Hard.unr"} << false << QStringList{"Maps/A.unr"};
    // The path kept is the one given first, not some preferred name for the file, so Hard.unr
    // stands and Maps adds only B.unr.
    QTest::newRow("the hard link first: it stays")
        << QStringList{"Hard.unr", "Maps"} << false << QStringList{"Hard.unr", "Maps/B.unr"};
#ifndef Q_OS_WIN
    // The rows from here to the #endif need symlinks, which the fixture makes only outside
    // Windows; hard links are tested on both.
    QTest::newRow("a folder and a symlink to it")
        << QStringList{"Maps", "MapsLink"} << false << QStringList{"Maps/A.unr", "Maps/B.unr"};
    // The kept paths go through the link as it was given. Replacing them with the resolved path
    // under Maps would fail this row.
    QTest::newRow("the symlink first: it stays")
        << QStringList{"MapsLink", "Maps"} << false << QStringList{"MapsLink/A.unr", "MapsLink/B.unr"};
    // Only A.unr is already covered by the link, so the folder still contributes B.unr: files are
    // matched one by one, not whole folders.
    QTest::newRow("a symlink to a file, then its folder")
        << QStringList{"ALink.unr", "Maps"} << false << QStringList{"ALink.unr", "Maps/B.unr"};
    QTest::newRow("a folder and, deeper, a symlink to it")
        << QStringList{"Maps", "Tree"} << true << QStringList{"Maps/A.unr", "Maps/B.unr"};
#endif
    // Both files hold "12345", so comparing size or content would wrongly merge them. What counts
    // is whether two paths lead to the same file on disk.
    QTest::newRow("two files of the same bytes are two files")
        << QStringList{"Maps/A.unr", "Copy.unr"} << false << QStringList{"Maps/A.unr", "Copy.unr"};
}

// Two compressors at once on one file would fight over its .uz, and with a
// redirect folder its two paths would claim one name: a file reached by two
// paths is compressed once, under the first path given.
void TestCliRules::oneFileByTwoPaths()
{
    QFETCH(QStringList, paths);
    QFETCH(bool, recursive);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("Maps/A.unr"));
    QVERIFY(testsupport::writeFile(a, "12345"));
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("Maps/B.unr")), "12345"));
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("Copy.unr")), "12345"));
    // Tree has to exist before a link can be put into it further down.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Tree"))));
#ifdef Q_OS_WIN
    // The new name comes first and the existing file second, the reverse of link() below. The
    // temporary strings live until the call is over, so the pointers into them stay valid.
    QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(dir.filePath("Hard.unr")).utf16()),
                            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(a).utf16()), nullptr));
#else
    // link() takes bytes, so both names go through Qt's own encoding for file names. It returns 0
    // on success.
    QCOMPARE(::link(QFile::encodeName(a).constData(), QFile::encodeName(dir.filePath("Hard.unr")).constData()), 0);
    // Outside Windows this makes a symlink; on Windows the same call makes a shortcut file, which
    // is why it stands in this branch.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Maps")), dir.filePath(QStringLiteral("MapsLink"))));
    QVERIFY(QFile::link(a, dir.filePath(QStringLiteral("ALink.unr"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("Maps")), dir.filePath(QStringLiteral("Tree/Maps"))));
#endif
    QStringList given;
    for (const QString &p : paths)
        given << dir.filePath(p);
    const cli::Expansion e = cli::expandPaths(given, recursive);
    QCOMPARE(e.errors, QStringList());
    QStringList got;
    for (const cli::Expansion::File &f : e.files)
        got << QDir(dir.path()).relativeFilePath(QDir::fromNativeSeparators(f.path));
    // A folder's own order is the file system's.
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

// Every path that names nothing is named, and the others still expand.
void TestCliRules::missingPaths()
{
    QTemporaryDir dir;
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("A.unr")), "1"));
    // The folder that exists stands between two missing paths, so the test would notice if the
    // first failure ended the expansion.
    const cli::Expansion e = cli::expandPaths(
        {dir.filePath(QStringLiteral("nope.unr")), dir.path(), dir.filePath(QStringLiteral("gone"))}, false);
    // The errors come in the order of the arguments, each starting with the path as it was given.
    QCOMPARE(e.errors, QStringList({dir.filePath(QStringLiteral("nope.unr")) + ": no such file or folder",
                                    dir.filePath(QStringLiteral("gone")) + ": no such file or folder"}));
    // The one file is A.unr, found through the folder.
    QCOMPARE(e.files.size(), size_t(1));
}

// A folder may hold a package whose name is bytes that are no text: it is
// left out and named, never handed on under a look-alike path.
void TestCliRules::nameThatIsNoText()
{
#ifdef Q_OS_WIN
    // QSKIP leaves the test and reports it as skipped, with this reason.
    QSKIP("Windows file names are always text");
#else
    // Declared before the guard that removes the odd file, so it is destroyed after it. The folder
    // is then empty of that file when the temporary folder is deleted.
    QTemporaryDir dir;
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("A.unr")), "1"));
    // 0xFF and 0xFE never occur in UTF-8. The literal is split after them because "b", "a" and "d"
    // are hexadecimal digits and would otherwise be read as part of the escape.
    const QByteArray raw = QFile::encodeName(dir.path()) + "/DM-\xFF\xFE" "bad.unr";
    QFile bad;
    // The file is created with fopen() from the raw bytes, as a QString can't carry this name.
    // AutoCloseHandle passes the stream's ownership to the QFile, so close() below closes it.
    QVERIFY(bad.open(::fopen(raw.constData(), "w"), QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    bad.close();
    // Qt can't name it to remove it with the folder.
    const auto removeBad = qScopeGuard([&] { ::unlink(raw.constData()); });
    const cli::Expansion e = cli::expandPaths({dir.path()}, false);
    // The good neighbour must still be found, and only that: one bad name doesn't spoil the
    // folder.
    QCOMPARE(e.files.size(), size_t(1));
    QVERIFY(e.files[0].path.endsWith(QStringLiteral("A.unr")));
    // What is left out of a folder is listed apart from the errors, which are for paths the user
    // gave.
    QCOMPARE(e.refused.size(), 1);
    QVERIFY2(e.refused[0].contains(QStringLiteral("not valid text")), qPrintable(e.refused[0]));
    QVERIFY(e.errors.isEmpty());
#endif
}

void TestCliRules::noFileOrFolder_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named"); // what the messages call it
    // The first column says what to create, the second what the message must call it. For a link
    // that is the thing it leads to, so both FIFO rows expect the same words.
    QTest::newRow("a FIFO") << "FIFO" << "a FIFO";
    QTest::newRow("a link to a FIFO") << "link to a FIFO" << "a FIFO";
    QTest::newRow("a socket") << "socket" << "a socket";
    QTest::newRow("a device") << "device" << "a device";
}

// Something that is no file or folder, given as a path or lying in a folder
// under a package's name: reading a FIFO would wait for ever. Given, it is an
// error; found in a folder, it is left out and named; neither is opened.
void TestCliRules::noFileOrFolder()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);
    QTemporaryDir dir;
    QVERIFY(testsupport::writeFile(dir.filePath(QStringLiteral("Maps/A.unr")), "1"));
    // Every expected message starts with this path, so it is put into the platform's spelling
    // once, here.
    const QString odd = QDir::toNativeSeparators(dir.filePath(QStringLiteral("Maps/DM-Odd.unr")));
    // make() answers with a reason when it can't create this kind of thing, and the row is then
    // skipped instead of failing.
    if (const QString why = nonregular::make(kind, odd); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Has to exist before the first expansion. Should that expansion open the FIFO and hang, the
    // rescue is there to end the wait after 20 seconds, so the test fails at the check below
    // instead of blocking the whole run.
    nonregular::FifoRescue rescue(odd, std::chrono::seconds(20));

    const cli::Expansion given = cli::expandPaths({odd}, false);
    // The wording depends on how the thing was reached: "not a file or folder" for a path given,
    // "not a file" for something met inside a folder.
    QCOMPARE(given.errors, QStringList{odd + QStringLiteral(": %1, not a file or folder").arg(named)});
    QVERIFY(given.files.empty());

    const cli::Expansion found = cli::expandPaths({dir.filePath(QStringLiteral("Maps"))}, false);
    QCOMPARE(found.refused, QStringList{odd + QStringLiteral(": %1, not a file").arg(named)});
    // A.unr beside it is still listed.
    QCOMPARE(found.files.size(), size_t(1));
    QVERIFY(found.errors.isEmpty());
    QVERIFY2(!rescue.rescued(), "waited on the FIFO");
    // Expanding only looks, so the odd entry must be left where it was.
    QVERIFY(nonregular::stillThere(kind, odd));
}

// Qt Test keeps table cells as QVariant, which needs these enums declared as metatypes. The macro
// must stand outside any class and before the first table that uses the type.
Q_DECLARE_METATYPE(CompressionOutcome::Kind)
Q_DECLARE_METATYPE(decompression::Result::Kind)

void TestCliRules::fileLine_data()
{
    QTest::addColumn<CompressionOutcome::Kind>("kind");
    QTest::addColumn<qint64>("listed");   // the size the file was listed with
    QTest::addColumn<qint64>("compressed"); // its size as it was compressed, -1 when not known
    QTest::addColumn<qint64>("uzSize");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("notCopied");
    QTest::addColumn<QString>("expected");

    using K = CompressionOutcome::Kind;
    // The percentage is the .uz file's size against the package's: 280 of 1000 is 28%. The status
    // word is padded to 12 characters in all, so that the paths line up.
    QTest::newRow("compressed") << K::Compressed << qint64(1000) << qint64(-1) << qint64(280) << "" << false
                                << "compressed  /m/A.unr  1000 -> 280 bytes (28%)";
    // The note would only repeat the status word, so it is not printed.
    QTest::newRow("up to date, its hint left out") << K::UpToDate << qint64(1000) << qint64(-1) << qint64(280) << "up to date"
                                                   << false << "up to date  /m/A.unr  1000 -> 280 bytes (28%)";
    // With a package of 0 bytes there is nothing to divide by, so the percentage is dropped. 19
    // bytes are still more than 0, hence the note on size.
    QTest::newRow("empty package: no ratio") << K::Compressed << qint64(0) << qint64(-1) << qint64(19) << "" << false
                                             << "compressed  /m/A.unr  0 -> 19 bytes: " + verification::oversizeNote();
    // A .uz size of -1 means there is none, so only the package's size is shown. The line break in
    // the note becomes "; " to keep the report at one line per file.
    QTest::newRow("failed, note of two lines")
        << K::Failed << qint64(5000) << qint64(-1) << qint64(-1) << "the compressor crashed\nno .uz written" << false
        << "failed      /m/A.unr  5000 bytes: the compressor crashed; no .uz written";
    QTest::newRow("cancelled") << K::Cancelled << qint64(5) << qint64(-1) << qint64(-1) << "" << false
                               << "cancelled   /m/A.unr  5 bytes";
    QTest::newRow("busy in another run") << K::Busy << qint64(5000) << qint64(-1) << qint64(-1) << "busy in another run" << false
                                         << "busy        /m/A.unr  5000 bytes: busy in another run";
    // The outcome is still Compressed; the notCopied flag alone changes the status word, while
    // sizes and ratio stay.
    QTest::newRow("not copied") << K::Compressed << qint64(1000) << qint64(-1) << qint64(280)
                                << "not copied to the redirect folder: Permission denied" << true
                                << "not copied  /m/A.unr  1000 -> 280 bytes (28%): "
                                   "not copied to the redirect folder: Permission denied";
    // The size at compression wins over the listed one: 162 / 8 is 20.25, so 2025%. Against the
    // listed 67362 the file would seem to have shrunk and the note would be missing.
    QTest::newRow("the package shrank after it was listed")
        << K::Compressed << qint64(67362) << qint64(8) << qint64(162) << "" << false
        << "compressed  /m/A.unr  8 -> 162 bytes (2025%): " + verification::oversizeNote();
    // 280 of 4000 is 7%. The listed 1000 would have given 28%.
    QTest::newRow("the package grew after it was listed, up to date")
        << K::UpToDate << qint64(1000) << qint64(4000) << qint64(280) << "up to date" << false
        << "up to date  /m/A.unr  4000 -> 280 bytes (7%)";
    QTest::newRow("failed: the size it was compared at")
        << K::Failed << qint64(1000) << qint64(2000) << qint64(-1) << "the .uz is corrupt" << false
        << "failed      /m/A.unr  2000 bytes: the .uz is corrupt";
}

void TestCliRules::fileLine()
{
    QFETCH(CompressionOutcome::Kind, kind);
    QFETCH(qint64, listed);
    QFETCH(qint64, compressed);
    QFETCH(qint64, uzSize);
    QFETCH(QString, note);
    QFETCH(bool, notCopied);
    QFETCH(QString, expected);
    CompressionOutcome outcome;
    outcome.kind = kind;
    outcome.uzSize = uzSize;
    outcome.note = note;
    outcome.notCopied = notCopied;
    // Stays at -1 in rows where this size isn't known, and the line then falls back to the listed
    // size.
    outcome.packageSize = compressed;
    QCOMPARE(cli::fileLine(QStringLiteral("/m/A.unr"), listed, outcome), expected);
}

void TestCliRules::decompressionLine_data()
{
    using K = decompression::Result::Kind;
    // The paths and sizes are the same for every row and are set in the test itself; a row varies
    // only the kind, the stored name and the reason.
    QTest::addColumn<decompression::Result::Kind>("kind");
    QTest::addColumn<QString>("storedName"); // when it differs
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");

    // The texts are raw strings, so \x0a is four visible characters. The line break in the file's
    // name must be printed that way, or one file could fill two lines of output.
    QTest::newRow("decompressed") << K::Decompressed << "" << ""
                                  << R"(decompressed   /dl/A\x0a.unr.uz -> /ut/Maps/A\x0a.unr  300 -> 1000 bytes)";
    // A stored name that differs is added at the end. Its backslash is written as \x5c, since a
    // name that really contains "\x" would otherwise look like an escape; the control character
    // becomes \x1b.
    QTest::newRow("decompressed, another stored name")
        << K::Decompressed << "../B\\x.unr\x1b" << ""
        << R"(decompressed   /dl/A\x0a.unr.uz -> /ut/Maps/A\x0a.unr  300 -> 1000 bytes: )"
           R"(the .uz names its package "../B\x5cx.unr\x1b")";
    // Nothing was written, so only the package's 1000 bytes are shown and the .uz file's 300 are
    // not.
    QTest::newRow("already there") << K::AlreadyThere << "" << ""
                                   << R"(already there  /dl/A\x0a.unr.uz -> /ut/Maps/A\x0a.unr  1000 bytes)";
    // The reason can quote a file name, so it is escaped as well. A failure names just the .uz
    // file and no target.
    QTest::newRow("failed") << K::Failed << "" << "a different A\n.unr is there already"
                            << R"(failed         /dl/A\x0a.unr.uz: a different A\x0a.unr is there already)";
    QTest::newRow("cancelled") << K::Cancelled << "" << "" << R"(cancelled      /dl/A\x0a.unr.uz)";
}

void TestCliRules::decompressionLine()
{
    QFETCH(decompression::Result::Kind, kind);
    QFETCH(QString, storedName);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    decompression::Result result;
    result.kind = kind;
    // Both paths hold a real line break, so every row also tests the escaping.
    result.uzPath = QStringLiteral("/dl/A\n.unr.uz");
    result.packagePath = QStringLiteral("/ut/Maps/A\n.unr");
    result.uzSize = 300;
    result.packageSize = 1000;
    result.storedName = storedName;
    result.reason = reason;
    QCOMPARE(cli::decompressionLine(result), expected);
    // The failure text is the same line without its status column, which is 15 characters wide
    // here: "failed" and nine spaces.
    if (kind == decompression::Result::Kind::Failed)
        QCOMPARE(cli::decompressionFailure(result), expected.mid(15));
}

void TestCliRules::stopRequests_data()
{
    QTest::addColumn<QList<qint64>>("times"); // when each request comes, in ms
    QTest::addColumn<QString>("answers");     // B begin the clean-up, S the same request, L leave now

    QTest::newRow("one") << QList<qint64>{5000} << "B";
    // Two signals at the same moment count as one request, so a single stop command can't cut its
    // own clean-up short.
    QTest::newRow("timeout: the program, then its process group") << QList<qint64>{5000, 5000} << "BS";
    QTest::newRow("the second held up on a busy machine") << QList<qint64>{5000, 5400} << "BS";
    // 1500 ms after the first request the second is taken as a new one, and the program leaves
    // without waiting for the clean-up.
    QTest::newRow("again, once the message was there to read") << QList<qint64>{5000, 6500} << "BL";
    // Time is counted from the first request. 5500 and 5900 are still the same one, but 6000 is a
    // full second after 5000 and means leave; counted from 5900 it would be only 100 ms.
    QTest::newRow("repeats don't stretch the first one") << QList<qint64>{5000, 5500, 5900, 6000} << "BSSL";
}

void TestCliRules::stopRequests()
{
    QFETCH(QList<qint64>, times);
    QFETCH(QString, answers);
    // One object takes all the times of a row, because each answer depends on the requests before
    // it.
    cli::StopRequests requests;
    QString got;
    for (const qint64 t : times) {
        // Each answer adds one letter, so the string shows both what was answered and in which
        // order.
        switch (requests.take(t)) {
        case cli::StopRequests::Answer::BeginCleanUp:
            got += QLatin1Char('B');
            break;
        case cli::StopRequests::Answer::SameRequest:
            got += QLatin1Char('S');
            break;
        case cli::StopRequests::Answer::LeaveNow:
            got += QLatin1Char('L');
            break;
        }
    }
    QCOMPARE(got, answers);
}

void TestCliRules::progressLine_data()
{
    QTest::addColumn<int>("done");
    QTest::addColumn<int>("total");
    QTest::addColumn<qint64>("bytesDone");
    QTest::addColumn<qint64>("bytesTotal");
    QTest::addColumn<qint64>("elapsedMs");
    // What is at work: the bytes the running files have done, the verb and
    // the file named, its percentage or bytes, the terminal's width.
    QTest::addColumn<qint64>("bytesRunning");
    QTest::addColumn<QString>("activity");
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("percent");
    QTest::addColumn<qint64>("activityBytes");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");

    const QString none;
    // Nothing is done yet, so there is no speed to reckon with and the time left stays open. A
    // width of 0 puts no limit on the line.
    QTest::newRow("start: no time left known")
        << 0 << 40 << qint64(0) << qint64(9100000) << qint64(300) << qint64(0) << none << none << -1 << qint64(-1) << 0
        << "[....................]  0/40 files  0 bytes of 9.1 MB  ETA -:--";
    // The bar counts files and the time left counts bytes: 12 of 40 files fill 6 of 20 cells,
    // while a quarter of the bytes in 10 s leaves 30 s. Sizes use units of 1000, so 2275000 is 2.3
    // MB.
    QTest::newRow("a quarter of the bytes in 10 s")
        << 12 << 40 << qint64(2275000) << qint64(9100000) << qint64(10000) << qint64(0) << none << none << -1
        << qint64(-1) << 0 << "[######..............]  12/40 files  2.3 MB of 9.1 MB  ETA 0:30";
    // One of 4 bytes took 1800 s, so the other three need 5400 s. From an hour up the time is
    // written with hours, 1:30:00.
    QTest::newRow("hours") << 1 << 2 << qint64(1) << qint64(4) << qint64(1800000) << qint64(0) << none << none << -1
                           << qint64(-1) << 0 << "[##########..........]  1/2 files  1 bytes of 4 bytes  ETA 1:30:00";
    // Three finished files of no size fill 15 cells, yet give no speed, so the time left remains
    // unknown.
    QTest::newRow("only empty files so far")
        << 3 << 4 << qint64(0) << qint64(10) << qint64(500) << qint64(0) << none << none << -1 << qint64(-1) << 0
        << "[###############.....]  3/4 files  0 bytes of 10 bytes  ETA -:--";
    QTest::newRow("done") << 4 << 4 << qint64(10) << qint64(10) << qint64(500) << qint64(0) << none << none << -1
                          << qint64(-1) << 0 << "[####################]  4/4 files  10 bytes of 10 bytes  ETA 0:00";

    // One big file at work: its bytes count and give the time left.
    QTest::newRow("one file running, a quarter done")
        << 0 << 1 << qint64(0) << qint64(200000000) << qint64(10000) << qint64(50000000)
        << QStringLiteral("compressing") << QStringLiteral("DM-Big.unr") << 25 << qint64(-1) << 0
        << "[....................]  0/1 files  50.0 MB of 200.0 MB  ETA 0:30  compressing DM-Big.unr 25%";
    // Finished and running bytes are added, 100 + 100 of 400, and half in one second leaves one
    // more. The running file's bytes don't move the bar, which stays at 1 of 2 files.
    QTest::newRow("finished and running bytes together")
        << 1 << 2 << qint64(100) << qint64(400) << qint64(1000) << qint64(100) << QStringLiteral("compressing")
        << QStringLiteral("B.unr") << 33 << qint64(-1) << 0
        << "[##########..........]  1/2 files  200 bytes of 400 bytes  ETA 0:01  compressing B.unr 33%";
    // A percentage of -1 means it can't be known, and the bytes made so far are shown in its
    // place. They are output, so they don't count towards the 5.0 KB of input.
    QTest::newRow("size of the output not known: bytes made")
        << 0 << 1 << qint64(0) << qint64(5000) << qint64(1000) << qint64(0) << QStringLiteral("decompressing")
        << QStringLiteral("DM-Big.unr.uz") << -1 << qint64(43200000) << 0
        << "[....................]  0/1 files  0 bytes of 5.0 KB  ETA -:--  decompressing DM-Big.unr.uz 43.2 MB";
    // 0 is a known percentage and is printed, unlike -1. The elapsed time of 0 must not upset the
    // time left either.
    QTest::newRow("name escaped")
        << 0 << 1 << qint64(0) << qint64(10) << qint64(0) << qint64(0) << QStringLiteral("compressing")
        << QStringLiteral("a\nb.unr") << 0 << qint64(-1) << 0
        << "[....................]  0/1 files  0 bytes of 10 bytes  ETA -:--  compressing a\\x0ab.unr 0%";
    // 99 columns at most: 17 left for the name.
    QTest::newRow("narrow: the name's middle goes")
        << 0 << 1 << qint64(0) << qint64(200000000) << qint64(10000) << qint64(50000000)
        << QStringLiteral("compressing") << QStringLiteral("DM-AVeryLongMapNameIndeed-Final.unr") << 25 << qint64(-1)
        << 100 << "[....................]  0/1 files  50.0 MB of 200.0 MB  ETA 0:30  compressing DM-AVer...nal.unr 25%";
    // At most 79 columns fit. The line takes 64 without the file, and verb, percentage and spaces
    // need 18 more, so no room is left for a name and the whole part is dropped.
    QTest::newRow("narrower: the file goes")
        << 0 << 1 << qint64(0) << qint64(200000000) << qint64(10000) << qint64(50000000)
        << QStringLiteral("compressing") << QStringLiteral("DM-Big.unr") << 25 << qint64(-1) << 80
        << "[....................]  0/1 files  50.0 MB of 200.0 MB  ETA 0:30";
    // Even the short line is too long here, so it is simply cut after 29 characters.
    QTest::newRow("narrowest: the line is cut")
        << 0 << 1 << qint64(0) << qint64(200000000) << qint64(10000) << qint64(50000000)
        << QStringLiteral("compressing") << QStringLiteral("DM-Big.unr") << 25 << qint64(-1) << 30
        << "[....................]  0/1 f";
}

void TestCliRules::progressLine()
{
    QFETCH(int, done);
    QFETCH(int, total);
    QFETCH(qint64, bytesDone);
    QFETCH(qint64, bytesTotal);
    QFETCH(qint64, elapsedMs);
    QFETCH(qint64, bytesRunning);
    QFETCH(QString, activity);
    QFETCH(QString, file);
    QFETCH(int, percent);
    QFETCH(qint64, activityBytes);
    QFETCH(int, width);
    QFETCH(QString, expected);
    cli::Progress progress;
    progress.done = done;
    progress.total = total;
    progress.bytesDone = bytesDone;
    progress.bytesTotal = bytesTotal;
    progress.elapsedMs = elapsedMs;
    progress.bytesRunning = bytesRunning;
    progress.activity = activity;
    progress.activityFile = file;
    progress.activityPercent = percent;
    progress.activityBytes = activityBytes;
    progress.width = width;
    const QString line = cli::progressLine(progress);
    QCOMPARE(line, expected);
    // The line must stay below the width, not just reach it: a line that fills the last column can
    // make a terminal wrap, and the next update would no longer overwrite it.
    if (width > 0)
        QVERIFY(line.size() < width);
}

void TestCliRules::exitStatus_data()
{
    QTest::addColumn<int>("compressed");
    QTest::addColumn<int>("upToDate");
    QTest::addColumn<int>("failed");
    QTest::addColumn<int>("cancelled");
    QTest::addColumn<int>("notCopied");
    QTest::addColumn<bool>("interrupted");
    QTest::addColumn<int>("expected");
    // Busy is the last column, after the expected status, so the final two numbers of a row are
    // status and busy count in that order.
    QTest::addColumn<int>("busy");

    // The status is 0 only when every file was compressed or is up to date; the rows below each
    // add one thing that turns it to 1.
    QTest::newRow("all compressed") << 3 << 0 << 0 << 0 << 0 << false << 0 << 0;
    QTest::newRow("compressed and up to date") << 1 << 2 << 0 << 0 << 0 << false << 0 << 0;
    QTest::newRow("one failed") << 2 << 0 << 1 << 0 << 0 << false << 1 << 0;
    QTest::newRow("one cancelled") << 2 << 0 << 0 << 1 << 0 << false << 1 << 0;
    // The packages themselves are fine, but a copy missing from the redirect folder still makes
    // the run unsuccessful.
    QTest::newRow("one not copied") << 2 << 1 << 0 << 0 << 1 << false << 1 << 0;
    // All three files are done and no count shows a problem, so the interruption alone must give
    // 1.
    QTest::newRow("interrupted after the last") << 3 << 0 << 0 << 0 << 0 << true << 1 << 0;
    // A file that another run is working on was not finished by this one, so it can't count as
    // success.
    QTest::newRow("one busy in another run: not done") << 2 << 0 << 0 << 0 << 0 << false << 1 << 1;
}

void TestCliRules::exitStatus()
{
    QFETCH(int, compressed);
    QFETCH(int, upToDate);
    QFETCH(int, failed);
    QFETCH(int, cancelled);
    QFETCH(int, notCopied);
    QFETCH(bool, interrupted);
    QFETCH(int, expected);
    QFETCH(int, busy);
    // The interruption isn't part of the summary; it goes to exitStatus() as a separate argument.
    runlogic::RunSummary s;
    s.busy = busy;
    s.compressed = compressed;
    s.upToDate = upToDate;
    s.failed = failed;
    s.cancelled = cancelled;
    s.notCopied = notCopied;
    QCOMPARE(cli::exitStatus(s, interrupted), expected);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file has to be
// included after the class, because a Q_OBJECT class defined in a .cpp file has its generated code
// there.
QTEST_GUILESS_MAIN(TestCliRules)
#include "tst_clirules.moc"
