// The browser's path rules and the drive list's reading of the mount table:
// pure text in, text out, both platforms' rules checked everywhere.
#include "browser/browserpaths.h"
#include "platform/drives.h"

#include <QTest>

using browserpath::PathStyle;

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
    QTest::newRow("win: drive-relative path up to the colon") << w << R"(c:maps\)" << "c:";
    QTest::newRow("win: upper-case drive kept") << w << R"(D:\UT\Maps\)" << R"(D:\UT\)";

    QTest::newRow("posix: game dir") << p << "/home/ut/" << "/home/";
    QTest::newRow("posix: one below root") << p << "/home/" << "/";
    QTest::newRow("posix: root stays") << p << "/" << "-";
    QTest::newRow("posix: doubled root stays") << p << "//" << "-";
    QTest::newRow("posix: no closing slash") << p << "/home/ut" << "/home/";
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
    QTest::newRow("win: forward slash closes too") << w << "c:/games/ut/" << "c:/games/ut/";
    QTest::newRow("win: bare drive becomes its root") << w << "c:" << R"(c:\)";
    QTest::newRow("win: single backslash") << w << R"(\)" << R"(\)";
    QTest::newRow("posix: closed") << p << "/home/ut/" << "/home/ut/";
    QTest::newRow("posix: hand-edited without slash") << p << "/home/ut" << "/home/ut/";
    QTest::newRow("posix: root") << p << "/" << "/";
    QTest::newRow("posix: backslash is no separator") << p << "/ut\\" << "/ut\\/";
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
    QTest::addColumn<int>("index");

    const PathStyle w = PathStyle::Windows, p = PathStyle::Posix;
    const QStringList letters{R"(a:\)", R"(c:\)", R"(d:\)"};
    QTest::newRow("win: letter in upper case") << w << letters << R"(D:\Games\UT)" << 2;
    QTest::newRow("win: root itself") << w << letters << R"(c:\)" << 1;
    QTest::newRow("win: unknown drive") << w << letters << R"(x:\tmp)" << -1;
    QTest::newRow("win: network path has no drive") << w << letters << R"(\\server\share)" << -1;
    const QStringList mounts{"/", "/home/", "/home/ut/maps/", "/media/stick/"};
    QTest::newRow("posix: deepest mount wins") << p << mounts << "/home/ut/maps/ctf" << 2;
    QTest::newRow("posix: mount point itself, no slash") << p << mounts << "/media/stick" << 3;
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

// Each row: lines of a mount table, and what the drive list makes of it
// ("root|volume|type" per drive).
void TestBrowserRules::mounts_data()
{
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<QStringList>("drives");

    const QByteArray root = "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
    const QString rootDrive = QStringLiteral("/|vda|%1").arg(platform::dtFixed);
    QTest::newRow("root file system") << root << QStringList{rootDrive};
    QTest::newRow("kernel pseudo file systems left out")
        << root + "21 27 0:20 / /proc rw - proc proc rw\n"
                  "22 27 0:21 / /sys rw - sysfs sysfs rw\n"
                  "32 31 0:29 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n"
                  "41 31 0:38 / /sys/fs/cgroup/unified rw - cgroup2 cgroup2 rw\n"
                  "26 23 0:24 / /dev/pts rw - devpts devpts rw,mode=600\n"
                  "23 27 0:6 / /dev rw - devtmpfs devtmpfs rw\n"
                  "50 22 0:7 / /sys/kernel/debug rw - debugfs debugfs rw\n"
                  "51 27 0:40 / /proc/sys/fs/binfmt_misc rw - binfmt_misc binfmt_misc rw\n"
        << QStringList{rootDrive};
    QTest::newRow("memory file systems for the system left out, /tmp kept")
        << root + "25 23 0:23 / /dev/shm rw - tmpfs tmpfs rw\n"
                  "60 27 0:50 / /run rw,nosuid - tmpfs tmpfs rw\n"
                  "61 60 0:51 / /run/user/1000 rw - tmpfs tmpfs rw\n"
                  "62 61 0:52 / /run/user/1000/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw\n"
                  "63 27 0:53 / /tmp rw - tmpfs tmpfs rw\n"
        << QStringList{rootDrive, QStringLiteral("/tmp/|tmpfs|%1").arg(platform::dtRAM)};
    QTest::newRow("stick with a label")
        << root + "70 27 8:17 / /media/ada/MAPS\\040STICK rw - vfat /dev/sdb1 rw\n"
        << QStringList{rootDrive,
                       QStringLiteral("/media/ada/MAPS STICK/|Maps Stick|%1").arg(platform::dtRemovable)};
    QTest::newRow("stick where desktops mount under /run")
        << root + "71 60 8:33 / /run/media/ada/UT rw - exfat /dev/sdc1 rw\n"
        << QStringList{rootDrive, QStringLiteral("/run/media/ada/UT/|sdc1|%1").arg(platform::dtRemovable)};
    QTest::newRow("network shares named after the share")
        << root + "80 27 0:60 / /srv/maps rw - nfs4 fileserver:/export/maps rw\n"
                  "81 27 0:61 / /mnt/ut rw - cifs //fileserver/ut rw\n"
        << QStringList{rootDrive,
                       QStringLiteral("/srv/maps/|fileserver:/export/maps|%1").arg(platform::dtNetwork),
                       QStringLiteral("/mnt/ut/|//fileserver/ut|%1").arg(platform::dtNetwork)};
    QTest::newRow("disc")
        << root + "90 27 11:0 / /mnt/cdrom ro - iso9660 /dev/sr0 ro\n"
        << QStringList{rootDrive, QStringLiteral("/mnt/cdrom/|sr0|%1").arg(platform::dtCDROM)};
    QTest::newRow("mounted over: the later mount only")
        << root + "91 27 8:1 / /data rw - ext4 /dev/sda1 rw\n"
                  "92 91 8:2 / /data rw - xfs /dev/sda2 rw\n"
        << QStringList{rootDrive, QStringLiteral("/data/|sda2|%1").arg(platform::dtFixed)};
    QTest::newRow("optional fields before the dash")
        << QByteArray("29 1 8:2 / / rw,relatime shared:1 master:2 - ext4 /dev/nvme0n1p2 rw\n")
        << QStringList{QStringLiteral("/|nvme0n1p2|%1").arg(platform::dtFixed)};
    QTest::newRow("container root named after its file system")
        << QByteArray("500 400 0:90 / / rw - overlay overlay rw,lowerdir=/a\n")
        << QStringList{QStringLiteral("/|overlay|%1").arg(platform::dtFixed)};
    QTest::newRow("snaps left out")
        << root + "95 27 7:1 / /snap/core/123 ro - squashfs /dev/loop1 ro\n"
        << QStringList{rootDrive};
    QTest::newRow("broken lines skipped")
        << root + "garbage\n\n1 2 3\n" << QStringList{rootDrive};
}

void TestBrowserRules::mounts()
{
    QFETCH(QByteArray, mountinfo);
    QFETCH(QStringList, drives);
    const QHash<QString, QString> labels{{QStringLiteral("/dev/sdb1"), QStringLiteral("Maps Stick")}};
    QStringList got;
    for (const platform::Drive &d : platform::browsableMounts(mountinfo, labels))
        got.append(QStringLiteral("%1|%2|%3").arg(d.root, d.volume).arg(d.type));
    QCOMPARE(got, drives);
}

QTEST_APPLESS_MAIN(TestBrowserRules)
#include "tst_browserrules.moc"
