/*
 * Checks, without starting any process, how arguments are quoted for Windows and joined into one
 * command line. Each test runs once per row of its _data function, which pairs an input with the
 * exact text expected. The first pair of functions covers one argument by itself, the second a
 * program with its arguments.
 */
#include "platform/childprocess.h"

#include <QTest>

// The command line that carries each argument whole to a Windows program.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void quoting_data();
    void quoting();
    void line_data();
    void line();
};

void TestCommandLine::quoting_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("quoted");
    QTest::newRow("plain path stays bare") << R"(C:\UT\Maps\DM-Vault.unr)" << R"(C:\UT\Maps\DM-Vault.unr)";
    QTest::newRow("blank needs quotes") << R"(C:\My Maps\a b.unr)" << R"("C:\My Maps\a b.unr")";
    QTest::newRow("tab needs quotes") << "a\tb" << "\"a\tb\"";
    // Left bare, an empty argument would vanish from the line and shift those after it.
    QTest::newRow("empty argument kept") << "" << R"("")";
    QTest::newRow("quote escaped") << R"(say "hi")" << R"("say \"hi\"")";
    // One backslash becomes two, and a third escapes the quote: \" turns into \\\".
    QTest::newRow("backslashes before a quote doubled") << R"(a\"b)" << R"("a\\\"b")";
    // A single backslash here would escape the closing quote, and the argument would run on.
    QTest::newRow("closing backslash doubled") << R"(C:\My Maps\)" << R"("C:\My Maps\\")";
    QTest::newRow("inner backslashes untouched") << R"(a\\b c)" << R"("a\\b c")";
    // Unescaped, the quote after x.unr would end the argument and make compress a separate one.
    QTest::newRow("crafted name can't add arguments") << R"(x.unr" compress "y.unr)"
                                                      << R"("x.unr\" compress \"y.unr")";
}

void TestCommandLine::quoting()
{
    QFETCH(QString, argument);
    QFETCH(QString, quoted);
    QCOMPARE(platform::quoteWindowsArgument(argument), quoted);
}

void TestCommandLine::line_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");
    // The doubled backslash in the program's path must come through as it is.
    QTest::newRow("game's own form") << R"(C:\UT\\system\ucc.exe)"
                                     << QStringList{"compress", R"(C:\UT\Maps\DM-Vault.unr)"}
                                     << R"(C:\UT\\system\ucc.exe compress C:\UT\Maps\DM-Vault.unr)";
    QTest::newRow("program with blanks") << R"(C:\Program Files\UT\\system\ucc.exe)"
                                         << QStringList{"compress", R"(C:\a b.unr)"}
                                         << R"("C:\Program Files\UT\\system\ucc.exe" compress "C:\a b.unr")";
    // 3 + 600 + 4 = 607 characters without a blank, so the path is expected unquoted and uncut.
    const QString longPath = QStringLiteral("C:\\") + QString(600, QLatin1Char('x')) + QStringLiteral(".unr");
    QTest::newRow("over 512 characters whole") << R"(C:\UT\\system\ucc.exe)"
                                               << QStringList{"compress", longPath}
                                               << QStringLiteral(R"(C:\UT\\system\ucc.exe compress )") + longPath;
}

void TestCommandLine::line()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QCOMPARE(platform::windowsCommandLine(program, arguments), line);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
