// Our INI reader and writer against the Windows profile functions, on files
// of every awkward shape a user may leave: what both read, and what the files
// hold after both wrote the same keys.
#include "inilayout.h"
#include "platform/inifile.h"
#include "platform/profile.h"
#include "support/readonlyfolder.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using testsupport::utf16WithMark;

} // namespace

#ifdef Q_OS_WIN
namespace {

// Stands for a key that isn't there. Both readers give it back in that case, so a missing key
// differs from one with an empty value, which reads as an empty text.
const QByteArray kMissing = "<missing>";

// Names are held as code page bytes: our reader takes them as they are, the Windows side gets them
// decoded to QString.
struct Query
{
    QByteArray section;
    QByteArray key;
};

// Asked before and after the writes. No row holds [brand new] k or [other] new, so they are
// missing at first and found only once kWrites has been applied; "nothing" and "nowhere" stay
// missing throughout.
const Query kQueries[] = {
    {"general", "utdir"},   {"general", "MaxThreads"}, {"general", "CheckVersion"},
    {"GENERAL", "UTDIR"},   {" general ", " utdir "},  {"other", "k"},
    {"other", "q"},         {"other", "new"},          {"my section", "k"},
    {"general", "nothing"}, {"nowhere", "utdir"},      {"brand new", "k"},
};

struct Write
{
    QByteArray section;
    QByteArray key;
    QByteArray value;
};

// Applied in this order to both files, each write on top of the one before. Depending on the row,
// a write replaces a value, adds a key or has to start a section.
const Write kWrites[] = {
    {"general", "utdir", "C:\\Games\\UT\\"},
    {"general", "MaxThreads", "4"},
    {"other", "new", "1"},
    {"brand new", "k", "v"},
    // A letter beyond ASCII, in the code page: in the file's own encoding there.
    {"other", "k", QStringLiteral("C:\\Jeux\\\u00e9t\u00e9\\").toLocal8Bit()},
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file's encoding, by its mark, and its text in UTF-8 without the mark.
QByteArray encodingName(const QByteArray &bytes)
{
    switch (ini::encodingOf(bytes)) {
    case ini::Encoding::Utf8:
        return "UTF-8";
    case ini::Encoding::Utf16LE:
        return "UTF-16 LE";
    case ini::Encoding::Utf16BE:
        return "UTF-16 BE";
    case ini::Encoding::Ansi:
        break;
    }
    return "ANSI";
}

// Brings files of different encodings to one form, so that text can be compared byte by byte. The
// mark itself is dropped: three bytes for UTF-8, two for UTF-16.
QByteArray asUtf8(const QByteArray &bytes)
{
    switch (ini::encodingOf(bytes)) {
    case ini::Encoding::Utf8:
        return bytes.mid(3);
    case ini::Encoding::Utf16LE:
    case ini::Encoding::Utf16BE: {
        const bool big = ini::encodingOf(bytes) == ini::Encoding::Utf16BE;
        QString text;
        // Pairs of bytes make one UTF-16 unit: E9 00 in little endian and 00 E9 in big endian both
        // give 00E9. An odd byte at the end has no partner and is left out.
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            const auto a = uchar(bytes[i]);
            const auto b = uchar(bytes[i + 1]);
            text += QChar(big ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
        }
        return text.toUtf8();
    }
    case ini::Encoding::Ansi:
        break;
    }
    return QString::fromLocal8Bit(bytes).toUtf8();
}


// Expects text that withoutLayout has been through: lines end in LF alone and start without
// blanks, so an indented comment is recognised by its first character too.
QByteArray withoutComments(const QByteArray &text)
{
    QByteArray out;
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty() && !line.startsWith(';'))
            out += line + '\n';
    }
    return out;
}

// The answer goes back to code page bytes, the form our reader's values are compared in. For a
// file with a byte order mark, ini::readFile must therefore also return the value in the code
// page, not in the file's encoding.
QByteArray win32Read(const QString &path, const Query &q)
{
    return platform::readProfileString(path, QString::fromLocal8Bit(q.section),
                                       QString::fromLocal8Bit(q.key), QString::fromLatin1(kMissing))
        .toLocal8Bit();
}

QByteArray ourRead(const QString &path, const Query &q)
{
    return ini::readFile(path, q.section, q.key).value_or(kMissing);
}

} // namespace
#endif

class TestIniCompare : public QObject
{
    Q_OBJECT

private slots:
    void sameAsWindows_data();
    void sameAsWindows();
    void readOnlyFolder();
};

void TestIniCompare::sameAsWindows_data()
{
    QTest::addColumn<QByteArray>("text");

    // Turns the literals into QByteArray, the type of the column; streamed straight into newRow, a
    // literal would be stored as a QString and not fit.
    auto row = [](const char *name, const QByteArray &text) {
        QTest::newRow(name) << text;
    };
    row("CRLF", "[general]\r\nutdir=C:\\UT\\\r\nMaxThreads=5\r\n");
    row("LF", "[general]\nutdir=C:\\UT\\\nMaxThreads=5\n");
    row("CR alone", "[general]\rutdir=C:\\UT\\\rMaxThreads=5\r");
    row("mixed line breaks", "[general]\nutdir=x\r\nMaxThreads=4\r\n[other]\nk=v\n");
    row("no final line break", "[general]\r\nutdir=C:\\UT\\\r\nMaxThreads=5");
    row("empty file", "");
    row("no general section", "[other]\r\nk=v\r\n");
    row("section only", "[general]\r\n");
    row("names in another case", "[GENERAL]\r\nUTDIR=x\r\nmaxthreads=6\r\n");
    row("blanks around names and values",
        "  [ general ]  \r\n  utdir  =  C:\\UT\\  \r\n\tMaxThreads\t=\t7\t\r\n");
    row("blank in a section name", "[my section]\r\nk=v\r\n");
    row("quoted values", "[general]\r\nutdir=\"C:\\My Games\\UT\\\"\r\nMaxThreads='6'\r\n"
                         "CheckVersion=' 0 '\r\n[other]\r\nk=\"\r\nq=''\r\n");
    row("quotes that don't match", "[other]\r\nk='x\"\r\nq=\"\"x\"\"\r\n");
    row("comments", "; Gromble\r\n[general]\r\n;utdir=commented\r\n  ; MaxThreads=8\r\nutdir=real\r\n"
                    "; end of general\r\n\r\n[other]\r\n;k=no\r\nk=v\r\n");
    row("commented-out section", ";[general]\r\nutdir=x\r\n[other]\r\nk=v\r\n");
    row("duplicate keys", "[general]\r\nutdir=first\r\nutdir=second\r\nMaxThreads=2\r\nMaxThreads=8\r\n");
    row("duplicate sections", "[general]\r\nutdir=a\r\n[other]\r\nk=1\r\n[general]\r\nMaxThreads=7\r\n"
                              "utdir=b\r\n");
    row("key without equals sign", "[general]\r\nutdir\r\nMaxThreads=3\r\n[other]\r\nk\r\n");
    row("empty values", "[general]\r\nutdir=\r\nMaxThreads=\r\nCheckVersion=\r\n");
    row("keys before any section", "utdir=top\r\nk=v\r\n[general]\r\nMaxThreads=3\r\n");
    row("text after a header", "[general] ; settings\r\nutdir=x\r\n");
    row("header without its bracket", "[general]\r\nutdir=x\r\n[other\r\nMaxThreads=6\r\nk=v\r\n");
    row("equals sign in a value", "[other]\r\nk=a=b\r\n");
    row("blank lines everywhere", "\r\n\r\n[general]\r\n\r\nutdir=x\r\n\r\n\r\n[other]\r\n\r\nk=v\r\n\r\n");
    row("CheckVersion words", "[general]\r\nCheckVersion=false\r\n");
    // Lengths of 2047, 2048 and 3000 bytes, so that a reader which cuts long values short at a
    // different place from Windows shows up.
    row("long value", "[general]\r\nutdir=" + QByteArray(3000, 'u') + "\r\n[other]\r\nk="
                          + QByteArray(2047, 'k') + "\r\nq=" + QByteArray(2048, 'q') + "\r\n");
    // Files with a byte order mark, read and written in their encoding.
    const QString marked = QStringLiteral("; \u00e9t\u00e9\r\n[general]\r\nutdir=C:\\Jeux\\\u00e9t\u00e9\\\r\n"
                                          "MaxThreads=5\r\n[other]\r\nk=\u00e0\r\n");
    row("UTF-8 with its mark", "\xEF\xBB\xBF" + marked.toUtf8());
    row("UTF-8 mark alone", "\xEF\xBB\xBF");
    row("UTF-16 LE with its mark", utf16WithMark(marked, false));
    // A file with a mark and no text: the writes have to follow the mark, and the first of them
    // has no section to go into.
    row("UTF-16 LE mark alone", utf16WithMark({}, false));
    row("UTF-16 BE with its mark", utf16WithMark(marked, true));
    // The replacement is made on a copy, as QString::replace changes the string it is called on
    // and the next rows need the CRLF text.
    row("UTF-16 LE, LF alone", utf16WithMark(QString(marked).replace("\r\n", "\n"), false));
    row("no mark: the code page", marked.toLocal8Bit());
}

void TestIniCompare::sameAsWindows()
{
#ifndef Q_OS_WIN
    QSKIP("needs the Windows profile functions");
#else
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    // One file per reader: the Windows functions keep files they read in a cache.
    const QString windows = QDir::toNativeSeparators(dir.filePath("windows.ini"));
    const QString ours = QDir::toNativeSeparators(dir.filePath("ours.ini"));
    QVERIFY(testsupport::writeFile(windows, text));
    QVERIFY(testsupport::writeFile(ours, text));


    // What both read from the untouched text comes first, as the writes below change the answers.
    // The message cuts values to 60 bytes because one row holds a value of 3000.
    for (const Query &q : kQueries) {
        const QByteArray expected = win32Read(windows, q);
        QVERIFY2(ourRead(ours, q) == expected,
                 qPrintable(QStringLiteral("[%1] %2: ours \"%3\", Windows \"%4\"")
                                .arg(q.section, q.key, ourRead(ours, q).left(60), expected.left(60))));
    }

    for (const Write &w : kWrites) {
        QString error;
        QVERIFY(platform::writeProfileString(windows, QString::fromLocal8Bit(w.section),
                                             QString::fromLocal8Bit(w.key),
                                             QString::fromLocal8Bit(w.value), &error));
        QVERIFY2(ini::writeFile(ours, w.section, w.key, w.value, &error), qPrintable(error));
    }
    // Wine rewrites the whole file in its own layout and puts a new key after
    // a section's trailing comments; Windows edits the file in place. So the
    // files are compared by their sections and keys, in order.
    // The encoding stays what it was for both.
    QCOMPARE(encodingName(readAll(ours)), encodingName(readAll(windows)));
    // Decoding has to come first: withoutLayout looks for single bytes such as LF and the equals
    // sign, and in UTF-16 each of those has a zero byte beside it. Comments go last, when their
    // lines have been trimmed. What is left, sections and keys, must agree in order as well as in
    // content.
    QCOMPARE(withoutComments(withoutLayout(asUtf8(readAll(ours)))),
             withoutComments(withoutLayout(asUtf8(readAll(windows)))));
    // And each reads the other's file as it reads its own.
    const QString oursAgain = QDir::toNativeSeparators(dir.filePath("ours-again.ini"));
    QVERIFY(QFile::copy(ours, oursAgain));
    // Read crosswise: Windows reads our file, we read the one Windows wrote. [brand new] k,
    // missing in the first round, must now give v on both sides.
    for (const Query &q : kQueries)
        QCOMPARE(win32Read(oursAgain, q), ourRead(windows, q));
#endif
}

// A writable file in a folder that takes no new file: the Windows functions
// write it in place, and so do we.
void TestIniCompare::readOnlyFolder()
{
#ifndef Q_OS_WIN
    QSKIP("needs the Windows profile functions");
#else
    QTemporaryDir dir;
    const QByteArray text = "[general]\r\nutdir=C:\\Old\\\r\nMaxThreads=3\r\n";
    const QString windows = QDir::toNativeSeparators(dir.filePath("windows/Gromble.ini"));
    const QString ours = QDir::toNativeSeparators(dir.filePath("ours/Gromble.ini"));
    // Both files have to exist before the folders are closed to new ones, since the test is about
    // writing to a file already there.
    QVERIFY(testsupport::writeFile(windows, text));
    QVERIFY(testsupport::writeFile(ours, text));
    {
        // The guards live in a block of their own, so they end before the files are read back and
        // before the temporary folder is removed.
        ReadOnlyFolder windowsFolder(dir.path(), dir.filePath("windows"));
        ReadOnlyFolder ourFolder(dir.path(), dir.filePath("ours"));
        // Without a folder that really refuses new files the writes would succeed and prove
        // nothing, so the test skips with the guard's own reason.
        if (!windowsFolder.active())
            QSKIP(qPrintable(windowsFolder.whyNot()));
        for (const Write &w : kWrites) {
            QString error;
            QVERIFY2(platform::writeProfileString(windows, QString::fromLocal8Bit(w.section),
                                                  QString::fromLocal8Bit(w.key),
                                                  QString::fromLocal8Bit(w.value), &error),
                     qPrintable(error));
            QVERIFY2(ini::writeFile(ours, w.section, w.key, w.value, &error), qPrintable(error));
        }
    }
    // The text has no mark and no comments, so the bytes are compared without decoding and without
    // dropping lines; both sides hold the accented value in the code page.
    QCOMPARE(withoutLayout(readAll(ours)), withoutLayout(readAll(windows)));
#endif
}

QTEST_GUILESS_MAIN(TestIniCompare)
#include "tst_inicompare.moc"
