// .uz files made back into their packages: the names they are written
// under, where they go, what is refused and what is left behind (nothing),
// alone and as a batch on a thread of its own.
#include "codec/samplepackage.h"
#include "decompress/decompression.h"
#include "decompress/decompressionreport.h"
#include "decompress/decompressionrun.h"
#include "platform/fileaccess.h"
#include "support/filesupport.h"
#include "support/nonregular.h"
#include "support/readonlyfolder.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using Kind = decompression::Result::Kind;
using Place = decompression::Target::Place;

// Makes Kind known to Qt's metatype system, so that it can be the type of a test data column and
// of a QFETCH variable. The macro specialises a Qt template, which is why it stands outside the
// unnamed namespace.
Q_DECLARE_METATYPE(decompression::Result::Kind)

namespace {

// A file that cannot be opened gives the text "(missing)" instead of an error. One QCOMPARE can
// thus check either a content or an absence, and the data rows use the same text for "nothing was
// written".
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// Everything in `dir`, hidden files too: a temporary file left behind shows.
QStringList entries(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Sorted case-sensitively by QString's own order, so a list written out in a test has to
    // follow that order too, as "in" before "out" does.
    names.sort();
    return names;
}

// Built on the first call and shared by the tests from then on. It is handed out as a const
// reference, so a test that needs altered bytes has to take a copy.
const QByteArray &mapPackage()
{
    static const QByteArray bytes = testsupport::samplePackage(300000, 5); // two blocks
    return bytes;
}

// Over several of the pieces it is decoded and compared in.
const QByteArray &largePackage()
{
    static const QByteArray bytes = testsupport::samplePackage(2500000, 9);
    return bytes;
}

// Sets the target only. Force and the size limit keep their defaults until the caller changes them
// on the returned copy.
decompression::Options intoFolder(const QString &folder)
{
    decompression::Options options;
    options.target.place = Place::Folder;
    options.target.folder = folder;
    return options;
}

} // namespace

class TestDecompression : public QObject
{
    Q_OBJECT

private slots:
    void packageNames_data();
    void packageNames();
    void gameFolders_data();
    void gameFolders();
    void files_data();
    void files();
    void whatIsNoFile_data();
    void whatIsNoFile();
    void places_data();
    void places();
    void readOnlyFolder();
    void forcedOverReadOnly();
    void placedMeanwhile_data();
    void placedMeanwhile();
    void changingWhileRead();
    void largeFiles_data();
    void largeFiles();
    void stopped();
    void progress_data();
    void progress();
    void batch();
    void batchAborted();
    void sameTarget_data();
    void sameTarget();
    void report();
};

void TestDecompression::packageNames_data()
{
    QTest::addColumn<QString>("uzName");
    QTest::addColumn<QString>("package"); // empty: refused
    QTest::addColumn<QString>("reason");

    QTest::newRow("map") << "DM-Deck16][.unr.uz" << "DM-Deck16][.unr" << "";
    QTest::newRow("suffix in capitals") << "CTF-Face.UNR.UZ" << "CTF-Face.UNR" << "";
    QTest::newRow("blanks and letters beyond ASCII")
        << QString::fromUtf8("DM-Mäp mit Lücken é.unr.uz") << QString::fromUtf8("DM-Mäp mit Lücken é.unr") << "";
    // The name alone is judged here. Whether the game has a folder for that kind is the question
    // gameFolders asks, so a .txt passes.
    QTest::newRow("no kind of package") << "readme.txt.uz" << "readme.txt" << "";
    QTest::newRow("not a .uz") << "DM-Deck.unr" << "" << "does not end in .uz";
    // Taking ".uz" off these three names leaves "", "." and "..": no name at all, the folder
    // itself and the folder above it.
    QTest::newRow("only the suffix") << ".uz" << "" << "no package name";
    QTest::newRow("dot") << "..uz" << "" << "no package name";
    QTest::newRow("dot dot") << "...uz" << "" << "no package name";
    // A backslash is an ordinary character in a Linux file name but a separator on Windows. The
    // row stands outside the #ifdef because the name has to be refused on both.
    QTest::newRow("backslash") << "..\\..\\Evil.unr.uz" << "" << "leave the folder";
#ifdef Q_OS_WIN
    // Windows reserves CON as a device name even with an extension, and drops a dot at the end of
    // a name. Either way the package would not end up in a file of the name asked for, so these
    // rows apply to Windows only.
    QTest::newRow("device") << "CON.unr.uz" << "" << "device";
    QTest::newRow("ends in a dot") << "DM-Deck..uz" << "" << "ends in a dot";
#endif
}

void TestDecompression::packageNames()
{
    QFETCH(QString, uzName);
    QFETCH(QString, package);
    QFETCH(QString, reason);
    QString why;
    // An empty return value is the refusal, and for refused rows the expected package is empty as
    // well. The reason is looked at only then, and only for a characteristic part of its wording.
    QCOMPARE(decompression::packageNameOf(uzName, &why), package);
    if (package.isEmpty())
        QVERIFY2(why.contains(reason), qPrintable(why));
}

void TestDecompression::gameFolders_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("folders"); // in the game directory
    QTest::addColumn<QString>("expected");    // empty: refused
    QTest::addColumn<QString>("reason");

    const QStringList all{"Maps", "Music", "Sounds", "Textures", "System"};
    QTest::newRow("map") << "DM-Deck.unr" << all << "Maps" << "";
    QTest::newRow("music") << "Foregone.umx" << all << "Music" << "";
    QTest::newRow("sounds") << "Announcer.uax" << all << "Sounds" << "";
    QTest::newRow("textures") << "Skaarj.utx" << all << "Textures" << "";
    QTest::newRow("code") << "Botpack.u" << all << "System" << "";
    QTest::newRow("kind in capitals") << "DM-DECK.UNR" << all << "Maps" << "";
    // The folder is found without regard to case but returned as it is spelled on disk. On a
    // case-sensitive file system a made-up "Maps" would name a second folder beside "maps".
    QTest::newRow("folder's own spelling kept") << "DM-Deck.unr" << QStringList{"maps"} << "maps" << "";
    QTest::newRow("another kind") << "Botpack.int" << all << "" << "not a kind of package";
    // The kind is known here and only its folder is absent, so the reason differs from that of the
    // row above, where no folder would help.
    QTest::newRow("no such folder") << "DM-Deck.unr" << QStringList{"System"} << "" << "has no Maps folder";
}

void TestDecompression::gameFolders()
{
    QFETCH(QString, package);
    QFETCH(QStringList, folders);
    QFETCH(QString, expected);
    QFETCH(QString, reason);
    QTemporaryDir game;
    for (const QString &folder : folders)
        QVERIFY(QDir(game.path()).mkdir(folder));
    QString why;
    const QString folder = decompression::gameFolderOf(game.path(), package, &why);
    if (expected.isEmpty()) {
        QVERIFY(folder.isEmpty());
        QVERIFY2(why.contains(reason), qPrintable(why));
    } else {
        // Compared with the forward slashes QDir::filePath gives, unlike packagePath in a Result,
        // which has the system's separators.
        QCOMPARE(folder, QDir(game.path()).filePath(expected));
    }
}

// One .uz into a folder of its own: the package under the .uz file's own
// name whatever the file stores, or a refusal that writes nothing and
// changes nothing.
void TestDecompression::files_data()
{
    QTest::addColumn<QString>("uzName");
    QTest::addColumn<QByteArray>("uz");
    QTest::addColumn<QString>("existing"); // "": nothing there; "folder", "link to nowhere"; else that file's content
    QTest::addColumn<bool>("force");
    QTest::addColumn<qsizetype>("maxSize");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("reason"); // a part of it; for written files the note on the name
    QTest::addColumn<QByteArray>("after"); // what the package's name holds afterwards

    const QByteArray &map = mapPackage();
    const QByteArray uz1234 = uz::encode(map, QStringLiteral("DM-Map.unr"));
    const QByteArray uz5678 = uz::encode(map, QStringLiteral("DM-Map.unr"), uz::Signature::S5678);
    const qsizetype none = uz::MaxPackageSize;
    const QByteArray missing("(missing)");

    QTest::newRow("1234") << "DM-Map.unr.uz" << uz1234 << "" << false << none << Kind::Decompressed << "" << map;
    QTest::newRow("5678") << "DM-Map.unr.uz" << uz5678 << "" << false << none << Kind::Decompressed << "" << map;
    QTest::newRow("name as the Linux compressor stores it")
        << QString::fromUtf8("DM-Größe.unr.uz") << uz::encode("x", QString::fromLatin1(QString::fromUtf8("DM-Größe.unr").toUtf8()))
        << "" << false << none << Kind::Decompressed << "" << QByteArray("x");
    QTest::newRow("name as Gromble stores it")
        << QString::fromUtf8("DM-Größe.unr.uz") << uz::encode("x", uz::storedNameOf(QString::fromUtf8("DM-Größe.unr")))
        << "" << false << none << Kind::Decompressed << "" << QByteArray("x");
    QTest::newRow("other stored name") << "DM-Map.unr.uz" << uz::encode(map, QStringLiteral("DM-Other.unr")) << ""
                                       << false << none << Kind::Decompressed
                                       << "the .uz names its package \"DM-Other.unr\"" << map;
    QTest::newRow("stored name climbs out") << "DM-Map.unr.uz" << uz::encode("p", QStringLiteral("../../System/Evil.u"))
                                            << "" << false << none << Kind::Decompressed << "../../System/Evil.u"
                                            << QByteArray("p");
    QTest::newRow("stored name with a drive letter")
        << "DM-Map.unr.uz" << uz::encode("p", QStringLiteral("C:\\Windows\\Evil.dll")) << "" << false << none
        << Kind::Decompressed << "C:\\Windows\\Evil.dll" << QByteArray("p");
    QTest::newRow("stored name with control characters")
        << "DM-Map.unr.uz" << uz::encode("p", QStringLiteral("Evil\n\x1b[2J.unr")) << "" << false << none
        << Kind::Decompressed << "Evil\\x0a\\x1b[2J.unr" << QByteArray("p");
    QTest::newRow("cut short") << "DM-Map.unr.uz" << uz1234.left(uz1234.size() / 2) << "" << false << none
                               << Kind::Failed << "the .uz is damaged or cut short: Huffman: " << missing;
    QTest::newRow("foreign") << "DM-Map.unr.uz" << QByteArray("\x89PNG\r\n\x1a\n not a package at all") << ""
                             << false << none << Kind::Failed << "not a .uz file: unknown signature" << missing;
    QTest::newRow("empty") << "DM-Map.unr.uz" << QByteArray() << "" << false << none << Kind::Failed
                           << "not a .uz file: 0 bytes" << missing;
    QByteArray badName = uz1234;
    badName[4] = char(0x7f); // the stored name's length garbled
    QTest::newRow("corrupt") << "DM-Map.unr.uz" << badName << "" << false << none << Kind::Failed
                             << "the .uz is damaged or cut short: " << missing;
    QTest::newRow("too large") << "DM-Map.unr.uz" << uz1234 << "" << false << qsizetype(100000) << Kind::Failed
                               << "too large" << missing;
    // Its package is written out as it is decoded: the bytes after the data
    // come to light at the end.
    QTest::newRow("bytes after its data")
        << "DM-Map.unr.uz" << uz5678 + "abc"
        << "" << false << none << Kind::Failed << "the .uz is damaged or cut short: 3 bytes follow the end of the data"
        << missing;
    QTest::newRow("bytes after its data, a different file there, forced")
        << "DM-Map.unr.uz" << uz1234 + "abc"
        << "my own map" << true << none << Kind::Failed << "3 bytes follow the end of the data"
        << QByteArray("my own map");
    QTest::newRow("same file there") << "DM-Map.unr.uz" << uz1234 << QString::fromLatin1(map) << false << none
                                     << Kind::AlreadyThere << "" << map;
    QTest::newRow("different file there") << "DM-Map.unr.uz" << uz1234 << "my own map" << false << none
                                          << Kind::Failed << "a different DM-Map.unr is there already"
                                          << QByteArray("my own map");
    QTest::newRow("different file there, forced") << "DM-Map.unr.uz" << uz1234 << "my own map" << true << none
                                                  << Kind::Decompressed << "" << map;
    QTest::newRow("same size, other bytes")
        << "DM-Map.unr.uz" << uz::encode("abcd", QStringLiteral("DM-Map.unr")) << "abce" << false << none
        << Kind::Failed << "a different" << QByteArray("abce");
    // Over several pieces: the file there agrees for a while.
    const QByteArray &large = largePackage();
    const QByteArray uzLarge = uz::encode(large, QStringLiteral("DM-Map.unr"));
    QByteArray lastByteOff = large;
    lastByteOff[lastByteOff.size() - 1] = char(~lastByteOff.back());
    QTest::newRow("same large file there") << "DM-Map.unr.uz" << uzLarge << QString::fromLatin1(large) << false
                                           << none << Kind::AlreadyThere << "" << large;
    QTest::newRow("its start there") << "DM-Map.unr.uz" << uzLarge << QString::fromLatin1(large.left(1500000))
                                     << false << none << Kind::Failed << "a different" << large.left(1500000);
    QTest::newRow("its start there, forced") << "DM-Map.unr.uz" << uzLarge
                                             << QString::fromLatin1(large.left(1500000)) << true << none
                                             << Kind::Decompressed << "" << large;
    QTest::newRow("more than it there, forced") << "DM-Map.unr.uz" << uzLarge << QString::fromLatin1(large + "tail")
                                                << true << none << Kind::Decompressed << "" << large;
    QTest::newRow("its last byte other there, forced")
        << "DM-Map.unr.uz" << uzLarge << QString::fromLatin1(lastByteOff) << true << none << Kind::Decompressed << ""
        << large;
    QTest::newRow("its last byte other there") << "DM-Map.unr.uz" << uzLarge << QString::fromLatin1(lastByteOff)
                                               << false << none << Kind::Failed << "a different" << lastByteOff;
    QTest::newRow("folder there") << "DM-Map.unr.uz" << uz1234 << "folder" << false << none << Kind::Failed
                                  << "a folder is there" << missing;
    QTest::newRow("folder there, forced") << "DM-Map.unr.uz" << uz1234 << "folder" << true << none << Kind::Failed
                                          << "a folder is there" << missing;
    QTest::newRow("link to nowhere there") << "DM-Map.unr.uz" << uz1234 << "link to nowhere" << false << none
                                           << Kind::Failed << "a link to nowhere (" << missing;
    // The link goes, not what it names: nothing is made there.
    QTest::newRow("link to nowhere there, forced")
        << "DM-Map.unr.uz" << uz1234 << "link to nowhere" << true << none << Kind::Decompressed << "" << map;
    QTest::newRow("name without .uz") << "DM-Map.unr.gz" << uz1234 << "" << false << none << Kind::Failed
                                      << "does not end in .uz" << missing;
}

void TestDecompression::files()
{
    QFETCH(QString, uzName);
    QFETCH(QByteArray, uz);
    QFETCH(QString, existing);
    QFETCH(bool, force);
    QFETCH(qsizetype, maxSize);
    QFETCH(Kind, kind);
    QFETCH(QString, reason);
    QFETCH(QByteArray, after);

    QTemporaryDir work;
    const QString in = work.filePath(QStringLiteral("in"));
    const QString out = work.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(in) && QDir().mkpath(out));
    const QString uzPath = QDir(in).filePath(uzName);
    QVERIFY(testsupport::writeFile(uzPath, uz));
    const QString packageName = decompression::packageNameOf(uzName);
    const QString target = QDir(out).filePath(packageName.isEmpty() ? QStringLiteral("DM-Map.unr") : packageName);
    const bool noFile = existing == QLatin1String("folder") || existing == QLatin1String("link to nowhere");
    if (noFile) {
        if (const QString why = nonregular::make(existing, target); !why.isEmpty())
            QSKIP(qPrintable(why));
    } else if (!existing.isEmpty()) {
        QVERIFY(testsupport::writeFile(target, existing.toLatin1()));
    }
    const QStringList before = entries(out);

    decompression::Options options = intoFolder(out);
    options.force = force;
    options.maxPackageSize = maxSize;
    const decompression::Result result = decompression::decompress(uzPath, options);

    QCOMPARE(result.kind, kind);
    QCOMPARE(result.uzPath, uzPath);
    if (kind == Kind::Failed) {
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        QCOMPARE(entries(out), before);
        if (noFile)
            QVERIFY(nonregular::stillThere(existing, target));
    } else {
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(result.packagePath, QDir::toNativeSeparators(target));
        QCOMPARE(result.packageSize, after.size());
        QCOMPARE(result.uzSize, uz.size());
        QCOMPARE(entries(out), QStringList{packageName});
        QCOMPARE(decompression::nameNote(result).isEmpty(), reason.isEmpty());
        QVERIFY2(decompression::nameNote(result).contains(reason), qPrintable(decompression::nameNote(result)));
        QVERIFY(!decompression::nameNote(result).contains(QLatin1Char('\n')));
    }
    if (existing != QLatin1String("folder"))
        QCOMPARE(contentOf(target), after);
    // Nothing beside the .uz, nothing above the folders.
    QCOMPARE(entries(in), QStringList{uzName});
    QCOMPARE(entries(work.path()), QStringList({"in", "out"}));
}

// What stands where a .uz is named but is no file is refused, never waited on.
void TestDecompression::whatIsNoFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << "" << "cannot read the .uz";
    QTest::newRow("folder") << "folder" << "the .uz is a folder, not a file";
    // Opening a FIFO for reading normally blocks until a writer comes. None comes here, so code
    // that simply opened the path would hang the test instead of failing it.
    QTest::newRow("FIFO") << "FIFO" << "the .uz is a FIFO, not a file";
}

void TestDecompression::whatIsNoFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir work;
    const QString uzPath = work.filePath(QStringLiteral("DM-Map.unr.uz"));
    if (!kind.isEmpty()) {
        // The helper returns an empty text once the thing is made and otherwise the reason it
        // could not be, so a system without FIFOs skips the row. "missing" has an empty kind and
        // creates nothing.
        if (const QString why = nonregular::make(kind, uzPath); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    const QStringList before = entries(work.path());
    // With default options a package goes beside its .uz, so comparing the listing of this one
    // folder is enough to show that nothing was written.
    const decompression::Result result = decompression::decompress(uzPath, {});
    QCOMPARE(result.kind, Kind::Failed);
    QVERIFY2(result.reason.startsWith(reason), qPrintable(result.reason));
    QCOMPARE(entries(work.path()), before);
}

// Beside the .uz, into a folder, into the game's folder for the kind.
void TestDecompression::places_data()
{
    QTest::addColumn<Place>("place");
    QTest::addColumn<QString>("uzName");
    QTest::addColumn<QString>("expected"); // relative to the work folder; empty: refused
    QTest::addColumn<QString>("reason");

    QTest::newRow("beside") << Place::BesideUz << "DM-Map.unr.uz" << "dl/DM-Map.unr" << "";
    QTest::newRow("folder") << Place::Folder << "DM-Map.unr.uz" << "out/DM-Map.unr" << "";
    // places() creates "game/maps" in lower case, so the expected path also checks that the
    // folder's own spelling is used. No Textures folder is created, which is what the last row
    // relies on.
    QTest::newRow("game, map") << Place::GameFolder << "DM-Map.unr.uz" << "game/maps/DM-Map.unr" << "";
    QTest::newRow("game, music") << Place::GameFolder << "Song.UMX.uz" << "game/Music/Song.UMX" << "";
    QTest::newRow("game, another kind") << Place::GameFolder << "Botpack.int.uz" << "" << "not a kind of package";
    QTest::newRow("game, no folder for it") << Place::GameFolder << "Skaarj.utx.uz" << "" << "has no Textures folder";
}

Q_DECLARE_METATYPE(decompression::Target::Place)

void TestDecompression::places()
{
    QFETCH(Place, place);
    QFETCH(QString, uzName);
    QFETCH(QString, expected);
    QFETCH(QString, reason);
    QTemporaryDir work;
    for (const char *folder : {"dl", "out", "game/maps", "game/Music", "game/System"})
        QVERIFY(QDir(work.path()).mkpath(QLatin1String(folder)));
    const QString uzPath = work.filePath(QStringLiteral("dl/") + uzName);
    // Dropping the last three characters, ".uz", gives a stored name that matches: "Song.UMX.uz"
    // holds "Song.UMX".
    QVERIFY(testsupport::writeFile(uzPath, uz::encode("package", uzName.chopped(3))));
    decompression::Options options;
    // The folder and the game directory are both filled in for every row, so the place alone has
    // to decide which one is used.
    options.target = {place, work.filePath(QStringLiteral("out")), work.filePath(QStringLiteral("game"))};
    const decompression::Result result = decompression::decompress(uzPath, options);
    if (expected.isEmpty()) {
        QCOMPARE(result.kind, Kind::Failed);
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        return;
    }
    QCOMPARE(result.kind, Kind::Decompressed);
    // packagePath has the system's separators and filePath gives forward slashes. Without the
    // conversion the comparison would fail on Windows.
    QCOMPARE(QDir::fromNativeSeparators(result.packagePath), work.filePath(expected));
    QCOMPARE(contentOf(work.filePath(expected)), QByteArray("package"));
}

// A folder that takes no new file: the reason, and nothing there.
void TestDecompression::readOnlyFolder()
{
    QTemporaryDir work;
    const QString out = work.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString uzPath = work.filePath(QStringLiteral("DM-Map.unr.uz"));
    QVERIFY(testsupport::writeFile(uzPath, uz::encode(mapPackage(), QStringLiteral("DM-Map.unr"))));
    // Declared after `work` and therefore destroyed before it, so the guard is gone by the time
    // the temporary directory is removed. The .uz lies outside the protected folder and was
    // written beforehand.
    const ReadOnlyFolder readOnly(work.path(), out);
    // If the protection does not take hold, writing would simply succeed and prove nothing, so the
    // test is skipped with the helper's reason.
    if (!readOnly.active())
        QSKIP(qPrintable(readOnly.whyNot()));
    const decompression::Result result = decompression::decompress(uzPath, intoFolder(out));
    QCOMPARE(result.kind, Kind::Failed);
    QVERIFY2(result.reason.startsWith(QStringLiteral("cannot write DM-Map.unr: ")), qPrintable(result.reason));
    QCOMPARE(entries(out), QStringList());
}

// A read-only file there, replaced by force: the new one keeps its mode where
// the system lets a rename replace it (POSIX), or it stays as it was
// (Windows); either way no temporary file is left, read-only as it was made.
void TestDecompression::forcedOverReadOnly()
{
    QTemporaryDir work;
    const QString uzPath = work.filePath(QStringLiteral("DM-Map.unr.uz"));
    QVERIFY(testsupport::writeFile(uzPath, uz::encode(mapPackage(), QStringLiteral("DM-Map.unr"))));
    const QString out = work.filePath(QStringLiteral("out"));
    const QString target = QDir(out).filePath(QStringLiteral("DM-Map.unr"));
    // `out` has not been created at this point; writeFile is relied on to make the folder as well.
    QVERIFY(testsupport::writeFile(target, "mine"));
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    QVERIFY(QFile::setPermissions(target, readOnly));
    decompression::Options options = intoFolder(out);
    options.force = true;
    const decompression::Result result = decompression::decompress(uzPath, options);
    // Checked before the outcome is looked at, because one single entry is right both for a
    // replaced file and for one left alone.
    QCOMPARE(entries(out), QStringList{"DM-Map.unr"});
    if (result.kind == Kind::Decompressed) {
        QVERIFY(contentOf(target) == mapPackage());
        // Qt reports the current user's rights in separate User bits beside those of owner, group
        // and others. They are masked out, since readOnly is given without them.
        QCOMPARE(QFile::permissions(target) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), readOnly);
    } else {
        QCOMPARE(result.kind, Kind::Failed);
        QVERIFY2(result.reason.startsWith(QStringLiteral("cannot put DM-Map.unr in place: ")), qPrintable(result.reason));
        QCOMPARE(contentOf(target), QByteArray("mine"));
    }
#ifndef Q_OS_WIN
    // On POSIX a rename needs write access to the folder, not to the file it replaces, so failure
    // is no acceptable outcome there.
    QCOMPARE(result.kind, Kind::Decompressed);
#endif
    // Windows does not delete a read-only file, so the owner gets write access back before
    // QTemporaryDir clears up.
    QFile::setPermissions(target, readOnly | QFile::WriteOwner);
}

// Nothing where the package goes when it is begun, and something there by
// the time it is put in place: another decompression of the same .uz (the
// same bytes: there already, as good as this one), or another's file,
// which stays unless forced.
void TestDecompression::placedMeanwhile_data()
{
    QTest::addColumn<QString>("appears");  // "file", "folder", "link to nowhere"
    QTest::addColumn<QByteArray>("bytes"); // the file's
    QTest::addColumn<bool>("force");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("reason");

    const QByteArray &large = largePackage();
    QByteArray lastByteOff = large;
    lastByteOff[lastByteOff.size() - 1] = char(~lastByteOff.back());
    QTest::newRow("the same package") << "file" << large << false << Kind::AlreadyThere << "";
    QTest::newRow("its last byte other") << "file" << lastByteOff << false << Kind::Failed
                                         << "a different DM-Map.unr is there already";
    QTest::newRow("its start") << "file" << large.left(1500000) << false << Kind::Failed << "a different DM-Map.unr";
    QTest::newRow("an empty file") << "file" << QByteArray() << false << Kind::Failed << "a different DM-Map.unr";
    QTest::newRow("another file, forced") << "file" << QByteArray("mine") << true << Kind::Decompressed << "";
    QTest::newRow("a folder") << "folder" << QByteArray() << false << Kind::Failed << "a folder is there";
    QTest::newRow("a link to nowhere") << "link to nowhere" << QByteArray() << false << Kind::Failed
                                       << "a link to nowhere (";
}

void TestDecompression::placedMeanwhile()
{
    QFETCH(QString, appears);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, force);
    QFETCH(Kind, kind);
    QFETCH(QString, reason);

    QTemporaryDir work;
    const QString uzPath = work.filePath(QStringLiteral("DM-Map.unr.uz"));
    QVERIFY(testsupport::writeFile(uzPath, uz::encode(largePackage(), QStringLiteral("DM-Map.unr"))));
    const QString out = work.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const QString target = QDir(out).filePath(QStringLiteral("DM-Map.unr"));
    decompression::Options options = intoFolder(out);
    options.force = force;
    bool madeThere = false;
    QString notMade;
    options.temporaryNote = [&](const QString &temporary) {
        if (temporary.isEmpty() || madeThere)
            return;
        madeThere = true;
        if (appears == QLatin1String("file"))
            notMade = testsupport::writeFile(target, bytes) ? QString() : QStringLiteral("no file made");
        else
            notMade = nonregular::make(appears, target);
    };

    const decompression::Result result = decompression::decompress(uzPath, options);
    if (!notMade.isEmpty())
        QSKIP(qPrintable(notMade));
    QVERIFY(madeThere);
    QCOMPARE(result.kind, kind);
    QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    // The temporary file is gone, whatever became of it.
    QCOMPARE(entries(out), QStringList{"DM-Map.unr"});
    if (appears == QLatin1String("file"))
        QVERIFY(contentOf(target) == (kind == Kind::Failed ? bytes : largePackage()));
    else
        QVERIFY(nonregular::stillThere(appears, target));
    if (kind == Kind::AlreadyThere)
        QCOMPARE(result.packageSize, largePackage().size());
}

// A .uz that grows while it is read (still being downloaded) is refused
// as such, or decoded whole before it grew; never half of it written.
void TestDecompression::changingWhileRead()
{
    QTemporaryDir work;
    const QString uzPath = work.filePath(QStringLiteral("DM-Big.unr.uz"));
    const QByteArray package = testsupport::samplePackage(6 << 20, 8);
    QVERIFY(testsupport::writeFile(uzPath, uz::encode(package, QStringLiteral("DM-Big.unr"))));
    const QString out = work.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    std::atomic<bool> done{false};
    std::thread grower([&] {
        QFile file(uzPath);
        if (!file.open(QIODevice::Append))
            return;
        while (!done.load()) {
            file.write("x", 1);
            file.flush();
        }
    });
    bool seen = false;
    for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
        const decompression::Result result = decompression::decompress(uzPath, intoFolder(out));
        if (result.kind == Kind::Decompressed) {
            QVERIFY(contentOf(QDir(out).filePath(QStringLiteral("DM-Big.unr"))) == package);
            QVERIFY(QFile::remove(QDir(out).filePath(QStringLiteral("DM-Big.unr"))));
            continue;
        }
        QCOMPARE(result.kind, Kind::Failed);
        seen = result.reason == QLatin1String("the .uz changed while it was read");
        // Grown before it was opened, not while it was read.
        const bool grownBefore = result.reason.endsWith(QLatin1String("bytes follow the end of the data"));
        QVERIFY2(seen || grownBefore || result.reason.startsWith(QStringLiteral("not a .uz")),
                 qPrintable(result.reason));
        QCOMPARE(entries(out), QStringList());
    }
    done.store(true);
    grower.join();
    QVERIFY(seen);
}

// Files of gigabytes, as a file system that keeps holes makes them at
// once: refused by their first bytes or by the end of their data, with
// the size limit at its default, nothing written and the rest never read.
void TestDecompression::largeFiles_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("reason");

    constexpr qint64 MB = qint64(1) << 20;
    QTest::newRow("2.5 GB of zeros") << QByteArray() << 2560 * MB << "not a .uz file: unknown signature 0";
    const QByteArray uz = uz::encode(mapPackage(), QStringLiteral("DM-Map.unr"));
    QTest::newRow("a .uz, then zeros to 3 GB")
        << uz << 3072 * MB
        << QStringLiteral("the .uz is damaged or cut short: %1 bytes follow the end of the data")
               .arg(3072 * MB - uz.size());
}

void TestDecompression::largeFiles()
{
    QFETCH(QByteArray, head);
    QFETCH(qint64, size);
    QFETCH(QString, reason);

    QTemporaryDir work;
    const QString uzPath = work.filePath(QStringLiteral("DM-Map.unr.uz"));
    QString why;
    if (!testsupport::writeSparseFile(uzPath, head, size, &why))
        QSKIP(qPrintable(why));
    const QString out = work.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    const decompression::Result result = decompression::decompress(uzPath, intoFolder(out));
    QCOMPARE(result.kind, Kind::Failed);
    QCOMPARE(result.reason, reason);
    QCOMPARE(result.uzSize, size);
    QCOMPARE(entries(out), QStringList());
}

// Told to stop, it writes nothing, whatever it had begun.
void TestDecompression::stopped()
{
    QTemporaryDir work;
    const QString uzPath = work.filePath(QStringLiteral("DM-Map.unr.uz"));
    QVERIFY(testsupport::writeFile(uzPath, uz::encode(mapPackage(), QStringLiteral("DM-Map.unr"))));
    std::stop_source stop;
    stop.request_stop();
    const decompression::Result result = decompression::decompress(uzPath, {}, stop.get_token());
    QCOMPARE(result.kind, Kind::Cancelled);
    QCOMPARE(entries(work.path()), QStringList{"DM-Map.unr.uz"});
}

// How much of the package is decoded is told as it goes, compared or
// written: rising, a megabyte apart, the whole package last; never the
// whole of one that fails.
void TestDecompression::progress_data()
{
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<QString>("there"); // "", "same", "different"
    QTest::addColumn<bool>("force");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<Kind>("kind");

    QTest::newRow("under a megabyte") << mapPackage() << "" << false << false << Kind::Decompressed;
    QTest::newRow("several pieces") << largePackage() << "" << false << false << Kind::Decompressed;
    QTest::newRow("several pieces compared") << largePackage() << "same" << false << false << Kind::AlreadyThere;
    QTest::newRow("compared, then written over")
        << largePackage() << "different" << true << false << Kind::Decompressed;
    QTest::newRow("a different file refused") << largePackage() << "different" << false << false << Kind::Failed;
    QTest::newRow("cut short") << largePackage() << "" << false << true << Kind::Failed;
}

void TestDecompression::progress()
{
    QFETCH(QByteArray, package);
    QFETCH(QString, there);
    QFETCH(bool, force);
    QFETCH(bool, cutShort);
    QFETCH(Kind, kind);

    QTemporaryDir work;
    const QString uzPath = work.filePath(QStringLiteral("DM-Map.unr.uz"));
    const QByteArray uz = uz::encode(package, QStringLiteral("DM-Map.unr"));
    QVERIFY(testsupport::writeFile(uzPath, cutShort ? uz.left(uz.size() - 100) : uz));
    if (!there.isEmpty()) {
        QByteArray other = package;
        if (there == QLatin1String("different"))
            other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
        QVERIFY(testsupport::writeFile(work.filePath(QStringLiteral("DM-Map.unr")), other));
    }
    decompression::Options options;
    options.force = force;
    std::vector<qint64> told;
    options.progress = [&](qint64 decoded) { told.push_back(decoded); };
    const decompression::Result result = decompression::decompress(uzPath, options);
    QCOMPARE(result.kind, kind);

    for (size_t k = 1; k < told.size(); ++k)
        QVERIFY2(told[k] > told[k - 1], qPrintable(QStringLiteral("%1 after %2").arg(told[k]).arg(told[k - 1])));
    for (size_t k = 0; k + 1 < told.size(); ++k)
        QVERIFY(told[k] - (k ? told[k - 1] : 0) >= 1 << 20);
    if (cutShort) {
        QVERIFY(told.empty() || told.back() < package.size());
        return;
    }
    QVERIFY(!told.empty());
    QCOMPARE(told.back(), qint64(package.size()));
    if (package.size() > 2 << 20)
        QVERIFY(told.size() >= 2);
}

// A batch tells each file's result in the files' order, then its end.
void TestDecompression::batch()
{
    QTemporaryDir work;
    QStringList files;
    for (const char *name : {"A.unr.uz", "Broken.unr.uz", "C.umx.uz"}) {
        files.append(work.filePath(QLatin1String(name)));
        // The package's content is the .uz file's own name, which lets the test tell the files
        // apart: C.umx must hold "C.umx.uz". The one starting with B is cut to 20 bytes and has to
        // fail.
        const QByteArray uz = uz::encode(name, QLatin1String(name).chopped(3));
        QVERIFY(testsupport::writeFile(files.last(), name[0] == 'B' ? uz.left(20) : uz));
    }
    DecompressionRun run;
    // The spies are attached before the start so that no signal can be missed.
    QSignalSpy finished(&run, &DecompressionRun::finished);
    QSignalSpy each(&run, &DecompressionRun::fileFinished);
    QVERIFY(run.start(files, {}));
    // No event loop has run since the start, so the run has to count as active here even if its
    // thread is already through with these small files. A second start is refused meanwhile.
    QVERIFY(run.isActive());
    QVERIFY(!run.start(files, {}));
    QVERIFY(finished.wait(60000));
    QVERIFY(!run.isActive());
    // The signal's argument tells whether the run was aborted: false here, true in batchAborted.
    QCOMPARE(finished.first().first().toBool(), false);
    QCOMPARE(each.size(), 3);
    QCOMPARE(run.results().size(), size_t(3));
    // The failure in the middle must not end the batch; the third file is still decompressed.
    const Kind kinds[] = {Kind::Decompressed, Kind::Failed, Kind::Decompressed};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(run.results()[size_t(i)].uzPath, files[i]);
        QCOMPARE(run.results()[size_t(i)].kind, kinds[i]);
    }
    QCOMPARE(contentOf(work.filePath(QStringLiteral("C.umx"))), QByteArray("C.umx.uz"));
    // Again: there already.
    QVERIFY(run.start({files[0]}, {}));
    QVERIFY(finished.wait(60000));
    QCOMPARE(run.results().size(), size_t(1));
    QCOMPARE(run.results()[0].kind, Kind::AlreadyThere);
}

// Aborted while a large package is decoded: that one is cancelled within
// moments, the rest never start, and no file or temporary file is left.
void TestDecompression::batchAborted()
{
    QTemporaryDir work;
    const QString big = work.filePath(QStringLiteral("Big.unr.uz"));
    // 24 << 20 is 25165824 bytes, meant to keep the decoder busy well beyond the 50 ms that pass
    // before the abort.
    QVERIFY(testsupport::writeFile(big, uz::encode(testsupport::samplePackage(24 << 20, 7), QStringLiteral("Big.unr"))));
    const QString next = work.filePath(QStringLiteral("Next.unr.uz"));
    QVERIFY(testsupport::writeFile(next, uz::encode("next", QStringLiteral("Next.unr"))));
    DecompressionRun run;
    QSignalSpy finished(&run, &DecompressionRun::finished);
    QVERIFY(run.start({big, next}, {}));
    QTest::qWait(50);
    run.abort();
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toBool(), true);
    // The abort may come before the first file has a result or while it is being decoded, so none
    // or one is right. If there is one, it must be the cancelled file.
    QVERIFY(run.results().size() <= 1);
    if (!run.results().empty())
        QCOMPARE(run.results()[0].kind, Kind::Cancelled);
    QCOMPARE(entries(work.path()), QStringList({"Big.unr.uz", "Next.unr.uz"}));
}

Q_DECLARE_METATYPE(QList<decompression::Result::Kind>)

// Two .uz files of a batch that give one package: one name from two
// folders, or two names that the folder takes for one. The first in the
// batch's order is decompressed (or found there, or refused on its own) and
// the others are refused, forced or not, so that none replaces what the
// batch wrote or is refused for it; the reason names both files.
void TestDecompression::sameTarget_data()
{
    QTest::addColumn<QStringList>("files"); // "path=A|B|C|broken", from the work folder
    QTest::addColumn<Place>("place");       // Folder: work/out
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("existing");   // "path=A" written first
    QTest::addColumn<QString>("folderCase"); // where the row applies: "", "ignored", "told apart"
    QTest::addColumn<QList<Kind>>("kinds");
    QTest::addColumn<QStringList>("reasons"); // a part of each; %work the work folder
    QTest::addColumn<QStringList>("after");   // what the folders hold besides the .uz files

    const QStringList twoFolders{"dl1/DM-A.unr.uz=A", "dl1/DM-B.unr.uz=B", "dl2/DM-A.unr.uz=C"};
    const QString wrote = QStringLiteral("DM-A.unr.uz gives DM-A.unr, which %work/dl1/DM-A.unr.uz of this run wrote");
    for (const bool force : {false, true}) {
        QTest::addRow("one name from two folders%s", force ? ", forced" : "")
            << twoFolders << Place::Folder << force << ""
            << "" << QList<Kind>{Kind::Decompressed, Kind::Decompressed, Kind::Failed} << QStringList{"", "", wrote}
            << QStringList{"out/DM-A.unr=A", "out/DM-B.unr=B"};
    }
    QTest::newRow("the first refused on its own")
        << QStringList{"dl1/DM-A.unr.uz=broken", "dl2/DM-A.unr.uz=C"} << Place::Folder << false << ""
        << "" << QList<Kind>{Kind::Failed, Kind::Failed}
        << QStringList{"damaged", "DM-A.unr.uz gives DM-A.unr, as %work/dl1/DM-A.unr.uz does before it in this run"}
        << QStringList{};
    QTest::newRow("the first there already, forced")
        << QStringList{"dl1/DM-A.unr.uz=A", "dl2/DM-A.unr.uz=C"} << Place::Folder << true << "out/DM-A.unr=A"
        << "" << QList<Kind>{Kind::AlreadyThere, Kind::Failed}
        << QStringList{"", "DM-A.unr.uz gives DM-A.unr, as %work/dl1/DM-A.unr.uz does before it in this run"}
        << QStringList{"out/DM-A.unr=A"};
    QTest::newRow("beside each .uz: two places")
        << QStringList{"dl1/DM-A.unr.uz=A", "dl2/DM-A.unr.uz=C"} << Place::BesideUz << false << ""
        << "" << QList<Kind>{Kind::Decompressed, Kind::Decompressed} << QStringList{"", ""}
        << QStringList{"dl1/DM-A.unr=A", "dl2/DM-A.unr=C"};
    const QStringList twins{"dl1/DM-A.unr.uz=A", "dl2/dm-a.unr.uz=C"};
    QTest::newRow("case twins, a folder that ignores case, forced")
        << twins << Place::Folder << true << ""
        << "ignored" << QList<Kind>{Kind::Decompressed, Kind::Failed}
        << QStringList{"",
                       "dm-a.unr.uz gives dm-a.unr, which this folder takes for the DM-A.unr that "
                       "%work/dl1/DM-A.unr.uz of this run wrote"}
        << QStringList{"out/DM-A.unr=A"};
    QTest::newRow("case twins, a folder that tells case apart, forced")
        << twins << Place::Folder << true << ""
        << "told apart" << QList<Kind>{Kind::Decompressed, Kind::Decompressed} << QStringList{"", ""}
        << QStringList{"out/DM-A.unr=A", "out/dm-a.unr=C"};
}

void TestDecompression::sameTarget()
{
    QFETCH(QStringList, files);
    QFETCH(Place, place);
    QFETCH(bool, force);
    QFETCH(QString, existing);
    QFETCH(QString, folderCase);
    QFETCH(QList<Kind>, kinds);
    QFETCH(QStringList, reasons);
    QFETCH(QStringList, after);

    QTemporaryDir work;
    const QString out = work.filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    if (!folderCase.isEmpty() && platform::folderIgnoresCase(out) != (folderCase == QLatin1String("ignored")))
        QSKIP(qPrintable(QStringLiteral("for a folder whose case is %1").arg(folderCase)));
    const QHash<QString, QByteArray> packages{{"A", mapPackage()},
                                              {"B", "package B"},
                                              {"C", "package C"},
                                              {"broken", "package C"}};
    QStringList uzPaths;
    QStringList expected;
    for (const QString &file : files) {
        const QString path = file.section('=', 0, 0);
        const QString name = QFileInfo(path).fileName().chopped(3);
        QByteArray uz = uz::encode(packages[file.section('=', 1)], name);
        if (file.endsWith(QLatin1String("=broken")))
            uz.chop(uz.size() / 2);
        QVERIFY(testsupport::writeFile(work.filePath(path), uz));
        uzPaths << QDir::toNativeSeparators(work.filePath(path));
        expected << path;
    }
    if (!existing.isEmpty())
        QVERIFY(testsupport::writeFile(work.filePath(existing.section('=', 0, 0)), packages[existing.section('=', 1)]));

    DecompressionRun run;
    QSignalSpy finished(&run, &DecompressionRun::finished);
    decompression::Options options = intoFolder(out);
    options.target.place = place;
    options.force = force;
    QVERIFY(run.start(uzPaths, options));
    QVERIFY(finished.wait(60000));
    QCOMPARE(run.results().size(), size_t(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i) {
        const decompression::Result &result = run.results()[size_t(i)];
        QCOMPARE(result.uzPath, uzPaths[i]);
        QCOMPARE(result.kind, kinds[i]);
        const QString reason = QDir::toNativeSeparators(QString(reasons[i]).replace("%work", work.path()));
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
    }
    decompression::Summary summary;
    for (const decompression::Result &result : run.results())
        summary.add(result);
    QCOMPARE(summary.decompressed, int(kinds.count(Kind::Decompressed)));

    for (const QString &file : after) {
        const QString path = file.section('=', 0, 0);
        QVERIFY2(contentOf(work.filePath(path)) == packages[file.section('=', 1)], qPrintable(path));
        expected << path;
    }
    expected.sort();
    QCOMPARE(testsupport::filesUnder(work.path()), expected);
}

// The window's one message: the counts, then each refusal and note.
void TestDecompression::report()
{
    decompression::Result written;
    written.kind = Kind::Decompressed;
    written.uzPath = QStringLiteral("/dl/DM-A.unr.uz");
    written.packageSize = 10;
    decompression::Result renamed = written;
    renamed.uzPath = QStringLiteral("/dl/DM-B.unr.uz");
    renamed.storedName = QStringLiteral("DM-Other.unr");
    decompression::Result there = written;
    there.kind = Kind::AlreadyThere;
    // The kind is left unset, and the expected text counts this entry as refused: a Result nobody
    // filled in does not pass for a success.
    decompression::Result refused;
    refused.uzPath = QStringLiteral("/dl/Bad\n.unr.uz");
    refused.reason = QStringLiteral("the .uz is damaged or cut short: Huffman: the data ends before its 9 symbols");
    // `written` and `renamed` make up the two packages written, but only the second has a stored
    // name that differs and gets a line. Lines keep the order of the results, show the file name
    // without its folder and escape the line feed.
    QCOMPARE(decompression::reportText({written, renamed, there, refused}),
             QStringLiteral("2 packages written, 1 already there, 1 refused.\n\n"
                            "DM-B.unr.uz: the .uz names its package \"DM-Other.unr\"\n"
                            "Bad\\x0a.unr.uz: the .uz is damaged or cut short: Huffman: the data ends before its 9 symbols"));
    // With no refusal and no note, the text ends after the counts, without the blank line.
    QCOMPARE(decompression::reportText({there}), QStringLiteral("0 packages written, 1 already there, 0 refused."));
}

// Runs on a QCoreApplication, so no display is needed, yet there is an event loop for the signals
// DecompressionRun delivers.
QTEST_GUILESS_MAIN(TestDecompression)
#include "tst_decompression.moc"
