// Reading the version service's reply, without a network.
#include "update/versionreply.h"

#include <QTest>

using versioncheck::Offer;

// Feeds literal bytes and strings to the functions that read a reply and compares the results,
// with no socket opened. The tables go from the parts to the whole: cutting bytes into lines,
// turning a text into a number, recognising a web address and sorting socket errors, then
// offerIn(), which makes an Offer of a complete reply or returns nothing. Qt Test calls each slot
// once for every row that its _data partner adds, so a new case is one more row.
class TestVersionReply : public QObject
{
    Q_OBJECT

private slots:
    void splitLines_data();
    void splitLines();
    void versionToInt_data();
    void versionToInt();
    void webAddress_data();
    void webAddress();
    void connectError_data();
    void connectError();
    void offer_data();
    void offer();
};

void TestVersionReply::splitLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("lines");

    using L = QList<QByteArray>;
    // No text gives no lines at all, while a lone break gives one empty line, as the row "only a
    // break" shows.
    QTest::newRow("empty text has no lines") << QByteArray() << L{};
    QTest::newRow("one line without a break") << QByteArray("103") << L{"103"};
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << L{"a", "b"};
    QTest::newRow("LF alone") << QByteArray("a\nb") << L{"a", "b"};
    QTest::newRow("CR alone") << QByteArray("a\rb") << L{"a", "b"};
    QTest::newRow("mixed breaks") << QByteArray("a\r\nb\nc\rd") << L{"a", "b", "c", "d"};
    // A break ends a line rather than separating two, so nothing is added after the last one.
    QTest::newRow("final break makes no empty line") << QByteArray("a\r\nb\r\n") << L{"a", "b"};
    QTest::newRow("final lone CR makes no empty line") << QByteArray("a\rb\r") << L{"a", "b"};
    // The first CR LF ends "a", the second ends "b", and the third ends a line with nothing in it.
    QTest::newRow("two final breaks leave one empty line")
        << QByteArray("a\r\nb\r\n\r\n") << L{"a", "b", ""};
    QTest::newRow("empty line in the middle is kept")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nbody") << L{"HTTP/1.0 200 OK", "", "body"};
    // Only CR followed by LF counts as one break. Here LF ends "a" and the CR then ends an empty
    // line.
    QTest::newRow("LF CR is two breaks") << QByteArray("a\n\rb") << L{"a", "", "b"};
    // The first CR ends "a"; the second pairs with the LF and ends an empty line.
    QTest::newRow("CR CR LF is two breaks") << QByteArray("a\r\r\nb") << L{"a", "", "b"};
    QTest::newRow("only a break") << QByteArray("\r\n") << L{""};
    // The length is given because QByteArray would otherwise stop at the NUL itself: 9 bytes,
    // counting the NUL and both CR LF pairs.
    QTest::newRow("NUL ends the text")
        << QByteArray("a\r\nb\0c\r\nd", 9) << L{"a", "b"};
    QTest::newRow("NUL first") << QByteArray("\0a\r\nb", 5) << L{};
    // The break has already ended "a", and the NUL right behind it starts no further line.
    QTest::newRow("NUL right after a break") << QByteArray("a\r\n\0b", 5) << L{"a"};
    // The literal is split before "c" because a hexadecimal escape takes every hex digit that
    // follows, and "c" is one.
    QTest::newRow("other control characters stay in the line")
        << QByteArray("a\tb\x0b\x0c" "c") << L{"a\tb\x0b\x0c" "c"};
}

void TestVersionReply::splitLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, lines);
    QCOMPARE(versioncheck::splitLines(text), lines);
}

void TestVersionReply::versionToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");

    // An empty text is a valid 0, but a text of blanks only is an error further down.
    QTest::newRow("empty is 0") << "" << true << 0;
    QTest::newRow("plain number") << "103" << true << 103;
    QTest::newRow("leading blanks") << "   103" << true << 103;
    QTest::newRow("leading tab") << "\t103" << true << 103;
    QTest::newRow("plus sign") << "+103" << true << 103;
    QTest::newRow("minus sign") << "-5" << true << -5;
    QTest::newRow("blank before the sign") << " -5" << true << -5;
    QTest::newRow("leading zeros") << "000103" << true << 103;
    QTest::newRow("largest") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 doesn't fit an int, so the plain literal with a
    // minus would have a wider type.
    QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);

    // Blanks are accepted before the number but not after it.
    QTest::newRow("blank after the number") << "103 " << false << 0;
    QTest::newRow("decimal point") << "1.03" << false << 0;
    QTest::newRow("[ERROR] in capitals") << "[ERROR]" << false << 0;
    QTest::newRow("[error]") << "[error]" << false << 0;
    QTest::newRow("blanks only") << "   " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("blank between sign and digits") << "- 5" << false << 0;
    QTest::newRow("two signs") << "+-5" << false << 0;
    // Together with the rows "largest" and "smallest" this pins both ends of the 32-bit range: the
    // last value that fits and the first that doesn't.
    QTest::newRow("one past the largest") << "2147483648" << false << 0;
    QTest::newRow("one past the smallest") << "-2147483649" << false << 0;
    // Too long for 64 bits as well, so a conversion that adds up digits and checks only at the end
    // would have wrapped by then.
    QTest::newRow("far too many digits") << "99999999999999999999999999" << false << 0;
    QTest::newRow("hexadecimal") << "0x67" << false << 0;
    QTest::newRow("Pascal hexadecimal") << "$67" << false << 0;
    // Unicode classes these as decimal digits, so a check like QChar::isDigit() would let them
    // pass; they must be refused.
    QTest::newRow("fullwidth digits") << QString::fromUtf8("\xef\xbc\x91\xef\xbc\x90\xef\xbc\x93")
                                      << false << 0;
    QTest::newRow("trailing CR") << "103\r" << false << 0;
}

void TestVersionReply::versionToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    // In the rows that aren't valid the value column is only a filler and is not compared.
    if (valid) {
        QCOMPARE(VersionToInt(text), value);
        return;
    }
    try {
        VersionToInt(text);
        // Reached only when the call above returned normally, which for these rows is the failure.
        QFAIL("no conversion error");
    } catch (const ConversionError &e) {
        // The error names the text, as the general error report would show it.
        QCOMPARE(e.message(),
                 QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void TestVersionReply::webAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("web");

    QTest::newRow("http") << "http://www.example.org/gromble/" << true;
    QTest::newRow("https") << "https://www.example.org/gromble/" << true;
    QTest::newRow("scheme in capitals") << "HTTP://WWW.EXAMPLE.ORG/" << true;
    QTest::newRow("scheme in mixed case") << "hTtPs://www.example.org/" << true;
    // The two slashes are part of the test; the scheme and its colon alone are not enough.
    QTest::newRow("no slashes") << "http:www.example.org" << false;
    QTest::newRow("one slash") << "http:/www.example.org" << false;
    // The address is not trimmed first, so a blank in front is enough to refuse it.
    QTest::newRow("leading blank") << " http://www.example.org/" << false;
    QTest::newRow("ftp") << "ftp://ftp.example.org/" << false;
    QTest::newRow("mail address") << "mailto:someone@example.org" << false;
    QTest::newRow("local path") << "C:\\Temp\\setup.exe" << false;
    QTest::newRow("network path") << "\\\\server\\share\\setup.exe" << false;
    QTest::newRow("file address") << "file:///C:/Temp/setup.exe" << false;
    QTest::newRow("scheme only") << "https" << false;
    QTest::newRow("empty") << "" << false;
    // U+017F folds to "s" in a Unicode case-insensitive compare.
    QTest::newRow("long s for s") << QString::fromUtf8("http\xc5\xbf://www.example.org/") << false;
    // U+0130 lower-cases to "i" plus a dot in some locales.
    QTest::newRow("dotted capital I") << QString::fromUtf8("file\xc4\xb0://x") << false;
}

void TestVersionReply::webAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, web);
    QCOMPARE(versioncheck::isWebAddress(address), web);
}

void TestVersionReply::connectError_data()
{
    QTest::addColumn<QAbstractSocket::SocketError>("error");
    QTest::addColumn<bool>("connectKind");

    // This row and the next three count as failing to reach the host; the rows from "closed by the
    // server" on do not.
    QTest::newRow("refused") << QAbstractSocket::ConnectionRefusedError << true;
    QTest::newRow("name not found") << QAbstractSocket::HostNotFoundError << true;
    QTest::newRow("timed out") << QAbstractSocket::SocketTimeoutError << true;
    QTest::newRow("unreachable") << QAbstractSocket::NetworkError << true;
    // Qt reports this error too when a server closes after a complete reply, as is usual with
    // HTTP/1.0, so it mustn't count as a failed connect.
    QTest::newRow("closed by the server") << QAbstractSocket::RemoteHostClosedError << false;
    QTest::newRow("access denied") << QAbstractSocket::SocketAccessError << false;
    QTest::newRow("out of resources") << QAbstractSocket::SocketResourceError << false;
    QTest::newRow("unknown") << QAbstractSocket::UnknownSocketError << false;
}

void TestVersionReply::connectError()
{
    QFETCH(QAbstractSocket::SocketError, error);
    QFETCH(bool, connectKind);
    QCOMPARE(versioncheck::isConnectError(error), connectKind);
}

void TestVersionReply::offer_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("web");

    // Ends in the blank line that closes the headers. With an address and 103 behind it, the reply
    // splits into five lines, of which the last is the version and the one before it the address.
    const QByteArray head = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n";
    const QString page = QStringLiteral("http://www.example.org/gromble/");
    const QByteArray pageBytes = page.toLatin1();

    QTest::newRow("newer version") << head + pageBytes + "\r\n103" << true << page << "103" << true;
    QTest::newRow("break after the version")
        << head + pageBytes + "\r\n103\r\n" << true << page << "103" << true;
    // The text is compared as the number 103, but the offer carries it unchanged as " +103".
    QTest::newRow("version as received, blanks and sign kept")
        << head + pageBytes + "\r\n +103" << true << page << " +103" << true;
    // The offer needs a version above the 102 that offer() passes; an equal one is not enough.
    QTest::newRow("same version") << head + pageBytes + "\r\n102" << false << "" << "" << false;
    QTest::newRow("older version") << head + pageBytes + "\r\n101" << false << "" << "" << false;
    QTest::newRow("negative version") << head + pageBytes + "\r\n-5" << false << "" << "" << false;
    QTest::newRow("[error]") << head + pageBytes + "\r\n[error]" << false << "" << "" << false;
    QTest::newRow("[ERROR] in capitals")
        << head + pageBytes + "\r\n[ERROR]" << false << "" << "" << false;
    // The second break leaves an empty last line, and that line, not the 103 above it, is read as
    // the version.
    QTest::newRow("last line empty")
        << head + pageBytes + "\r\n103\r\n\r\n" << false << "" << "" << false;
    // A version without a line before it has no address, so there is no offer although 103 is
    // newer.
    QTest::newRow("one line") << QByteArray("103") << false << "" << "" << false;
    QTest::newRow("only [error]") << QByteArray("[error]") << false << "" << "" << false;
    QTest::newRow("empty") << QByteArray() << false << "" << "" << false;
    // A version that can't be converted gives no offer; the conversion error doesn't come out of
    // offerIn().
    QTest::newRow("blank after the number")
        << head + pageBytes + "\r\n103 " << false << "" << "" << false;
    QTest::newRow("decimal version") << head + pageBytes + "\r\n1.03" << false << "" << "" << false;
    QTest::newRow("headers without a body")
        << QByteArray("HTTP/1.0 404 Not Found\r\nServer: x\r\n") << false << "" << "" << false;
    // 23 bytes: the NUL, 17 of address, 2 of line break and 3 of version. Neither the second
    // address nor the 999 may be used.
    QTest::newRow("NUL hides what follows")
        << head + pageBytes + "\r\n103\r\n" + QByteArray("\0http://elsewhere/\r\n999", 23) << true
        << page << "103" << true;
    // The literal is split so that the 5 isn't taken into the octal escape. The text ends at "10",
    // which is below 102.
    QTest::newRow("NUL inside the version line")
        << head + pageBytes + "\r\n10" + QByteArray("\0" "5", 2) << false << "" << "" << false;
    // There are no headers here, and the offer is still made: the last two lines are enough. The
    // path is passed on with web false.
    QTest::newRow("local path") << QByteArray("C:\\Temp\\setup.exe\r\n103") << true
                                << "C:\\Temp\\setup.exe" << "103" << false;
    // An empty address doesn't stop the offer; it is passed on empty and isn't a web address.
    QTest::newRow("empty address line") << QByteArray("\r\n103") << true << "" << "103" << false;
    QTest::newRow("largest version") << pageBytes + "\r\n2147483647" << true << page << "2147483647"
                                     << true;
    QTest::newRow("version beyond 32 bits")
        << pageBytes + "\r\n2147483648" << false << "" << "" << false;
}

void TestVersionReply::offer()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, offered);
    const std::optional<Offer> o = versioncheck::offerIn(reply, 102);
    QCOMPARE(o.has_value(), offered);
    // Rows without an offer hold only fillers in the other columns, and o has nothing to read.
    if (!o)
        return;
    QFETCH(QString, address);
    QFETCH(QString, version);
    QFETCH(bool, web);
    QCOMPARE(o->address, address);
    QCOMPARE(o->version, version);
    QCOMPARE(o->webAddress, web);
}

QTEST_GUILESS_MAIN(TestVersionReply)
#include "tst_versionreply.moc"
