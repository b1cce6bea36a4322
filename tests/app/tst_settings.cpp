#include "app/applicationtitle.h"
#include "app/mainwindow.h"
#include "app/errorreport.h"
#include "controls/spinedit.h"
#include "inilayout.h"
#include "platform/registry.h"
#include "support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

namespace {

// The game's uninstall entry as a test wants it; counts the look-ups.
class FakeRegistry : public platform::Registry
{
public:
    std::optional<QString> uninstallString; // nullopt: the key isn't there
    mutable int lookups = 0;
    mutable QString keyAsked;
    mutable QString valueAsked;

    std::optional<QString> machineString(const QString &key, const QString &name) const override
    {
        ++lookups;
        keyAsked = key;
        valueAsked = name;
        return uninstallString;
    }
};

// Rows use "\n"; a row that wants other line breaks spells them.
const QByteArray kNoFile = "<no file>";
const QString kNoKey = "<no key>";

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void readAtShowWrittenAtClose_data();
    void readAtShowWrittenAtClose();
    void registryConsultedOnlyWithoutUTDir_data();
    void registryConsultedOnlyWithoutUTDir();
    void emptiedSpinEditSavedAsOne();
    void unwritableFileReportedAtClose();
};

void TestSettings::readAtShowWrittenAtClose_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("registry");
    QTest::addColumn<QString>("utdir");
    QTest::addColumn<int>("maxThreads");
    QTest::addColumn<bool>("timerRuns");
    QTest::addColumn<QByteArray>("after");

    const QString noKey = kNoKey;
    QTest::newRow("no file") << kNoFile << noKey << "" << 3 << true
                             << QByteArray("[general]\nutdir=\nMaxThreads=3\n");
    QTest::newRow("no file, game in the registry")
        << kNoFile << "C:\\Games\\UT\\System\\Setup.exe" << "C:\\Games\\UT\\" << 3 << true
        << QByteArray("[general]\nutdir=C:\\Games\\UT\\\nMaxThreads=3\n");
    QTest::newRow("no section") << QByteArray("[other]\nk=v\n") << noKey << "" << 3 << true
                                << QByteArray("[other]\nk=v\n[general]\nutdir=\nMaxThreads=3\n");
    QTest::newRow("no utdir key") << QByteArray("[general]\nMaxThreads=4\n") << noKey << "" << 4 << true
                                  << QByteArray("[general]\nMaxThreads=4\nutdir=\n");
    QTest::newRow("empty utdir: registry asked")
        << QByteArray("[general]\nutdir=\nMaxThreads=3\n") << "D:\\UT\\system\\uninst.exe" << "D:\\UT\\"
        << 3 << true << QByteArray("[general]\nutdir=D:\\UT\\\nMaxThreads=3\n");
    QTest::newRow("utdir without closing separator kept as it is")
        << QByteArray("[general]\nutdir=E:\\Games\\UT\nMaxThreads=3\n") << noKey << "E:\\Games\\UT" << 3
        << true << QByteArray("[general]\nutdir=E:\\Games\\UT\nMaxThreads=3\n");
    QTest::newRow("MaxThreads 0") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=0\n") << noKey
                                  << "C:\\UT\\" << 1 << true
                                  << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=1\n");
    QTest::newRow("MaxThreads 12") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=12\n") << noKey
                                   << "C:\\UT\\" << 9 << true
                                   << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=9\n");
    QTest::newRow("MaxThreads abc") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=abc\n") << noKey
                                    << "C:\\UT\\" << 3 << true
                                    << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=3\n");
    QTest::newRow("MaxThreads 0x5") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=0x5\n") << noKey
                                    << "C:\\UT\\" << 5 << true
                                    << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=5\n");
    QTest::newRow("MaxThreads $9") << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=$9\n") << noKey
                                   << "C:\\UT\\" << 9 << true
                                   << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=9\n");
    QTest::newRow("MaxThreads blank-padded")
        << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads =   7   \n") << noKey << "C:\\UT\\" << 7
        << true << QByteArray("[general]\nutdir=C:\\UT\\\nMaxThreads=7\n");
    QTest::newRow("CheckVersion 0 stops the timer, and stays")
        << QByteArray("[general]\nCheckVersion=0\nutdir=C:\\UT\\\nMaxThreads=3\n") << noKey << "C:\\UT\\"
        << 3 << false << QByteArray("[general]\nCheckVersion=0\nutdir=C:\\UT\\\nMaxThreads=3\n");
    QTest::newRow("CheckVersion 2") << QByteArray("[general]\nCheckVersion=2\n") << noKey << "" << 3 << true
                                    << QByteArray("[general]\nCheckVersion=2\nutdir=\nMaxThreads=3\n");
    QTest::newRow("CheckVersion false") << QByteArray("[general]\nCheckVersion=false\n") << noKey << ""
                                        << 3 << true
                                        << QByteArray("[general]\nCheckVersion=false\nutdir=\nMaxThreads=3\n");
    QTest::newRow("quoted values")
        << QByteArray("[general]\nutdir=\"C:\\My Games\\UT\\\"\nMaxThreads='6'\n") << noKey
        << "C:\\My Games\\UT\\" << 6 << true
        << QByteArray("[general]\nutdir=C:\\My Games\\UT\\\nMaxThreads=6\n");
    QTest::newRow("blank-padded names and values")
        << QByteArray("  [ General ]  \n   UtDir   =   C:\\UT\\   \n MAXTHREADS= 2\n") << noKey << "C:\\UT\\"
        << 2 << true << QByteArray("  [ General ]  \n   UtDir=C:\\UT\\\n MAXTHREADS=2\n");
    QTest::newRow("duplicate keys: the first wins")
        << QByteArray("[general]\nutdir=C:\\First\\\nutdir=C:\\Second\\\nMaxThreads=2\nMaxThreads=8\n")
        << noKey << "C:\\First\\" << 2 << true
        << QByteArray("[general]\nutdir=C:\\First\\\nutdir=C:\\Second\\\nMaxThreads=2\nMaxThreads=8\n");
    QTest::newRow("CRLF") << QByteArray("[general]\r\nutdir=C:\\UT\\\r\nMaxThreads=4\r\nCheckVersion=0\r\n")
                          << noKey << "C:\\UT\\" << 4 << false
                          << QByteArray("[general]\r\nutdir=C:\\UT\\\r\nMaxThreads=4\r\nCheckVersion=0\r\n");
    QTest::newRow("LF, hand-made, everything else kept")
        << QByteArray("; Gromble\n\n[first]\na=1\n\n[general]\nutdir=C:\\UT\\\nMaxThreads=5\n\n[last]\nb=2\n")
        << noKey << "C:\\UT\\" << 5 << true
        << QByteArray("; Gromble\n\n[first]\na=1\n\n[general]\nutdir=C:\\UT\\\nMaxThreads=5\n\n[last]\nb=2\n");
}

void TestSettings::readAtShowWrittenAtClose()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, registry);
    QFETCH(QString, utdir);
    QFETCH(int, maxThreads);
    QFETCH(bool, timerRuns);
    QFETCH(QByteArray, after);

    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    if (registry != kNoKey)
        reg.uninstallString = registry;
    fx.services.registry = &reg;
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    if (file != kNoFile)
        QVERIFY(testsupport::writeFile(ini, file));

    Tfrm_UZ_main &win = fx.create();
    QVERIFY(win.tmr_VerCheck->isActive());
    win.show();
    QCOMPARE(win.utDir(), utdir);
    QCOMPARE(win.se_MaxThreads->intValue(), maxThreads);
    QCOMPARE(win.tmr_VerCheck->isActive(), timerRuns);
    if (timerRuns)
        QCOMPARE(win.tmr_VerCheck->interval(), 5000);

    win.close();
    QVERIFY(fx.dialogs.isEmpty());
    QVERIFY(errors.reports.isEmpty());
#ifdef Q_OS_WIN
    // Wine lays out the whole file anew when it writes a key.
    QCOMPARE(withoutLayout(readAll(ini)), withoutLayout(after));
#else
    QCOMPARE(readAll(ini), after);
#endif
}

void TestSettings::registryConsultedOnlyWithoutUTDir_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("asked");
    QTest::newRow("utdir set") << QByteArray("[general]\nutdir=C:\\UT\\\n") << false;
    QTest::newRow("utdir empty: asked at every start") << QByteArray("[general]\nutdir=\n") << true;
    QTest::newRow("no file") << QByteArray() << true;
}

void TestSettings::registryConsultedOnlyWithoutUTDir()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, asked);
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    if (!file.isEmpty())
        QVERIFY(testsupport::writeFile(QDir(fx.programDir()).filePath("Gromble.ini"), file));
    fx.create().show();
    QCOMPARE(reg.lookups, asked ? 1 : 0);
    if (asked) {
        QCOMPARE(reg.keyAsked, "\\software\\microsoft\\windows\\currentversion\\uninstall\\unrealtournament");
        QCOMPARE(reg.valueAsked, "UninstallString");
    }
    QVERIFY(errors.reports.isEmpty());
}

// The digit removed with Delete reads as 1, for a run and for the file.
void TestSettings::emptiedSpinEditSavedAsOne()
{
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    QVERIFY(testsupport::writeFile(ini, "[general]\nutdir=\nMaxThreads=7\n"));
    Tfrm_UZ_main &win = fx.create();
    win.show();
    win.se_MaxThreads->findChild<QLineEdit *>()->home(false);
    QTest::keyClick(win.se_MaxThreads, Qt::Key_Delete);
    QCOMPARE(win.se_MaxThreads->findChild<QLineEdit *>()->text(), QString());
    QCOMPARE(win.se_MaxThreads->intValue(), 1);
    win.close();
    QCOMPARE(withoutLayout(readAll(ini)), QByteArray("[general]\nutdir=\nMaxThreads=1\n"));
    QVERIFY(errors.reports.isEmpty());
}

// A directory stands where the file should be (as root, a read-only folder
// would still be writable): the user is told which file wasn't saved, and
// the window closes all the same.
void TestSettings::unwritableFileReportedAtClose()
{
    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    FakeRegistry reg;
    fx.services.registry = &reg;
    ApplicationTitle::instance().setText("Gromble");
    const QString ini = QDir(fx.programDir()).filePath("Gromble.ini");
    QVERIFY(QDir().mkpath(ini));
    Tfrm_UZ_main &win = fx.create();
    win.show();
    QCOMPARE(win.se_MaxThreads->intValue(), 3);
    win.close();
    QVERIFY(!win.isVisible());
    QCOMPARE(fx.dialogs.size(), 1);
    QCOMPARE(fx.dialogs[0].className, "QMessageBox");
    QCOMPARE(fx.dialogs[0].title, "Gromble");
    QVERIFY2(fx.dialogs[0].text.contains(QDir::toNativeSeparators(ini)), qPrintable(fx.dialogs[0].text));
    // ...and why.
    QVERIFY(fx.dialogs[0].text.trimmed().size() > QDir::toNativeSeparators(ini).size() + 30);
    QVERIFY(errors.reports.isEmpty());
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
