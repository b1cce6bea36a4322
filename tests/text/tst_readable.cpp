// What the program says to people, in the window and on the console alike.
#include "text/readable.h"

#include <QRegularExpression>
#include <QTest>

// Checks the `readable` helpers that turn sizes, times and names into what is shown, each against
// a table of inputs and expected results. Qt Test runs a slot's `_data` partner first and then the
// slot once per row, so the two must agree on column names and types, which QFETCH looks up at run
// time. Most slots compare a single call; escaped() also decodes the line again, so a new row
// there has to survive the way back too.
class TestReadable : public QObject
{
    Q_OBJECT

private slots:
    void percent_data();
    void percent();
    void byteCount_data();
    void byteCount();
    void duration_data();
    void duration();
    void escaped_data();
    void escaped();
};

void TestReadable::percent_data()
{
    QTest::addColumn<qint64>("part");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<qint64>("shown");
    // 12.5 has to give 12 while 37.5 below gives 38, so neither always rounding halves down nor
    // always up passes. The LL matters: a value must have its column's exact type, and a plain int
    // is no qint64.
    QTest::newRow("1 of 8: half goes down to even") << 1LL << 8LL << 12LL;
    QTest::newRow("3 of 8: half goes up to even") << 3LL << 8LL << 38LL;
    QTest::newRow("5 of 8") << 5LL << 8LL << 62LL;
    QTest::newRow("7 of 8") << 7LL << 8LL << 88LL;
    QTest::newRow("a third") << 1LL << 3LL << 33LL;
    QTest::newRow("two thirds") << 2LL << 3LL << 67LL;
    QTest::newRow("1 of 200: half to 0") << 1LL << 200LL << 0LL;
    QTest::newRow("3 of 200: half to 2") << 3LL << 200LL << 2LL;
    QTest::newRow("all") << 12LL << 12LL << 100LL;
    // A part above the whole isn't capped at 100.
    QTest::newRow("larger than before") << 1500LL << 1000LL << 150LL;
    // Both values exceed 2147483647, so a 32-bit step on the way would spoil the result.
    QTest::newRow("sizes past 32 bits") << 3000000000LL << 4000000000LL << 75LL;
}

void TestReadable::percent()
{
    QFETCH(qint64, part);
    QFETCH(qint64, whole);
    QFETCH(qint64, shown);
    QCOMPARE(readable::roundedPercent(part, whole), shown);
}

void TestReadable::byteCount_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << 0LL << "0 bytes";
    QTest::newRow("under a kilobyte") << 999LL << "999 bytes";
    QTest::newRow("a kilobyte") << 1000LL << "1.0 KB";
    QTest::newRow("rounded") << 1049LL << "1.0 KB";
    QTest::newRow("just under a megabyte") << 999949LL << "999.9 KB";
    // 999.95 would round to 1000.0 KB, so the unit must follow the rounded value; one byte less
    // still shows 999.9 KB.
    QTest::newRow("rounds up into megabytes") << 999950LL << "1.0 MB";
    // This is 5 * 1024 * 1024 bytes, but the units are powers of 1000: 5.24288 shows as 5.2.
    QTest::newRow("a map") << 5242880LL << "5.2 MB";
    QTest::newRow("gigabytes") << 4500000000LL << "4.5 GB";
}

void TestReadable::byteCount()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, shown);
    QCOMPARE(readable::byteCount(bytes), shown);
}

void TestReadable::duration_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("shown");
    QTest::newRow("nothing") << 0LL << "0:00";
    QTest::newRow("under half a second") << 499LL << "0:00";
    QTest::newRow("half a second rounds up") << 500LL << "0:01";
    QTest::newRow("seconds") << 42000LL << "0:42";
    QTest::newRow("minutes") << 754000LL << "12:34";
    QTest::newRow("the last second before an hour") << 3599499LL << "59:59";
    // Rounding to whole seconds comes before the split into fields: 3600 s needs an hour field,
    // where 3599499 ms is still 3599 s.
    QTest::newRow("rounds up into an hour") << 3599500LL << "1:00:00";
    QTest::newRow("hours, minutes and seconds padded") << 3723000LL << "1:02:03";
    // Hours aren't carried into days: 90061 s is 25 * 3600 + 61.
    QTest::newRow("a day") << 90061000LL << "25:01:01";
}

void TestReadable::duration()
{
    QFETCH(qint64, ms);
    QFETCH(QString, shown);
    QCOMPARE(readable::duration(ms), shown);
}

void TestReadable::escaped_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    QTest::newRow("an ordinary path") << "/srv/ut/Maps/DM-Deck16][.unr" << "/srv/ut/Maps/DM-Deck16][.unr";
    // No backslash here stands before an x, so all stay as they are.
    QTest::newRow("a Windows path") << R"(C:\temp\new\redirect\uz\DM-Tété.unr)"
                                    << R"(C:\temp\new\redirect\uz\DM-Tété.unr)";
    QTest::newRow("a line break") << QStringLiteral("/m/DM-Two\nLines.unr") << R"(/m/DM-Two\x0aLines.unr)";
    // The literals are split because a C++ hex escape takes every hex digit that follows: "\x1bd"
    // would be one character.
    QTest::newRow("a carriage return, a tab, escape, delete")
        << QStringLiteral("/m/a\rb\tc\x1b" "d\x7f" "e.unr") << R"(/m/a\x0db\x09c\x1bd\x7fe.unr)";
    QTest::newRow("C1 controls: NEL") << QStringLiteral("/m/a\u0085b.unr") << R"(/m/a\x85b.unr)";
    // Codes above ff don't fit two digits and take the braced form.
    QTest::newRow("line and paragraph separators")
        << QStringLiteral("/m/a\u2028b\u2029c.unr") << R"(/m/a\x{2028}b\x{2029}c.unr)";
    // They reorder what follows where the line is shown: a name shows as another.
    QTest::newRow("a right-to-left override") << QStringLiteral("/m/DM-\u202Ernu.exe") << R"(/m/DM-\x{202e}rnu.exe)";
    QTest::newRow("embeddings, overrides and their end")
        << QStringLiteral("a\u202Ab\u202Bc\u202Cd\u202De") << R"(a\x{202a}b\x{202b}c\x{202c}d\x{202d}e)";
    QTest::newRow("isolates") << QStringLiteral("a\u2066b\u2067c\u2068d\u2069e")
                              << R"(a\x{2066}b\x{2067}c\x{2068}d\x{2069}e)";
    QTest::newRow("marks: left-to-right, right-to-left, Arabic")
        << QStringLiteral("a\u200Eb\u200Fc\u061Cd") << R"(a\x{200e}b\x{200f}c\x{61c}d)";
    // Direct neighbours of the escaped ranges, such as U+200D before U+200E, catch a range that is
    // one too wide.
    QTest::newRow("the characters beside them stay") << QStringLiteral("a\u200Db\u061Bc\u061Dd\u202Fe\u2065f\u0627")
                                                     << QStringLiteral("a\u200Db\u061Bc\u061Dd\u202Fe\u2065f\u0627");
    // Left alone, \x64 would read back as the letter d.
    QTest::newRow("a backslash before an x") << R"(C:\x64\A.unr)" << R"(C:\x5cx64\A.unr)";
    QTest::newRow("a network path") << R"(\\server\ut\A.unr)" << R"(\\server\ut\A.unr)";
    QTest::newRow("a backslash before a line break") << QStringLiteral("C:\\m\\\nA.unr") << R"(C:\m\\x0aA.unr)";
    // Only the second backslash touches the x, so only that one becomes \x5c.
    QTest::newRow("a backslash before an escape's own letters") << R"(C:\m\\x0a.unr)" << R"(C:\m\\x5cx0a.unr)";
    QTest::newRow("a backslash at the end") << R"(C:\m\)" << R"(C:\m\)";
}

// One line per name, and each name can be read back as the manual page
// says: every \xHH and \x{H...} is the character of that code.
void TestReadable::escaped()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    const QString line = readable::escaped(name);
    QCOMPARE(line, expected);

    // Exactly two digits without braces, so in \x1bd the d is ordinary text again.
    static const QRegularExpression escape(QStringLiteral(R"(\\x(?:\{([0-9a-f]+)\}|([0-9a-f]{2})))"));
    QString back;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = escape.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        back += line.mid(at, m.capturedStart() - at);
        // Only one of the two groups takes part in a match and the other is empty, so joining them
        // gives the digits.
        back += QChar(char16_t((m.captured(1) + m.captured(2)).toUInt(nullptr, 16)));
        at = m.capturedEnd();
    }
    // The text after the last escape, or the whole line if there was none.
    back += line.mid(at);
    QCOMPARE(back, name);
}

QTEST_GUILESS_MAIN(TestReadable)
#include "tst_readable.moc"
