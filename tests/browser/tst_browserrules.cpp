// The browser's path rules and the drive list's choice of mounts:
// pure text in, text out, both platforms' rules checked everywhere.
#include "browser/browserpaths.h"
#include "platform/drives.h"

#include <QTest>

using browserpath::PathStyle;

// Checks the browserpath functions and platform::browsableDrives with tables of literal strings,
// so neither a real directory nor a real mount is consulted. Each test slot has a _data partner
// whose rows QtTest feeds to it one at a time. The path style is a column passed to the function
// under test, which lets Windows rows run on Linux and the other way round. PathStyle is declared
// as a metatype because QtTest carries column values from the rows to QFETCH by type. The program
// runs without an application object, so the tested code must not need one.
Q_DECLARE_METATYPE(PathStyle)

class TestBrowserRules : public QObject
{
    Q_OBJECT

private slots:
    void parentDirectory_data();
    void parentDirectory();
    void enteredDirectory_data();
    void enteredDirectory();
    void listedDirectory_data();
    void listedDirectory();
    void rootHolding_data();
    void rootHolding();
    void mounts_data();
    void mounts();
};

// "-" where there is no going up.
void TestBrowserRules::parentDirectory_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("parent");

    const PathStyle w = PathStyle::Windows, p = PathStyle::Posix;
    QTest::newRow("win: game dir") << w << R"(c:\games\ut\)" << R"(c:\games\)";
    QTest::newRow("win: one below root") << w << R"(c:\games\)" << R"(c:\)";
    QTest::newRow("win: drive root stays") << w << R"(c:\)" << "-";
    QTest::newRow("win: drive without separator stays") << w << "c:" << "-";
    QTest::newRow("win: single backslash stays") << w << R"(\)" << "-";
    QTest::newRow("win: share root to server") << w << R"(\\server\share\)" << R"(\\server\)";
    QTest::newRow("win: server to the two backslashes") << w << R"(\\server\)" << R"(\\)";
    QTest::newRow("win: two backslashes stay") << w << R"(\\)" << "-";
    QTest::newRow("win: folder in a share") << w << R"(\\server\share\Maps\)" << R"(\\server\share\)";
    QTest::newRow("win: brackets in a name") << w << R"(c:\ut\[maps]\)" << R"(c:\ut\)";
    QTest::newRow("win: no closing backslash") << w << R"(c:\games\ut)" << R"(c:\games\)";
    // No backslash remains before maps, so the path is cut after the colon. The result is "c:" and
    // not c:\, which would be a different place on Windows.
    QTest::newRow("win: drive-relative path up to the colon") << w << R"(c:maps\)" << "c:";
    QTest::newRow("win: upper-case drive kept") << w << R"(D:\UT\Maps\)" << R"(D:\UT\)";

    QTest::newRow("posix: game dir") << p << "/home/ut/" << "/home/";
    QTest::newRow("posix: one below root") << p << "/home/" << "/";
    QTest::newRow("posix: root stays") << p << "/" << "-";
    QTest::newRow("posix: doubled root stays") << p << "//" << "-";
    QTest::newRow("posix: no closing slash") << p << "/home/ut" << "/home/";
    // The C++ literal holds a single backslash, so the folder is named a\b and goes up as one
    // piece.
    QTest::newRow("posix: backslash is part of a name") << p << "/ut/a\\b/" << "/ut/";
    QTest::newRow("posix: brackets in a name") << p << "/ut/[maps]/" << "/ut/";
    QTest::newRow("posix: empty stays") << p << "" << "-";
}

void TestBrowserRules::parentDirectory()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, dir);
    QFETCH(QString, parent);
    const std::optional<QString> up = browserpath::parentDirectory(dir, style);
    QCOMPARE(up.value_or(QStringLiteral("-")), parent);
}

void TestBrowserRules::enteredDirectory_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("entered");

    const PathStyle w = PathStyle::Windows, p = PathStyle::Posix;
    QTest::newRow("win: folder") << w << R"(c:\games\)" << "[ut]" << R"(c:\games\ut\)";
    // Only the outer pair of brackets belongs to the caption. "[[maps]]" therefore enters a folder
    // really named [maps]; stripping every bracket would enter the wrong one.
    QTest::newRow("win: name in brackets") << w << R"(c:\ut\)" << "[[maps]]" << R"(c:\ut\[maps]\)";
    QTest::newRow("win: share on a server") << w << R"(\\server\)" << "[share]" << R"(\\server\share\)";
    QTest::newRow("win: name with dots") << w << R"(c:\)" << "[maps.uz]" << R"(c:\maps.uz\)";
    QTest::newRow("posix: from the root") << p << "/" << "[home]" << "/home/";
    QTest::newRow("posix: name in brackets") << p << "/ut/" << "[[maps]]" << "/ut/[maps]/";
    QTest::newRow("posix: hidden folder") << p << "/home/" << "[.ut]" << "/home/.ut/";
}

void TestBrowserRules::enteredDirectory()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, dir);
    QFETCH(QString, caption);
    QFETCH(QString, entered);
    QCOMPARE(browserpath::enteredDirectory(dir, caption, style), entered);
}

void TestBrowserRules::listedDirectory_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("listed");

    const PathStyle w = PathStyle::Windows, p = PathStyle::Posix;
    QTest::newRow("win: closed") << w << R"(c:\games\ut\)" << R"(c:\games\ut\)";
    QTest::newRow("win: hand-edited without backslash") << w << R"(c:\games\ut)" << R"(c:\games\ut\)";
    // On Windows a forward slash already closes the path, so no backslash is added and the
    // existing slashes aren't converted.
    QTest::newRow("win: forward slash closes too") << w << "c:/games/ut/" << "c:/games/ut/";
    // On Windows a bare "c:" means the current directory of that drive, so the separator is needed
    // to list its root.
    QTest::newRow("win: bare drive becomes its root") << w << "c:" << R"(c:\)";
    QTest::newRow("win: single backslash") << w << R"(\)" << R"(\)";
    QTest::newRow("posix: closed") << p << "/home/ut/" << "/home/ut/";
    QTest::newRow("posix: hand-edited without slash") << p << "/home/ut" << "/home/ut/";
    QTest::newRow("posix: root") << p << "/" << "/";
    // The name ends in a backslash, which doesn't close a POSIX path, so a slash is still added.
    QTest::newRow("posix: backslash is no separator") << p << "/ut\\" << "/ut\\/";
    // Adding a slash here would turn an unset directory into the file system's root.
    QTest::newRow("empty stays empty") << p << "" << "";
}

void TestBrowserRules::listedDirectory()
{
    QFETCH(PathStyle, style);
    QFETCH(QString, dir);
    QFETCH(QString, listed);
    QCOMPARE(browserpath::listedDirectory(dir, style), listed);
}

void TestBrowserRules::rootHolding_data()
{
    QTest::addColumn<PathStyle>("style");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QString>("path");
    // Position in roots of the entry that holds the path, or -1 when none does.
    QTest::addColumn<int>("index");

    const PathStyle w = PathStyle::Windows, p = PathStyle::Posix;
    const QStringList letters{R"(a:\)", R"(c:\)", R"(d:\)"};
    QTest::newRow("win: letter in upper case") << w << letters << R"(D:\Games\UT)" << 2;
    QTest::newRow("win: root itself") << w << letters << R"(c:\)" << 1;
    QTest::newRow("win: unknown drive") << w << letters << R"(x:\tmp)" << -1;
    QTest::newRow("win: network path has no drive") << w << letters << R"(\\server\share)" << -1;
    const QStringList mounts{"/", "/home/", "/home/ut/maps/", "/media/stick/"};
    // Roots 0, 1 and 2 all contain this path; the longest, /home/ut/maps/, must win whatever
    // shorter ones match.
    QTest::newRow("posix: deepest mount wins") << p << mounts << "/home/ut/maps/ctf" << 2;
    // The listed root ends in a slash and the path doesn't, so a plain prefix test would miss it
    // and fall back to index 0.
    QTest::newRow("posix: mount point itself, no slash") << p << mounts << "/media/stick" << 3;
    // Matching must stop at whole names: mapsx isn't inside maps, so the answer is /home/ at index
    // 1.
    QTest::newRow("posix: name sharing a prefix") << p << mounts << "/home/ut/mapsx" << 1;
    QTest::newRow("posix: falls to the root") << p << mounts << "/usr/share" << 0;
    QTest::newRow("posix: no root listed") << p << QStringList{"/home/"} << "/usr" << -1;
}

void TestBrowserRules::rootHolding()
{
    QFETCH(PathStyle, style);
    QFETCH(QStringList, roots);
    QFETCH(QString, path);
    QFETCH(int, index);
    QCOMPARE(browserpath::rootHolding(roots, path, style), index);
}

// Each row: the mounted file systems ("mount point|device|type|label"), the
// mount holding the working directory, and what the drive list makes of them
// ("root|volume|type" per drive).
void TestBrowserRules::mounts_data()
{
    QTest::addColumn<QStringList>("mounts");
    QTest::addColumn<QString>("here");
    QTest::addColumn<QStringList>("drives");

    const QString root = QStringLiteral("/|/dev/vda|ext4|");
    // With no label, the volume is the last part of the device: /dev/vda becomes vda.
    const QString rootDrive = QStringLiteral("/|vda|%1").arg(int(platform::DriveType::Fixed));
    // Appends the type's number to "root|volume", giving the same three fields that mounts()
    // builds from each drive.
    const auto drive = [](const char *rootVolume, platform::DriveType type) {
        return QStringLiteral("%1|%2").arg(QLatin1String(rootVolume)).arg(int(type));
    };
    QTest::newRow("root file system") << QStringList{root} << "" << QStringList{rootDrive};
    // The tmpfs type alone doesn't decide: /run and /run/user/1000 are dropped while /tmp stays as
    // a RAM disk.
    QTest::newRow("memory file systems for the system left out, /tmp kept")
        << QStringList{root, "/run|tmpfs|tmpfs|", "/run/user/1000|tmpfs|tmpfs|",
                       "/run/user/1000/doc|portal|fuse.portal|", "/tmp|tmpfs|tmpfs|"}
        << "" << QStringList{rootDrive, drive("/tmp/|tmpfs", platform::DriveType::RamDisk)};
    // A label takes precedence over the device name, so the volume isn't sdb1. The root also gains
    // a closing slash.
    QTest::newRow("stick with a label")
        << QStringList{root, "/media/ada/MAPS STICK|/dev/sdb1|vfat|Maps Stick"} << ""
        << QStringList{rootDrive, drive("/media/ada/MAPS STICK/|Maps Stick", platform::DriveType::Removable)};
    // Leaving out /run must not take /run/media with it.
    QTest::newRow("stick where desktops mount under /run")
        << QStringList{root, "/run/media/ada/UT|/dev/sdc1|exfat|"} << ""
        << QStringList{rootDrive, drive("/run/media/ada/UT/|sdc1", platform::DriveType::Removable)};
    // Network devices keep their whole text as the volume, unlike local ones, which are cut to the
    // last part.
    QTest::newRow("network shares named after the share")
        << QStringList{root, "/srv/maps|fileserver:/export/maps|nfs4|", "/mnt/ut|//fileserver/ut|cifs|"}
        << ""
        << QStringList{rootDrive, drive("/srv/maps/|fileserver:/export/maps", platform::DriveType::Network),
                       drive("/mnt/ut/|//fileserver/ut", platform::DriveType::Network)};
    QTest::newRow("disc") << QStringList{root, "/mnt/cdrom|/dev/sr0|iso9660|UT_GOTY"} << ""
                          << QStringList{rootDrive, drive("/mnt/cdrom/|UT_GOTY", platform::DriveType::CdRom)};
    // Both entries name /data, but only the second file system is reachable there, so one drive
    // named sda2 remains.
    QTest::newRow("mounted over: the later mount only")
        << QStringList{root, "/data|/dev/sda1|ext4|", "/data|/dev/sda2|xfs|"} << ""
        << QStringList{rootDrive, drive("/data/|sda2", platform::DriveType::Fixed)};
    QTest::newRow("container root named after its file system")
        << QStringList{"/|overlay|overlay|"} << "/"
        << QStringList{drive("/|overlay", platform::DriveType::Fixed)};
    QTest::newRow("snaps left out") << QStringList{root, "/snap/core/123|/dev/loop1|squashfs|"} << ""
                                    << QStringList{rootDrive};
    QTest::newRow("root listed late comes first")
        << QStringList{"/home|/dev/sda3|ext4|", root} << ""
        << QStringList{rootDrive, drive("/home/|sda3", platform::DriveType::Fixed)};
    // The list is never empty: even without mounts it offers "/" as a fixed drive with no volume
    // name.
    QTest::newRow("chroot: no mount the list would show")
        << QStringList{} << "" << QStringList{drive("/|", platform::DriveType::Fixed)};
    // The added root comes first, and the working directory's mount, already in the table, isn't
    // listed twice.
    QTest::newRow("root missing from the table")
        << QStringList{"/home|/dev/sda3|ext4|"} << "/home|/dev/sda3|ext4|"
        << QStringList{drive("/|", platform::DriveType::Fixed), drive("/home/|sda3", platform::DriveType::Fixed)};
    // The same mount is left out in an earlier row where here is empty; holding the working
    // directory is what brings it in.
    QTest::newRow("working directory on a place for the system")
        << QStringList{root, "/run/user/1000|tmpfs|tmpfs|"} << "/run/user/1000|tmpfs|tmpfs|"
        << QStringList{rootDrive, drive("/run/user/1000/|tmpfs", platform::DriveType::RamDisk)};
    QTest::newRow("working directory on a listed drive") << QStringList{root} << root
                                                         << QStringList{rootDrive};
}

void TestBrowserRules::mounts()
{
    QFETCH(QStringList, mounts);
    QFETCH(QString, here);
    QFETCH(QStringList, drives);
    // Splits one row's text into a mount. Empty fields are kept, so "/|/dev/vda|ext4|" still
    // yields four, with an empty label. Anything shorter, such as the empty here, gives a default
    // Mount for no known mount. A field can't contain "|" itself.
    const auto mountOf = [](const QString &text) {
        const QStringList f = text.split(QLatin1Char('|'));
        return f.size() < 4 ? platform::Mount{} : platform::Mount{f[0], f[1], f[2], f[3]};
    };
    std::vector<platform::Mount> table;
    for (const QString &m : mounts)
        table.push_back(mountOf(m));
    QStringList got;
    for (const platform::Drive &d : platform::browsableDrives(table, mountOf(here)))
        got.append(QStringLiteral("%1|%2|%3").arg(d.root, d.volume).arg(int(d.type)));
    // Comparing whole lists also checks the order of the drives and that none is extra.
    QCOMPARE(got, drives);
}

QTEST_APPLESS_MAIN(TestBrowserRules)
#include "tst_browserrules.moc"
