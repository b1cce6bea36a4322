/*
 * Checks reading and setting one value of an INI text, first on byte arrays in memory, then on
 * files in temporary folders. The tables feed ini::value() and ini::withValue(), and each text
 * written is read back, so reader and writer must agree on which line holds a key. The file tests
 * use ini::readFile() and ini::writeFile() and look at what is left on disk: bytes, permissions,
 * time stamp, stray files. The kill test starts this same program again as a child that writes
 * until it is killed; main() picks that mode out before Qt Test sees the arguments.
 */
#include "platform/inifile.h"
#include "support/filesupport.h"
#include "support/readonlyfolder.h"
#include "support/nonregular.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Stands for "the key is not there" in the tables.
const QByteArray kMissing = "<missing>";

// The child process of killedDuringWrite(): keeps setting one value of the
// file to each of two texts in turn until it is killed.
int keepWriting(const QString &path, const QByteArray &first, const QByteArray &second)
{
    // The two texts alternate because a write that changes nothing leaves the file alone: with a
    // single text the child would soon stop writing. Even rounds write `first`, odd ones `second`.
    for (quint64 n = 0;; ++n) {
        if (!ini::writeFile(path, "general", "utdir", (n % 2) ? second : first))
            return 1;
        // Reported once, after the first write is complete. The parent waits for this line, so its
        // kill never falls into the child's start-up.
        if (n == 0) {
            QFile out;
            if (out.open(stdout, QIODevice::WriteOnly)) {
                out.write("writing\n");
                // Without the flush the line would stay in the buffer, as the loop never ends and
                // never closes the file by itself.
                out.flush();
            }
        }
    }
}

#ifndef Q_OS_WIN
// True when the process `pid` holds a file open in `dir` other than `path`:
// the new file being written beside the old one.
bool writingNewFile(qint64 pid, const QString &dir, const QString &path)
{
    // On Linux this folder holds one symbolic link for each open descriptor of the process,
    // pointing at the open file.
    const QString fdDir = QStringLiteral("/proc/%1/fd").arg(pid);
    // QDir::System keeps links whose target has no name in the file system, such as pipes or a
    // file that is open but not linked into a folder; entryList() drops broken links without it.
    for (const QString &fd : QDir(fdDir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        // readlink() adds no NUL at the end, so the length it returns is the only bound of the
        // text in `target`.
        const ssize_t n = ::readlink(QFile::encodeName(fdDir + '/' + fd).constData(), target, sizeof target);
        // The process goes on running meanwhile: a descriptor listed above may be closed by now,
        // and its link gone.
        if (n <= 0)
            continue;
        const QString t = QFile::decodeName(QByteArray(target, int(n)));
        // The slash keeps a sibling apart: /tmp/ab/x is not in /tmp/a. Since the links hold
        // resolved paths, `dir` and `path` must be canonical; otherwise the old file itself could
        // pass for a new one.
        if (t.startsWith(dir + '/') && t != path)
            return true;
    }
    return false;
}
#endif
} // namespace

// No slot depends on another: each makes its own texts or its own temporary folder, so any one of
// them can be run alone.
class TestIniFile : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void eachLineSearchedOnce_data();
    void eachLineSearchedOnce();
    void nulEndsTheValueReadFromAFile();
    void encodings_data();
    void encodings();
    void createsMissingFile();
    void unchangedValueLeavesFileAlone();
    void keepsPermissions();
    void reportsUnwritableFile_data();
    void reportsUnwritableFile();
    void noFileNeitherReadNorWritten_data();
    void noFileNeitherReadNorWritten();
    void killedDuringWrite();
    void readOnlyFolderWrittenInPlace();
};

// Rows that expect kMissing stand for a key that isn't found, which is a different answer from an
// empty value.
void TestIniFile::reads_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("section");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");

    const QByteArray longValue(3000, 'v');
    QTest::newRow("plain") << QByteArray("[general]\nutdir=C:\\UT\\\n") << QByteArray("general")
                           << QByteArray("utdir") << QByteArray("C:\\UT\\");
    QTest::newRow("names ignore case") << QByteArray("[GENERAL]\nUtDir=x\n") << QByteArray("general")
                                       << QByteArray("utdir") << QByteArray("x");
    QTest::newRow("blanks around names and value")
        << QByteArray("  [general]  \n   utdir   =   x y   \n") << QByteArray("general")
        << QByteArray("utdir") << QByteArray("x y");
    QTest::newRow("blanks inside the brackets") << QByteArray("[ general ]\nutdir=x\n")
                                                << QByteArray("general") << QByteArray("utdir")
                                                << QByteArray("x");
    QTest::newRow("tabs are blanks") << QByteArray("[general]\n\tutdir\t=\tx\t\n") << QByteArray("general")
                                     << QByteArray("utdir") << QByteArray("x");
    QTest::newRow("blanks in the names asked for") << QByteArray("[general]\nutdir=x\n")
                                                   << QByteArray(" general ") << QByteArray(" utdir ")
                                                   << QByteArray("x");
    // The backslash before the closing quote escapes nothing: "C:\My Games\UT\" loses its two
    // quotes and keeps its last backslash.
    QTest::newRow("double quotes removed") << QByteArray("[general]\nutdir=\"C:\\My Games\\UT\\\"\n")
                                           << QByteArray("general") << QByteArray("utdir")
                                           << QByteArray("C:\\My Games\\UT\\");
    QTest::newRow("single quotes removed") << QByteArray("[general]\nMaxThreads='5'\n")
                                           << QByteArray("general") << QByteArray("MaxThreads")
                                           << QByteArray("5");
    // Blanks go first, then the quotes. So the blank after the closing quote doesn't hide the
    // pair, and those inside it are kept.
    QTest::newRow("blanks inside quotes kept") << QByteArray("[general]\nMaxThreads = ' 5 ' \n")
                                               << QByteArray("general") << QByteArray("MaxThreads")
                                               << QByteArray(" 5 ");
    // Only the outermost pair goes: ""x"" becomes "x", quotes included.
    QTest::newRow("only one pair of quotes") << QByteArray("[general]\nk=\"\"x\"\"\n")
                                             << QByteArray("general") << QByteArray("k")
                                             << QByteArray("\"x\"");
    QTest::newRow("quotes that don't match stay") << QByteArray("[general]\nk='x\"\n")
                                                  << QByteArray("general") << QByteArray("k")
                                                  << QByteArray("'x\"");
    // One character is both the first and the last of the value here; a pair takes two.
    QTest::newRow("a lone quote stays") << QByteArray("[general]\nk=\"\n") << QByteArray("general")
                                        << QByteArray("k") << QByteArray("\"");
    QTest::newRow("empty quotes") << QByteArray("[general]\nk=''\n") << QByteArray("general")
                                  << QByteArray("k") << QByteArray("");
    QTest::newRow("empty value is a value") << QByteArray("[general]\nutdir=\n") << QByteArray("general")
                                            << QByteArray("utdir") << QByteArray("");
    QTest::newRow("equals sign in the value") << QByteArray("[general]\nk=a=b\n") << QByteArray("general")
                                              << QByteArray("k") << QByteArray("a=b");
    QTest::newRow("comment line") << QByteArray("[general]\n;utdir=x\n") << QByteArray("general")
                                  << QByteArray("utdir") << kMissing;
    QTest::newRow("indented comment") << QByteArray("[general]\n   ; utdir=x\nutdir=y\n")
                                      << QByteArray("general") << QByteArray("utdir") << QByteArray("y");
    // With its header commented out, the key stands before any section and belongs to none.
    QTest::newRow("commented-out section") << QByteArray(";[general]\nutdir=x\n") << QByteArray("general")
                                           << QByteArray("utdir") << kMissing;
    QTest::newRow("text after the header") << QByteArray("[general] ; mine\nutdir=x\n")
                                           << QByteArray("general") << QByteArray("utdir") << QByteArray("x");
    // The line "[other" doesn't end [general], so the key below it is still found there.
    QTest::newRow("header without its bracket is no header")
        << QByteArray("[general]\n[other\nutdir=x\n") << QByteArray("general") << QByteArray("utdir")
        << QByteArray("x");
    QTest::newRow("first of duplicate keys") << QByteArray("[general]\nutdir=first\nUTDIR=second\n")
                                             << QByteArray("general") << QByteArray("utdir")
                                             << QByteArray("first");
    // The first line with the key's name settles the search even without a value; the reader
    // doesn't go on to "second".
    QTest::newRow("first duplicate key lacks its equals sign")
        << QByteArray("[general]\nutdir\nutdir=second\n") << QByteArray("general") << QByteArray("utdir")
        << kMissing;
    // Sections of the same name are not merged. The writer has to follow this too, or it would
    // store a key where no one finds it.
    QTest::newRow("only the first section of a name")
        << QByteArray("[general]\nutdir=x\n[general]\nMaxThreads=7\n") << QByteArray("general")
        << QByteArray("MaxThreads") << kMissing;
    QTest::newRow("key of another section") << QByteArray("[other]\nutdir=x\n[general]\n")
                                            << QByteArray("general") << QByteArray("utdir") << kMissing;
    QTest::newRow("key before any section") << QByteArray("utdir=x\n[general]\n") << QByteArray("general")
                                            << QByteArray("utdir") << kMissing;
    QTest::newRow("missing section") << QByteArray("[other]\nk=v\n") << QByteArray("general")
                                     << QByteArray("utdir") << kMissing;
    QTest::newRow("missing key") << QByteArray("[general]\nk=v\n") << QByteArray("general")
                                 << QByteArray("utdir") << kMissing;
    QTest::newRow("key without equals sign") << QByteArray("[general]\nutdir\n") << QByteArray("general")
                                             << QByteArray("utdir") << kMissing;
    QTest::newRow("empty text") << QByteArray() << QByteArray("general") << QByteArray("utdir") << kMissing;
    // The CR belongs to the line break: the header must match without it and the value must be
    // "4", not "4\r".
    QTest::newRow("CRLF") << QByteArray("[general]\r\nutdir=x\r\nMaxThreads=4\r\n") << QByteArray("general")
                          << QByteArray("MaxThreads") << QByteArray("4");
    QTest::newRow("CR alone") << QByteArray("[general]\rutdir=x\rMaxThreads=4\r") << QByteArray("general")
                              << QByteArray("MaxThreads") << QByteArray("4");
    QTest::newRow("no final line break") << QByteArray("[general]\nutdir=x") << QByteArray("general")
                                         << QByteArray("utdir") << QByteArray("x");
    // At most 2047 bytes of a value are returned, so the last 953 of these 3000 are dropped
    // without an error.
    QTest::newRow("long value cut") << QByteArray("[general]\nutdir=" + longValue + "\n")
                                    << QByteArray("general") << QByteArray("utdir")
                                    << longValue.left(2047);
    // A value is a C string for the Windows functions: a NUL ends it.
    QTest::newRow("NUL ends the value") << QByteArrayLiteral("[general]\nutdir=/srv/ut\0junk\nk=v\n")
                                        << QByteArray("general") << QByteArray("utdir")
                                        << QByteArray("/srv/ut");
    // The cut at the NUL comes before the quotes are looked at, which leaves an opening quote
    // without its partner. QByteArrayLiteral is needed in these rows: a QByteArray made from a
    // plain C string would itself end at the NUL.
    QTest::newRow("NUL inside quotes: the closing one is cut off")
        << QByteArrayLiteral("[general]\nutdir=\"/srv/ut\0junk\"\n") << QByteArray("general")
        << QByteArray("utdir") << QByteArray("\"/srv/ut");
    // After the cut the value is "/srv/ut" with both its quotes, so the pair is removed as usual.
    QTest::newRow("NUL after quotes") << QByteArrayLiteral("[general]\nutdir=\"/srv/ut\"\0junk\n")
                                      << QByteArray("general") << QByteArray("utdir")
                                      << QByteArray("/srv/ut");
    QTest::newRow("NUL first: an empty value") << QByteArrayLiteral("[general]\nutdir=\0/srv/ut\n")
                                               << QByteArray("general") << QByteArray("utdir")
                                               << QByteArray("");
    // A NUL ends the value of its own line, not the text: the search goes on to the lines after
    // it.
    QTest::newRow("NUL in a line before the key") << QByteArrayLiteral("[general]\nk=\0\nutdir=x\n")
                                                  << QByteArray("general") << QByteArray("utdir")
                                                  << QByteArray("x");
}

void TestIniFile::reads()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, section);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    // value_or() turns "not found" into the table's marker, so one column serves both outcomes. An
    // empty value that was found stays empty and doesn't match the marker.
    QCOMPARE(ini::value(text, section, key).value_or(kMissing), value);
}

void TestIniFile::writes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");

    // Comments, blank lines, odd spacing and a key in capitals are here to be kept: the rows using
    // this text expect a change in one line and the same bytes everywhere else.
    const QByteArray handmade = "; my settings\n"
                                "\n"
                                "[other]\n"
                                "  a = 1  \n"
                                "\n"
                                "[General]\n"
                                "CheckVersion=0 \n"
                                "   UTDIR = \"C:\\Old\\\"   \n"
                                "MaxThreads=5\n"
                                "; end of general\n"
                                "\n"
                                "[last]\n"
                                "b=2\n";
    QTest::newRow("empty file") << QByteArray() << QByteArray("utdir") << QByteArray("C:\\UT\\")
                                << QByteArray("[general]\nutdir=C:\\UT\\\n");
    // The indent and the file's own spelling UTDIR stay. The blanks around the equals sign, the
    // old quotes and the blanks at the end of the line go with the old value.
    QTest::newRow("only the key's line changes")
        << handmade << QByteArray("utdir") << QByteArray("D:\\UT\\")
        << QByteArray(handmade).replace("   UTDIR = \"C:\\Old\\\"   \n", "   UTDIR=D:\\UT\\\n");
    // A null QByteArray is written as an empty value; the key and its line are not removed.
    QTest::newRow("empty value written")
        << handmade << QByteArray("utdir") << QByteArray()
        << QByteArray(handmade).replace("   UTDIR = \"C:\\Old\\\"   \n", "   UTDIR=\n");
    // The new line follows the last key, not the end of the section: the closing comment and the
    // blank line stay below it.
    QTest::newRow("new key after the section's last key")
        << handmade << QByteArray("Extra") << QByteArray("1")
        << QByteArray(handmade).replace("MaxThreads=5\n", "MaxThreads=5\nExtra=1\n");
    // The reader calls this key missing, but the writer must still find its line and complete it.
    // A second utdir line further down would be hidden by the first.
    QTest::newRow("key that had no equals sign") << QByteArray("[general]\nutdir\nk=v\n")
                                                 << QByteArray("utdir") << QByteArray("x")
                                                 << QByteArray("[general]\nutdir=x\nk=v\n");
    QTest::newRow("empty value replaced") << QByteArray("[general]\nutdir=\nMaxThreads=3\n")
                                          << QByteArray("utdir") << QByteArray("C:\\UT\\")
                                          << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=3\n");
    // The reader takes the first of two equal keys, so changing the second would have no effect on
    // what is read.
    QTest::newRow("only the first duplicate changes")
        << QByteArray("[general]\nutdir=a\nutdir=b\n") << QByteArray("utdir") << QByteArray("c")
        << QByteArray("[general]\nutdir=c\nutdir=b\n");
    // The key goes into the section the reader looks in. Added to the second [general], it would
    // not be found again.
    QTest::newRow("new key in the first section of the name")
        << QByteArray("[general]\nutdir=a\n[x]\n[general]\nk=1\n") << QByteArray("MaxThreads")
        << QByteArray("4") << QByteArray("[general]\nutdir=a\nMaxThreads=4\n[x]\n[general]\nk=1\n");
    // With no key to follow, the new line goes directly below the header, before the blank line.
    QTest::newRow("section with only its header") << QByteArray("[general]\n\n[x]\n")
                                                  << QByteArray("utdir") << QByteArray("u")
                                                  << QByteArray("[general]\nutdir=u\n\n[x]\n");
    // Two breaks are added: one to end "utdir=a", or the new key would become part of its value,
    // and one after the new line.
    QTest::newRow("last key without line break") << QByteArray("[general]\nutdir=a")
                                                 << QByteArray("MaxThreads") << QByteArray("4")
                                                 << QByteArray("[general]\nutdir=a\nMaxThreads=4\n");
    QTest::newRow("header without line break") << QByteArray("[general]") << QByteArray("utdir")
                                               << QByteArray("u")
                                               << QByteArray("[general]\nutdir=u\n");
    QTest::newRow("new section at the end") << QByteArray("[other]\nk=v\n") << QByteArray("utdir")
                                            << QByteArray("u")
                                            << QByteArray("[other]\nk=v\n[general]\nutdir=u\n");
    QTest::newRow("new section after a missing line break")
        << QByteArray("[other]\nk=v") << QByteArray("utdir") << QByteArray("u")
        << QByteArray("[other]\nk=v\n[general]\nutdir=u\n");
    // The text's own line breaks win over the "\n" that writes() passes in.
    QTest::newRow("CRLF file gets CRLF lines") << QByteArray("[other]\r\nk=v\r\n") << QByteArray("utdir")
                                               << QByteArray("u")
                                               << QByteArray("[other]\r\nk=v\r\n[general]\r\nutdir=u\r\n");
    // The blanks before the break go with the old value, but the CRLF itself must stay.
    QTest::newRow("CRLF key replaced") << QByteArray("[general]\r\nutdir=a  \r\nk=v\r\n")
                                       << QByteArray("utdir") << QByteArray("b")
                                       << QByteArray("[general]\r\nutdir=b\r\nk=v\r\n");
    QTest::newRow("CR file gets CR lines") << QByteArray("[general]\rutdir=a\r") << QByteArray("MaxThreads")
                                           << QByteArray("4")
                                           << QByteArray("[general]\rutdir=a\rMaxThreads=4\r");
    // A comment doesn't count as the section's last key either, so the new line comes directly
    // after the header, above the comment.
    QTest::newRow("commented key is not the key")
        << QByteArray("[general]\n;utdir=old\n") << QByteArray("utdir") << QByteArray("u")
        << QByteArray("[general]\nutdir=u\n;utdir=old\n");
}

void TestIniFile::writes()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);
    // The last argument is the line break for a text that has none of its own, as in the rows
    // "empty file" and "header without line break".
    const QByteArray written = ini::withValue(text, "general", key, value, "\n");
    QCOMPARE(written, expected);
    // Read back, the value must be the one given. That holds for these rows because none of their
    // values has outer blanks, quotes or a NUL, which the reader would take off.
    QCOMPARE(ini::value(written, "general", key).value_or(kMissing), value);
}

void TestIniFile::eachLineSearchedOnce_data()
{
    QTest::addColumn<QByteArray>("text");

    // 20,000 lines each: a reader that searched past a line's end would go
    // through the rest of the text for every line, some hundred times the
    // limit below.
    const int n = 20000;
    // No line here has the closing bracket it asks for, so a search for one has to stop at the
    // line's end.
    QTest::newRow("lines of [") << QByteArray("[\n").repeated(n);
    QTest::newRow("lines of [ with CR alone") << QByteArray("[\r").repeated(n);
    QTest::newRow("lines of [ with CRLF") << QByteArray("[\r\n").repeated(n);
    // The only LF is the last byte: looking for an LF from each line would run through the whole
    // rest of the text every time.
    QTest::newRow("CR lines, one LF at the end") << QByteArray("[\r").repeated(n) + '\n';
    QTest::newRow("keys without =") << QByteArray("k\n").repeated(n);
    QTest::newRow("[ lines in the section") << "[general]\n" + QByteArray("[\n").repeated(n);
    // The section comes last, so all the broken headers must be passed before the key is found.
    QTest::newRow("[ lines, then the section")
        << QByteArray("[\n").repeated(n) + "[general]\nutdir=/ut/\n";
    QTest::newRow("keys without = in the section") << "[general]\n" + QByteArray("k\n").repeated(n);
    QTest::newRow("blank lines") << QByteArray(" \t \n").repeated(n);
    QTest::newRow("comments") << QByteArray(";[x]=\n").repeated(n);
    // Without any line break the whole text is a single line of 40,000 bytes, which may still be
    // gone through only a few times.
    QTest::newRow("one long line") << QByteArray(2 * n, '[');
    QTest::newRow("one long value") << "[general]\nutdir=" + QByteArray(2 * n, 'x');
    QByteArray sections;
    QByteArray keys = "[general]\n";
    for (int i = 0; i < n; ++i) {
        sections += "[s" + QByteArray::number(i) + "]\n";
        keys += 'k' + QByteArray::number(i) + "=v\n";
    }
    // Proper headers this time, each to be compared and passed over before the last section
    // matches.
    QTest::newRow("many sections") << sections + "[general]\nutdir=/ut/\n";
    // Neither key asked for is among these, so the search goes through all 20,000 lines and the
    // writer adds a line.
    QTest::newRow("many keys") << keys;
}

// Reading a value and setting one search each line within its own bounds:
// the work grows with the text, whatever the shape of its lines.
void TestIniFile::eachLineSearchedOnce()
{
    QFETCH(QByteArray, text);
    // A few searches (line breaks, a bracket or "=" in each line, the break
    // a new line takes) each go through the text once at most; one searching
    // past its line would go through it about as many times as it has lines.
    const quint64 limit = 8 * quint64(text.size()) + 64;
    // Some rows hold utdir, none holds MaxThreads: the first key can lead to a replaced line, the
    // second always to a new one.
    for (const QByteArray &key : {QByteArray("utdir"), QByteArray("MaxThreads")}) {
        // The count runs on from call to call, so only the difference tells what one call took. No
        // other call that searches may come between the two readings.
        quint64 before = ini::bytesSearched();
        ini::value(text, "general", key);
        const quint64 reading = ini::bytesSearched() - before;
        QVERIFY2(reading <= limit, qPrintable(QStringLiteral("reading %1: %2 bytes searched in a text of %3")
                                                  .arg(key).arg(reading).arg(text.size())));
        before = ini::bytesSearched();
        const QByteArray written = ini::withValue(text, "general", key, "4", "\n");
        const quint64 writing = ini::bytesSearched() - before;
        QVERIFY2(writing <= limit, qPrintable(QStringLiteral("writing %1: %2 bytes searched in a text of %3")
                                                  .arg(key).arg(writing).arg(text.size())));
        // A search that gave up early would be cheap as well; this makes sure that the key is
        // still found. It comes after both measurements so as not to add to them.
        QCOMPARE(ini::value(written, "general", key), std::optional<QByteArray>("4"));
    }
}

// The file's reader cuts at the NUL too, in every encoding.
void TestIniFile::nulEndsTheValueReadFromAFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    // The accented letter stands before the NUL because its length differs between encodings: one
    // unit in UTF-16, two bytes in UTF-8.
    const QString text = QStringLiteral("[general]\nutdir=/srv/ut\u00e9").append(QChar(0)).append("junk\n");
    // No mark, then a UTF-8 mark, then UTF-16 in both byte orders. In UTF-16 each ASCII letter has
    // a zero byte of its own, so a cut made before decoding would end the value at its first
    // letter.
    const QList<QByteArray> files{text.toLocal8Bit(), "\xEF\xBB\xBF" + text.toUtf8(),
                                  testsupport::utf16WithMark(text, false),
                                  testsupport::utf16WithMark(text, true)};
    for (const QByteArray &bytes : files) {
        QVERIFY(testsupport::writeFile(path, bytes));
        // Whatever the file's encoding, readFile() returns the value in the system's 8-bit
        // encoding, so it is decoded from that here.
        QCOMPARE(QString::fromLocal8Bit(ini::readFile(path, "general", "utdir").value_or(kMissing)),
                 QStringLiteral("/srv/ut\u00e9"));
    }
}

void TestIniFile::encodings_data()
{
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("utdir");   // as read
    QTest::addColumn<QString>("after");   // once utdir and MaxThreads are written

    const QString missing = QString::fromLatin1(kMissing);
    // ASCII alone would have the same bytes in UTF-8 and in most code pages; the accented letters
    // show which one was used.
    const QString plain = QStringLiteral("[general]\nutdir=/jeux/Unreal \u00e9t\u00e9/\n");
    const QString written = QStringLiteral("[general]\nutdir=/neu \u00e9/\nMaxThreads=4\n");
    // A file without lines gets the system's line breaks.
#ifdef Q_OS_WIN
    const QString fresh = QString(written).replace("\n", "\r\n");
#else
    const QString fresh = written;
#endif
    for (const char *encoding : {"UTF-8", "UTF-16 LE", "UTF-16 BE"}) {
        QTest::addRow("%s with its mark", encoding)
            << encoding << plain << "/jeux/Unreal \u00e9t\u00e9/" << written;
        // A mark with nothing after it: the new section must follow the mark, and there is no line
        // break in the file to copy.
        QTest::addRow("%s mark alone", encoding) << encoding << "" << missing << fresh;
    }
    QTest::newRow("UTF-16 LE, CRLF and other sections")
        << "UTF-16 LE" << "; mine\r\n[other]\r\nk=v\r\n" << missing
        << "; mine\r\n[other]\r\nk=v\r\n[general]\r\nutdir=/neu \u00e9/\r\nMaxThreads=4\r\n";
    QTest::newRow("no mark: the system's code page") << "" << plain << "/jeux/Unreal \u00e9t\u00e9/"
                                                     << written;
}

// A file with a byte order mark is read in its encoding and stays in it: no
// second [general] after a mark taken for text.
void TestIniFile::encodings()
{
    QFETCH(QString, encoding);
    QFETCH(QString, before);
    QFETCH(QString, utdir);
    QFETCH(QString, after);
    // Encodes both the file to start from and the one expected at the end, so the comparison also
    // demands that the mark is there exactly once, at the start.
    const auto encoded = [&](const QString &text) -> QByteArray {
        if (encoding == "UTF-8")
            return "\xEF\xBB\xBF" + text.toUtf8();
        if (encoding.startsWith("UTF-16"))
            return testsupport::utf16WithMark(text, encoding.endsWith("BE"));
        return text.toLocal8Bit();
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    QVERIFY(testsupport::writeFile(path, encoded(before)));
    QCOMPARE(QString::fromLocal8Bit(ini::readFile(path, "general", "utdir").value_or(kMissing)), utdir);
    QVERIFY(ini::writeFile(path, "general", "utdir", QStringLiteral("/neu \u00e9/").toLocal8Bit()));
    // The second write starts from the file the first one left, so the encoding has to be
    // recognised again from what was just written.
    QVERIFY(ini::writeFile(path, "general", "MaxThreads", "4"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), encoded(after));
    QCOMPARE(QString::fromLocal8Bit(ini::readFile(path, "GENERAL", "UTDIR").value_or(kMissing)),
             QStringLiteral("/neu \u00e9/"));
}

void TestIniFile::createsMissingFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    QVERIFY(ini::writeFile(path, "general", "utdir", "x"));
    // This key must join the section that the write before it made, not open a second [general].
    QVERIFY(ini::writeFile(path, "general", "MaxThreads", "3"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
#ifdef Q_OS_WIN
    QCOMPARE(f.readAll(), QByteArray("[general]\r\nutdir=x\r\nMaxThreads=3\r\n"));
#else
    QCOMPARE(f.readAll(), QByteArray("[general]\nutdir=x\nMaxThreads=3\n"));
#endif
    // Nothing else may be left in the folder, such as a file used on the way to the new one.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Gromble.ini"});
}

// Closing with the settings unchanged doesn't touch the file.
void TestIniFile::unchangedValueLeavesFileAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    QVERIFY(testsupport::writeFile(path, "[general]\nutdir=x\n"));
    // A minute back, so that a rewrite would show even where the file system keeps coarse times.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    QVERIFY(QFile(path).open(QIODevice::ReadOnly));
    {
        // setFileTime() needs an open file. The block closes it again, so that writeFile() doesn't
        // meet a handle of the test's own.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(before, QFileDevice::FileModificationTime));
    }
    // The key is given in another case on purpose: that alone is no change, since the file keeps
    // its own spelling.
    QVERIFY(ini::writeFile(path, "general", "UTDIR", "x"));
    QCOMPARE(QFileInfo(path).lastModified(), before);
}

void TestIniFile::keepsPermissions()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX permissions");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    QVERIFY(testsupport::writeFile(path, "[general]\nutdir=x\n"));
    // 0640 is neither the 0644 a new file commonly gets nor the 0600 usual for temporary ones. A
    // new file put in place of the old without taking over its mode would show.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    QVERIFY(ini::writeFile(path, "general", "utdir", "y"));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // The mask leaves out the bits of st_mode that give the kind of file.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
#endif
}

void TestIniFile::reportsUnwritableFile_data()
{
    // "file" stands for an existing INI file, a text ending in a slash for a folder to make, and
    // an empty one for a path whose folder is missing.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("a directory where the file should be") << "Gromble.ini/" << QByteArray("x");
    QTest::newRow("folder missing") << "" << QByteArray("x");
    // A directory name can hold a line break: stored raw it would add a
    // section of its own to the file.
    QTest::newRow("line break in the value") << "file" << QByteArray("/home/u/UT\n[evil]\nMaxThreads=9/");
    // A CR alone ends a line for the reader, so it has to be refused just like an LF.
    QTest::newRow("carriage return in the value") << "file" << QByteArray("C:\\UT\r\\");
}

void TestIniFile::reportsUnwritableFile()
{
    QFETCH(QString, layout);
    QFETCH(QByteArray, value);
    QTemporaryDir dir;
    QString path = dir.filePath("missing/Gromble.ini");
    const QByteArray before = "[general]\nutdir=/old/\nMaxThreads=4\n";
    if (layout == QLatin1String("file")) {
        path = dir.filePath("Gromble.ini");
        QVERIFY(testsupport::writeFile(path, before));
    } else if (!layout.isEmpty()) {
        QVERIFY(QDir(dir.path()).mkpath(layout));
        path = dir.filePath("Gromble.ini");
    }
    QString error;
    QVERIFY(!ini::writeFile(path, "general", "utdir", value, &error));
    QVERIFY(!error.isEmpty());
    if (layout == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A refused value must leave the file byte for byte as it was, not emptied or half
        // written.
        QCOMPARE(f.readAll(), before);
    }
}

void TestIniFile::noFileNeitherReadNorWritten_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "FIFO";
    QTest::newRow("a link to a FIFO") << "link to a FIFO";
    QTest::newRow("a socket") << "socket";
    QTest::newRow("a device") << "device";
    QTest::newRow("a folder") << "folder";
}

// Something that is no file where the file should be: reading finds nothing
// (and doesn't wait for a FIFO's writer), writing says what it is and leaves
// it as it was.
void TestIniFile::noFileNeitherReadNorWritten()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    // Not every system or file system can hold every kind; make() then returns the reason, and the
    // row is skipped rather than failed.
    if (const QString why = nonregular::make(kind, path); !why.isEmpty())
        QSKIP(qPrintable(why));
    // Set up before the first call that might open the FIFO: opening one for reading normally
    // blocks until a writer comes. Whether it had to step in is asked further down.
    nonregular::FifoRescue rescue(path);
    QCOMPARE(ini::readFile(path, "general", "utdir"), std::nullopt);
    QString error;
    QVERIFY(!ini::writeFile(path, "general", "utdir", "/ut/", &error));
    QVERIFY2(!rescue.rescued(), "waited for a writer");
    // The message has to say what is in the way; a bare "can't open" would not be enough.
    QVERIFY2(error.startsWith("It is a"), qPrintable(error));
    QVERIFY(error.endsWith(", not a file"));
    QVERIFY(nonregular::stillThere(kind, path));
}

// Killed at any point of a write, the file is the old one or the new one, whole.
void TestIniFile::killedDuringWrite()
{
#ifdef Q_OS_WIN
    QSKIP("the POSIX writer's rename; Windows has its own");
#else
    QTemporaryDir dir;
    const QString path = dir.filePath("Gromble.ini");
    // Big enough that a write takes a while and kills land inside it.
    QByteArray text = "; filler\n[other]\n";
    // About 800 KB in all. [general] comes after this filler, so a file cut short would lack the
    // very value being written.
    for (int i = 0; i < 20000; ++i)
        text += "key" + QByteArray::number(i) + "=some value of the other section\n";
    text += "[general]\nutdir=start\nMaxThreads=3\n";
    QVERIFY(testsupport::writeFile(path, text));
    // The lengths differ, so the two texts differ in size as well: a shorter text written over a
    // longer one without cutting it off would leave a tail and match none of the three.
    const QByteArray first(200, 'a');
    const QByteArray second(300, 'b');
    // Each write replaces the same one line, so however often the child has written, these three
    // texts are the only ones allowed.
    const QSet<QByteArray> whole{text, ini::withValue(text, "general", "utdir", first, "\n"),
                                 ini::withValue(text, "general", "utdir", second, "\n")};

    // The links read by writingNewFile() are resolved, while the temporary folder's path may lead
    // through a symbolic link.
    const QString canonicalDir = QFileInfo(dir.path()).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    int killedMidWrite = 0;
    for (int round = 0; round < 40; ++round) {
        QProcess child;
        // With the program's own name these make the five arguments that main() looks for.
        child.start(QCoreApplication::applicationFilePath(),
                    {"--keep-writing", path, QString::fromLatin1(first), QString::fromLatin1(second)});
        QVERIFY(child.waitForStarted());
        QVERIFY2(child.waitForReadyRead(20000), "the writer never wrote");
        // Every other round waits for a write to begin; then the kill comes
        // a moment later, at a different point of the write each time.
        if (round % 2) {
            // If no write is seen within 5 seconds the round goes on all the same; the count after
            // the loop decides whether enough kills hit.
            QDeadlineTimer deadline(5000);
            while (!writingNewFile(child.processId(), canonicalDir, canonicalPath) && !deadline.hasExpired())
                QThread::usleep(100);
        }
        // Up to 1 ms after a write was seen to begin, or up to 20 ms in the other rounds, which
        // may also hit the time between two writes.
        QThread::usleep(QRandomGenerator::global()->bounded(round % 2 ? 1000 : 20000));
        // Looks only at what this child holds open, so a file left behind by an earlier kill isn't
        // counted. The child may still finish in the instant before the kill.
        if (writingNewFile(child.processId(), canonicalDir, canonicalPath))
            ++killedMidWrite;
        child.kill();
        // The file may be read only once the child is gone; until then it could still change.
        QVERIFY(child.waitForFinished(20000));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray now = f.readAll();
        QVERIFY2(whole.contains(now), qPrintable(QStringLiteral("round %1: a file of %2 bytes")
                                                     .arg(round).arg(now.size())));
    }
    qInfo("%d of 40 kills during a write", killedMidWrite);
    // Some kills must have come while the new file was being written, not only between writes.
    QVERIFY2(killedMidWrite >= 3, qPrintable(QStringLiteral("%1 kills during a write").arg(killedMidWrite)));
#endif
}

// The new file can't be made beside the old one: the old one is written over.
void TestIniFile::readOnlyFolderWrittenInPlace()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("program");
    const QString path = folder + "/Gromble.ini";
    // Written before the folder is closed to new files, since the test needs an old file to write
    // over.
    QVERIFY(testsupport::writeFile(path, "[general]\nutdir=/old/\nMaxThreads=3\n"));
    {
        // Lives only in this block: its end comes before the checks below and before the temporary
        // folder is removed.
        ReadOnlyFolder readOnly(dir.path(), folder);
        if (!readOnly.active())
            QSKIP(qPrintable(readOnly.whyNot()));
        QString error;
        QVERIFY2(ini::writeFile(path, "general", "utdir", "/new/", &error), qPrintable(error));
        // A second write shows that the first left the file whole and still writable.
        QVERIFY2(ini::writeFile(path, "general", "MaxThreads", "7", &error), qPrintable(error));
        // A file that isn't there can't be made either, and says so.
        QVERIFY(!ini::writeFile(folder + "/Other.ini", "general", "k", "v", &error));
        QVERIFY(!error.isEmpty());
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[general]\nutdir=/new/\nMaxThreads=7\n"));
    // Hidden files are listed too, so that a leftover with a leading dot would be noticed.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"Gromble.ini"});
}

int main(int argc, char **argv)
{
    // Handled before Qt Test, which would reject the unknown option. The child needs no
    // application object, and its return value matters only if a write fails, as otherwise it
    // never returns.
    if (argc == 5 && qstrcmp(argv[1], "--keep-writing") == 0)
        return keepWriting(QString::fromLocal8Bit(argv[2]), argv[3], argv[4]);
    // Written out here because of the child mode above. The object must exist before the tests
    // run: killedDuringWrite() asks it for the program's path.
    QCoreApplication app(argc, argv);
    TestIniFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_inifile.moc"
