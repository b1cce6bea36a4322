// The game's uninstall entry, written with the system's own reg tool and read
// back through the Windows registry backend, as far as the game directory.
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "settings/settings.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTest>

#ifdef Q_OS_WIN
namespace {

// The key as the reg tool spells it; the game's installer is a 32-bit
// program, so its entry lives in the 32-bit view.
const QString kKey =
    QStringLiteral("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\UnrealTournament");

const QString kInstalledApps =
    QStringLiteral("HKLM\\SOFTWARE\\Unreal Technology\\Installed Apps\\UnrealTournament");

int reg(QStringList args, const QString &view = QStringLiteral("/reg:32"))
{
    args << QStringLiteral("/f") << view;
    QProcess p;
    p.start(QStringLiteral("reg.exe"), args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitCode();
}

} // namespace
#endif

class TestRegistry : public QObject
{
    Q_OBJECT

private slots:
    void uninstallEntry_data();
    void uninstallEntry();
    void installedAppsFolder_data();
    void installedAppsFolder();
    void cleanupTestCase();
};

void TestRegistry::uninstallEntry_data()
{
    QTest::addColumn<QString>("type");   // empty: no key; "-": key without the value
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("keyOpens");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("utdir");
    QTest::newRow("setup in the system folder") << "REG_SZ" << "D:\\Games\\UT\\System\\Setup.exe" << true
                                                << "D:\\Games\\UT\\System\\Setup.exe" << "D:\\Games\\UT\\";
    QTest::newRow("expandable string") << "REG_EXPAND_SZ" << "C:\\UT\\System\\uninst.exe" << true
                                       << "C:\\UT\\System\\uninst.exe" << "C:\\UT\\";
    QTest::newRow("setup in the base directory") << "REG_SZ" << "D:\\Games\\UT\\Setup.exe" << true
                                                 << "D:\\Games\\UT\\Setup.exe" << "D:\\Games\\UT\\";
    QTest::newRow("not a string") << "REG_DWORD" << "5" << true << "" << "";
    QTest::newRow("value missing") << "-" << "" << true << "" << "";
    QTest::newRow("no key") << "" << "" << false << "" << "";
}

void TestRegistry::uninstallEntry()
{
#ifndef Q_OS_WIN
    QSKIP("needs the Windows registry");
#else
    QFETCH(QString, type);
    QFETCH(QString, data);
    QFETCH(bool, keyOpens);
    QFETCH(QString, value);
    QFETCH(QString, utdir);
    reg({"delete", kKey});
    if (type == "-")
        QCOMPARE(reg({"add", kKey}), 0);
    else if (!type.isEmpty())
        QCOMPARE(reg({"add", kKey, "/v", "UninstallString", "/t", type, "/d", data}), 0);

    const std::optional<QString> read =
        platform::systemRegistry().machineString(settings::UninstallKey, settings::UninstallValue);
    QCOMPARE(read.has_value(), keyOpens);
    if (keyOpens)
        QCOMPARE(*read, value);

    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    fx.services.registry = &platform::systemRegistry();
    fx.create().show();
    QCOMPARE(fx.window().utDir(), utdir);
    QVERIFY(errors.reports.isEmpty());
#endif
}

void TestRegistry::installedAppsFolder_data()
{
    QTest::addColumn<QString>("uninstall");   // UninstallString; empty: no uninstall entry
    QTest::addColumn<QString>("folder");      // Folder; empty: no key
    QTest::addColumn<QString>("view");        // the registry view the folder is written in
    QTest::addColumn<QString>("utdir");
    QTest::newRow("newer installer: only the folder")
        << "" << "C:\\UnrealTournament" << "/reg:32" << "C:\\UnrealTournament\\";
    QTest::newRow("folder with blanks and its separator")
        << "" << "D:\\Program Files (x86)\\Unreal Tournament\\" << "/reg:32"
        << "D:\\Program Files (x86)\\Unreal Tournament\\";
    QTest::newRow("the uninstall entry first") << "E:\\UT\\System\\Setup.exe" << "C:\\UnrealTournament"
                                               << "/reg:32" << "E:\\UT\\";
    QTest::newRow("quoted uninstall entry") << "\"E:\\UT\\System\\Setup.exe\"" << "" << "/reg:32"
                                            << "E:\\UT\\";
    // The game's installer is a 32-bit program: the 64-bit view is not its.
    QTest::newRow("folder in the 64-bit view only") << "" << "C:\\UnrealTournament" << "/reg:64" << "";
}

// Found the way Windows itself keeps the entries, and used like the uninstall
// entry's value: the game directory, saved at close.
void TestRegistry::installedAppsFolder()
{
#ifndef Q_OS_WIN
    QSKIP("needs the Windows registry");
#else
    QFETCH(QString, uninstall);
    QFETCH(QString, folder);
    QFETCH(QString, view);
    QFETCH(QString, utdir);
    for (const QString v : {"/reg:32", "/reg:64"}) {
        reg({"delete", kKey}, v);
        reg({"delete", kInstalledApps}, v);
    }
    if (!uninstall.isEmpty())
        QCOMPARE(reg({"add", kKey, "/v", "UninstallString", "/t", "REG_SZ", "/d", uninstall}), 0);
    if (!folder.isEmpty())
        QCOMPARE(reg({"add", kInstalledApps, "/v", "Folder", "/t", "REG_SZ", "/d", folder}, view), 0);

    testsupport::ErrorCapture errors;
    testsupport::WindowFixture fx;
    fx.services.registry = &platform::systemRegistry();
    Tfrm_UZ_main &win = fx.create();
    win.show();
    QCOMPARE(win.utDir(), utdir);
    win.close();
    QCOMPARE(platform::readProfileString(fx.programDir() + "/Gromble.ini", "general", "utdir", "<none>"), utdir);
    QVERIFY(errors.reports.isEmpty());
#endif
}

void TestRegistry::cleanupTestCase()
{
#ifdef Q_OS_WIN
    for (const QString v : {"/reg:32", "/reg:64"}) {
        reg({"delete", kKey}, v);
        reg({"delete", kInstalledApps}, v);
    }
#endif
}

QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
