// Temporary files that runs which were stopped (killed, out of memory, the
// machine gone down) left beside what they wrote: a later run removes them
// once nobody can own them, and nothing else.
#include "files/temporaryfile.h"
#include "platform/fileclaim.h"
#include "support/filesupport.h"
#include "support/nonregular.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// The shape the rows of removed_data() vary one part at a time: a leading dot, "gromble-", sixteen
// lowercase hexadecimal digits, ".tmp" and nothing after it.
const QString Leftover = QStringLiteral(".gromble-0123456789abcdef.tmp");

// Everything in `dir`, hidden files too.
QStringList entries(const QString &dir)
{
    // On Unix, QDir::System is what lists FIFOs. Without it the FIFO row would compare two lists
    // that both lack the entry it is about.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// `file` must be open, as QFile can't set the time of a closed one. The cast widens before
// multiplying: 11 minutes become -660 seconds.
bool writtenAgo(QFile &file, int minutes)
{
    return file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60 * qint64(minutes)),
                            QFileDevice::FileModificationTime);
}

// A file of `bytes` at `path`, last written `minutes` ago.
bool makeFile(const QString &path, int minutes, const QByteArray &bytes = QByteArray(5000, 'u'))
{
    if (!testsupport::writeFile(path, bytes))
        return false;
    // The age is set last because writing the bytes sets the time to now. ReadWrite opens without
    // truncating, so the bytes stay.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && writtenAgo(file, minutes);
}

} // namespace

// Each row of removed() puts one entry in a new folder beside an ordinary .uz, lists the folder,
// calls files::removeLeftovers() and lists it again, so both a missed leftover and a wrong
// deletion show. oncePerFolder() instead keeps one LeftoverSweep across several calls, since what
// it tests is the memory between them.
class TestLeftovers : public QObject
{
    Q_OBJECT

private slots:
    void removed_data();
    void removed();
    void oncePerFolder();
};

void TestLeftovers::removed_data()
{
    QTest::addColumn<QString>("what"); // "file", "read-only", "claimed", "live" (a TemporaryFile), "folder",
                                       // "link" (to an old file elsewhere), "FIFO"
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minutes"); // since it was written
    QTest::addColumn<bool>("removed");

    QTest::newRow("an old one nobody claims") << "file" << Leftover << 60 << true;
    // This row and the next bracket the age limit: 11 minutes is old enough, 9 is not.
    QTest::newRow("one unwritten for a little longer than a leftover's age") << "file" << Leftover << 11 << true;
    QTest::newRow("one written a little less long ago") << "file" << Leftover << 9 << false;
    QTest::newRow("a fresh one: its writer may not have claimed it yet") << "file" << Leftover << 0 << false;
    QTest::newRow("an old read-only one") << "read-only" << Leftover << 60 << true;
    QTest::newRow("an old one claimed") << "claimed" << Leftover << 60 << false;
    // The name is empty because TemporaryFile picks its own.
    QTest::newRow("a live temporary file, not written for long") << "live" << QString() << 60 << false;
    QTest::newRow("hexadecimal in capitals: not ours")
        << "file" << QStringLiteral(".gromble-0123456789ABCDEF.tmp") << 60 << false;
    QTest::newRow("fifteen digits") << "file" << QStringLiteral(".gromble-0123456789abcde.tmp") << 60 << false;
    QTest::newRow("seventeen digits") << "file" << QStringLiteral(".gromble-0123456789abcdef0.tmp") << 60 << false;
    QTest::newRow("no leading dot") << "file" << QStringLiteral("gromble-0123456789abcdef.tmp") << 60 << false;
    QTest::newRow("more after it") << "file" << QStringLiteral(".gromble-0123456789abcdef.tmp.uz") << 60 << false;
    QTest::newRow("another program's") << "file" << QStringLiteral(".DM-Deck16.unr.tmp") << 60 << false;
    QTest::newRow("a folder of that name") << "folder" << Leftover << 60 << false;
#ifndef Q_OS_WIN
    QTest::newRow("a link of that name to an old file") << "link" << Leftover << 60 << false;
    QTest::newRow("a FIFO of that name") << "FIFO" << Leftover << 60 << false;
#endif
}

void TestLeftovers::removed()
{
    QFETCH(QString, what);
    QFETCH(QString, name);
    QFETCH(int, minutes);
    QFETCH(bool, removed);

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString beside = dir.filePath(QStringLiteral("DM-Deck16.unr.uz"));
    // Stays in every row, and is the file the live row replaces at the end.
    QVERIFY(testsupport::writeFile(beside, "a .uz"));
    const QString path = dir.filePath(name);
    const QString target = elsewhere.filePath(QStringLiteral("target"));
    // Both are declared out here so that they last through removeLeftovers(). Inside their
    // branches they would be destroyed before it ran. Coming after the folders, they are also
    // destroyed before these are deleted.
    std::unique_ptr<TemporaryFile> live;
    std::optional<platform::FileClaim> claim;
    if (what == QLatin1String("live")) {
        live = std::make_unique<TemporaryFile>(beside);
        QVERIFY2(live->isOpen(), qPrintable(live->error()));
        QVERIFY(live->write(QByteArray(5000, 'u')));
        // Set after the write, which would make the file fresh again.
        QVERIFY(writtenAgo(live->file(), minutes));
        // Shows that the name fits the pattern, so the file can't be surviving merely because of
        // its name.
        QVERIFY(files::isTemporaryName(QFileInfo(live->path()).fileName()));
    } else if (what == QLatin1String("link")) {
        QVERIFY(makeFile(target, minutes));
        QVERIFY(QFile::link(target, path));
    } else if (what == QLatin1String("folder") || what == QLatin1String("FIFO")) {
        if (const QString why = nonregular::make(what, path); !why.isEmpty())
            QSKIP(qPrintable(why));
    } else {
        QVERIFY(makeFile(path, minutes));
        // Only now, as makeFile() has to open the file for writing.
        if (what == QLatin1String("read-only"))
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        if (what == QLatin1String("claimed")) {
            claim.emplace(path);
            // Without a held claim this would be just another old file, which is to be removed.
            QVERIFY(claim->held());
        }
    }
    const QStringList before = entries(dir.path());

    QCOMPARE(files::removeLeftovers(dir.path()), removed ? 1 : 0);
    QStringList expected = before;
    if (removed)
        expected.removeAll(name);
    QCOMPARE(entries(dir.path()), expected);
    // The target lies in the other folder, which the lists don't cover.
    if (what == QLatin1String("link"))
        QVERIFY(QFileInfo(target).isFile());
    if (live) {
        // Its writer goes on as if nothing had happened.
        QString why;
        QVERIFY2(live->replaceTarget(&why), qPrintable(why));
        // The 5000 bytes written above have taken the place of the short text put there first.
        QCOMPARE(QFileInfo(beside).size(), 5000);
    }
}

// A run looks in each folder once, at the first of its files there,
// whatever the path it comes by.
void TestLeftovers::oncePerFolder()
{
    QTemporaryDir dir;
    QTemporaryDir other;
    files::LeftoverSweep sweep;
    QVERIFY(makeFile(dir.filePath(Leftover), 60));
    QVERIFY(makeFile(dir.filePath(QStringLiteral(".gromble-00000000000000ff.tmp")), 60));
    QCOMPARE(sweep.sweep(dir.path()), 2);
    // Puts back one of the two just removed. The next two calls return 0 although it is old and
    // unclaimed, because this sweep has already seen the folder, "/./" or not.
    QVERIFY(makeFile(dir.filePath(Leftover), 60));
    QCOMPARE(sweep.sweep(dir.path()), 0);
    QCOMPARE(sweep.sweep(dir.path() + QStringLiteral("/./")), 0);
    QVERIFY(makeFile(other.filePath(Leftover), 60));
    QCOMPARE(sweep.sweep(other.path()), 1);
    // A run of its own looks again.
    QCOMPARE(files::LeftoverSweep().sweep(dir.path()), 1);
}

QTEST_GUILESS_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
