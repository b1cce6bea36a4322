// The ANSI functions on Windows are handed only text the code page holds
// exactly: no '?' and no look-alike in place of a character it lacks.
#include "platform/ansi.h"
#include "platform/directorylist.h"
#include "platform/profile.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {
// Full-width quotation mark: the system's best fit for it is '"'.
const QString kFullWidthQuote = QString(QChar(0xFF02));
// A CJK ideograph: no single-byte code page has it.
const QString kIdeograph = QString(QChar(0x4E2D));

// The rows with letters beyond ASCII assume the Western code page, which is
// what Wine and a Western Windows use.
bool westernCodePage()
{
#ifdef Q_OS_WIN
    // 1252 is the Western code page. Elsewhere than on Windows the answer is false, so rows that
    // depend on it are never compared there.
    return GetACP() == 1252;
#else
    return false;
#endif
}
} // namespace

class TestAnsiWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void conversion_data();
    void conversion();
    void profileRefuses_data();
    void profileRefuses();
    void listingRefuses();
};

// Qt Test calls init before each test function and each of its rows, so this one skip keeps all of
// them from running on other systems.
void TestAnsiWindows::init()
{
#ifndef Q_OS_WIN
    QSKIP("Windows only");
#endif
}

void TestAnsiWindows::conversion_data()
{
    QTest::addColumn<QString>("text");
    // Marks rows whose expected result holds for code page 1252 only; conversion() skips them
    // under another one.
    QTest::addColumn<bool>("western");
    QTest::addColumn<bool>("converts");
    QTest::addColumn<QByteArray>("ansi");

    // Empty text converts successfully to empty bytes. That is different from a refusal, which has
    // no value at all.
    QTest::newRow("empty") << QString() << false << true << QByteArray();
    QTest::newRow("ASCII path") << QStringLiteral("C:\\UT\\Maps\\DM-Deck16][.unr") << false << true
                                << QByteArray("C:\\UT\\Maps\\DM-Deck16][.unr");
    // The ANSI functions read up to the first NUL, so this text would silently become "C:\UT". It
    // is refused under any code page.
    QTest::newRow("NUL cuts the text") << QStringLiteral("C:\\UT") + QChar(0) + QStringLiteral("x")
                                       << false << false << QByteArray();
    QTest::newRow("letters of the code page") << QStringLiteral("Wäld é ß") << true << true
                                              << QByteArray("W\xe4ld \xe9 \xdf");
    // Were the character turned into '"', it could end a quoted argument on a command line, and
    // "compress DM-y.unr" would be read as further arguments.
    QTest::newRow("look-alike of a quotation mark")
        << QStringLiteral("DM-x") + kFullWidthQuote + QStringLiteral(" compress DM-y.unr") << true
        << false << QByteArray();
    // Marked as Western because some multi-byte code pages do contain this ideograph and would
    // convert it.
    QTest::newRow("outside the code page") << QStringLiteral("DM-") + kIdeograph + QStringLiteral(".unr")
                                           << true << false << QByteArray();
}

void TestAnsiWindows::conversion()
{
    QFETCH(QString, text);
    QFETCH(bool, western);
    QFETCH(bool, converts);
    QFETCH(QByteArray, ansi);
    if (western && !westernCodePage())
        QSKIP("needs the Western code page");
#ifdef Q_OS_WIN
    const std::optional<QByteArray> out = platform::toAnsi(text);
    QCOMPARE(out.has_value(), converts);
    if (converts)
        QCOMPARE(*out, ansi);
#else
    Q_UNUSED(text)
    Q_UNUSED(converts)
    Q_UNUSED(ansi)
#endif
}

void TestAnsiWindows::profileRefuses_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("value");

    QTest::newRow("file name outside the code page")
        << QStringLiteral("Gromble") + kIdeograph + QStringLiteral(".ini") << QStringLiteral("C:\\UT\\");
    QTest::newRow("value outside the code page") << QStringLiteral("Gromble.ini")
                                                 << QStringLiteral("C:\\") + kIdeograph + QStringLiteral("\\");
    // Written as it is, the value would end its line after "C:\UT" and add a section [evil] with a
    // key MaxThreads to the file.
    QTest::newRow("line break in the value") << QStringLiteral("Gromble.ini")
                                             << QStringLiteral("C:\\UT\n[evil]\nMaxThreads=9\\");
}

void TestAnsiWindows::profileRefuses()
{
    QFETCH(QString, fileName);
    QFETCH(QString, value);
    if (!westernCodePage())
        QSKIP("needs the Western code page");
    QTemporaryDir dir;
    const QString path = dir.filePath(fileName);
    // The file starts with a valid entry for the same section and key, so a write that went
    // through despite the refusal would change these bytes.
    const QByteArray before = "[general]\r\nutdir=C:\\Old\\\r\n";
    QString why;
    QVERIFY2(testsupport::writeFile(path, before, &why), qPrintable(why));
    QString error;
    QVERIFY(!platform::writeProfileString(path, QStringLiteral("general"), QStringLiteral("utdir"),
                                          value, &error));
    QVERIFY(!error.isEmpty());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // Nothing was written under the name '?' stands for.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
}

void TestAnsiWindows::listingRefuses()
{
    if (!westernCodePage())
        QSKIP("needs the Western code page");
    QTemporaryDir dir;
    // The folder whose name '?' would make of the real one's, as a wildcard.
    QString why;
    const QString real = dir.filePath(QStringLiteral("Maps") + kIdeograph);
    QVERIFY2(testsupport::makePath(real, &why), qPrintable(why));
    // As a wildcard '?' matches any one character, so "Maps?" would find MapsX. Without this
    // second folder a listing of the wrong name might fail anyway and hide the mistake.
    QVERIFY2(testsupport::writeFile(dir.filePath(QStringLiteral("MapsX/DM-Other.unr")), "x", &why),
             qPrintable(why));
    const QString folder = QDir::toNativeSeparators(real) + '\\';
    // Both calls have to refuse the name although the folder exists, rather than work on whatever
    // a substituted name leads to.
    QVERIFY(!platform::enumerateDirectory(folder).has_value());
    QVERIFY(!platform::setWorkingDirectory(folder));
}

QTEST_MAIN(TestAnsiWindows)
#include "tst_ansi_windows.moc"
