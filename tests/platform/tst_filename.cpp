// File names that are bytes rather than text: what a listing or a drop makes
// of them, and how the program knows them again where a name is used.
#include "platform/filename.h"

#include <QMimeData>
#include <QTest>
#include <QUrl>

// Qt Test runs each slot once per row of the _data slot beside it. The rows give the input, the
// text to show and whether the name should count as holding undecoded bytes.
class TestFileName : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void undecodedBytesStayApart();
    void dropped_data();
    void dropped();
};

void TestFileName::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("undecoded");

    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("ASCII") << QByteArray("DM-Deck.unr") << "DM-Deck.unr" << false;
    // The literal is split because a hex escape takes every hex digit that follows: "\xbccke"
    // would swallow the c.
    QTest::newRow("two-byte letter") << QByteArray("Br\xc3\xbc" "cke") << QStringLiteral("Brücke") << false;
    QTest::newRow("three-byte sign") << QByteArray("\xe2\x82\xac") << QStringLiteral("€") << false;
    // Its second half is U+DC80, the same code as a mark: a pair is no mark.
    QTest::newRow("character beyond the first plane")
        << QByteArray("\xf0\x9f\x82\x80") << QString::fromUcs4(U"\U0001F080") << false;
    // Shown, this name looks just like one with a bad byte. Only the third column tells them
    // apart: these three bytes are valid UTF-8.
    QTest::newRow("the replacement character is text too") << QByteArray("\xef\xbf\xbd") << bad << false;
    QTest::newRow("Latin-1 letter") << QByteArray("Caf\xe9.unr") << "Caf" + bad + ".unr" << true;
    QTest::newRow("lone continuation byte") << QByteArray("\x80" "a") << bad + "a" << true;
    QTest::newRow("sequence cut short") << QByteArray("a\xc3") << "a" + bad << true;
    // Each undecoded byte gets a sign of its own: E2 82 lacks its third byte and gives two, and
    // the x after them is still read as text.
    QTest::newRow("sequence broken by ASCII") << QByteArray("\xe2\x82" "x") << bad + bad + "x" << true;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << bad + bad << true;
    // ED A0 80 would be U+D800, half of a surrogate pair, which UTF-8 doesn't allow. All three
    // bytes stay undecoded.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << bad + bad + bad << true;
    // F4 90 80 80 would be U+110000, one past the last code point, so four signs are expected.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QString(4, bad[0]) << true;
    QTest::newRow("text after a bad byte") << QByteArray("\xff\xc3\xa9") << bad + QStringLiteral("é") << true;
}

void TestFileName::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(bool, undecoded);
    const QString name = platform::decodeFileName(bytes);
    QCOMPARE(platform::hasUndecodedBytes(name), undecoded);
    QCOMPARE(platform::shownFileName(name), shown);
    // A name of valid UTF-8 must be exactly the string Qt makes of it, with no extra marks, or it
    // would not compare equal to the same name from elsewhere.
    if (!undecoded)
        QCOMPARE(name, QString::fromUtf8(bytes));
}

// Two names that differ only in their undecoded bytes are two names, and
// neither is the name holding a real U+FFFD.
void TestFileName::undecodedBytesStayApart()
{
    // These are compared as decoded, not as shown: on screen all three would be "Caf" and one
    // U+FFFD.
    const QString e9 = platform::decodeFileName("Caf\xe9");
    const QString e8 = platform::decodeFileName("Caf\xe8");
    const QString replacement = platform::decodeFileName("Caf\xef\xbf\xbd");
    QVERIFY(e9 != e8);
    QVERIFY(e9 != replacement);
    QVERIFY(e8 != replacement);
}

// As a file manager drops them: a text/uri-list with the path's bytes
// percent-encoded.
void TestFileName::dropped_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("undecoded");

    // A URL that names no local file gives an empty name, which counts as fully decoded.
    QTest::newRow("not a local file") << QByteArray("https://example.org/a.unr") << "" << false;
#ifdef Q_OS_WIN
    QTest::newRow("drive path") << QByteArray("file:///C:/UT/Maps/DM-Deck.unr") << R"(C:\UT\Maps\DM-Deck.unr)"
                                << false;
    QTest::newRow("non-ASCII letters") << QByteArray("file:///C:/Karten/Br%C3%BCcke.unr")
                                       << QStringLiteral(R"(C:\Karten\Brücke.unr)") << false;
#else
    const QString bad(QChar::ReplacementCharacter);
    QTest::newRow("plain") << QByteArray("file:///home/ada/Maps/DM-Deck.unr") << "/home/ada/Maps/DM-Deck.unr"
                           << false;
    QTest::newRow("blanks and percent signs") << QByteArray("file:///home/ada/My%20Maps/100%25.unr")
                                              << "/home/ada/My Maps/100%.unr" << false;
    QTest::newRow("UTF-8 letters") << QByteArray("file:///home/ada/Br%C3%BCcke.unr")
                                   << QStringLiteral("/home/ada/Brücke.unr") << false;
    // The name comes back as plain characters, neither stripped of its tags nor escaped.
    QTest::newRow("markup is a name") << QByteArray("file:///home/ada/%3Cb%3EMaps%3C/b%3E/x.unr")
                                      << "/home/ada/<b>Maps</b>/x.unr" << false;
    // %E9 stands for the single byte E9, which has to survive the way through QUrl to be marked as
    // undecoded.
    QTest::newRow("Latin-1 byte") << QByteArray("file:///home/ada/Caf%E9.unr")
                                  << "/home/ada/Caf" + bad + ".unr" << true;
#endif
}

void TestFileName::dropped()
{
    QFETCH(QByteArray, uri);
    QFETCH(QString, shown);
    QFETCH(bool, undecoded);
    QMimeData mime;
    // Setting the raw list, with the CRLF that ends each of its lines, leaves the parsing into
    // URLs to QMimeData, as in a real drop.
    mime.setData(QStringLiteral("text/uri-list"), uri + "\r\n");
    // Checked before first() is called below, which needs a list that isn't empty.
    QCOMPARE(mime.urls().size(), 1);
    const QString name = platform::localFileOf(mime.urls().first());
    QCOMPARE(platform::shownFileName(name), shown);
    QCOMPARE(platform::hasUndecodedBytes(name), undecoded);
}

QTEST_APPLESS_MAIN(TestFileName)
#include "tst_filename.moc"
