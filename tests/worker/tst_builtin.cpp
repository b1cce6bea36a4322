// Gromble's own compressor: on its own (builtin::compress()), and as the
// workers of a run (BuiltinCompressorFactory) with cancels, skipping, the
// redirect folder and a program that leaves at once. No game is used.
#include "codec/samplepackage.h"
#include "compress/builtincompressor.h"
#include "compress/compressionrun.h"
#include "compress/compressthread.h"
#include "compress/queuemodel.h"
#include "files/uzfile.h"
#include "platform/filename.h"
#include "support/filesupport.h"
#include "support/nonregular.h"
#include "support/readonlyfolder.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <vector>

using Kind = CompressionOutcome::Kind;
using uz::Signature;

// Puts the compressor to work on real files in temporary folders and judges it by what is on disk
// afterwards. The first three tests call builtin::compress() directly and steer it through a stop
// flag and a callback that receives the temporary file's name, which lets a test step in halfway.
// The others go through OwnRun, which queues packages, starts a CompressionRun and collects its
// signals while waitUntil() turns the event loop. Outcomes, decoded packages and complete folder
// listings are then compared, so a leftover file fails a test just as a wrong result does.
Q_DECLARE_METATYPE(uz::Signature)
Q_DECLARE_METATYPE(CompressionOutcome::Kind)

namespace {

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything in `dir`, hidden files too: a temporary file left behind shows.
QStringList entries(const QString &dir)
{
    // On Unix, QDir::System is what makes FIFOs show up, which refuses() puts in place of files.
    // Sorting makes two listings comparable.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// Returns false once the condition has stayed unmet for longer than ms, two minutes by default.
// The wait has to be qWait() and not a plain sleep, because it handles events; signals queued from
// worker threads would otherwise never arrive.
bool waitUntil(const std::function<bool()> &condition, int ms = 120000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(2);
    }
    return true;
}

// Tests compare the file on disk with a fresh call of this, so encode() must give the same bytes
// for the same input.
QByteArray oldUz()
{
    return uz::encode("an older package", QStringLiteral("old"));
}

// A run over packages in a folder of its own, with Gromble's own workers.
struct OwnRun
{
    // Declared first and so destroyed last: the folder is still there while the run and its
    // workers are torn down.
    QTemporaryDir dir;
    QueueModel queue;
    BuiltinCompressorFactory factory;
    int limit = 3;
    // Takes the queue and the factory, so both must be declared above it. The lambda reads limit
    // when it is called, so a test can still lower it after construction, as cancelSlot() does.
    CompressionRun run{queue, factory, [this] { return limit; }};
    QList<QPair<QString, CompressionOutcome>> finished;
    bool ended = false;
    bool aborted = false;

    OwnRun()
    {
        // With run as the context object the handlers are called in its thread, which is the
        // test's, so finished and ended need no lock.
        QObject::connect(&run, &CompressionRun::fileFinished, &run,
                         [this](const QString &file, const CompressionOutcome &o) { finished.append({file, o}); });
        QObject::connect(&run, &CompressionRun::runEnded, &run, [this](bool a) {
            ended = true;
            aborted = a;
        });
    }
    // Returns the path that was queued, which is also the key outcomeOf() looks for.
    QString add(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(dir.path()).filePath(name);
        // The write stands before the && so that it happens even after an earlier one failed; one
        // failure keeps written false for good.
        written = testsupport::writeFile(path, bytes) && written;
        queue.add(path, bytes.size());
        return path;
    }
    bool written = true; // every package added was written
    bool start(const CompressionOptions &options = {})
    {
        // Cleared before the run starts. Otherwise waitForEnd() would return at once in a second
        // run, on the end of the first, and outcomeOf() would find the old outcomes.
        ended = false;
        finished.clear();
        run.setOptions(options);
        return run.start(QString()) == CompressionRun::StartResult::Started;
    }
    bool waitForEnd() { return waitUntil([this] { return ended; }); }
    CompressionOutcome outcomeOf(const QString &file) const
    {
        for (const auto &[f, o] : finished)
            if (f == file)
                return o;
        // A file that hasn't finished gives a default outcome, not an error.
        return {};
    }
};

} // namespace

class TestBuiltin : public QObject
{
    Q_OBJECT

private slots:
    void compresses_data();
    void compresses();
    void refuses_data();
    void refuses();
    void meanwhile_data();
    void meanwhile();
    void run();
    void cancelSlot();
    void abandoned();
};

// A .uz of the package beside it, proven, an older one replaced, nothing
// else left in the folder.
void TestBuiltin::compresses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("package");
    QTest::addColumn<Signature>("signature");
    QTest::addColumn<bool>("older");
    QTest::addColumn<QFileDevice::Permissions>("olderPermissions");
    // The older .uz is a symbolic link to a file of those permissions elsewhere.
    QTest::addColumn<bool>("olderLink");

    const QFileDevice::Permissions writable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    const QFileDevice::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const QByteArray map = testsupport::samplePackage(700 * 1024, 3);
    QTest::newRow("a map, 1234") << "DM-Deck16.unr" << map << Signature::S1234 << false << writable << false;
    QTest::newRow("a map, 5678, an older .uz there")
        << "DM-Deck16.unr" << map << Signature::S5678 << true << writable << false;
    // Read-only for the user as well (on Windows the read-only attribute).
    QTest::newRow("a map, an older read-only .uz there")
        << "DM-Deck16.unr" << map << Signature::S1234 << true << readOnly << false;
    QTest::newRow("one byte") << "One.u" << QByteArray("A") << Signature::S1234 << false << writable << false;
    QTest::newRow("blanks and other letters")
        << QString::fromUtf8("DM-Mäp é 2.unr") << map.left(5000) << Signature::S1234 << true << writable << false;
#ifndef Q_OS_WIN
    // The link is replaced, not its file: nothing of an executable there
    // goes on with the .uz.
    const QFileDevice::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                                | QFile::ExeOther;
    QTest::newRow("an older .uz that is a link to an executable file")
        << "DM-Deck16.unr" << map.left(5000) << Signature::S1234 << true << executable << true;
#endif
}

void TestBuiltin::compresses()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, package);
    QFETCH(Signature, signature);
    QFETCH(bool, older);
    QFETCH(QFileDevice::Permissions, olderPermissions);
    QFETCH(bool, olderLink);

    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    const QString path = dir.filePath(name);
    const QString uzPath = path + QStringLiteral(".uz");
    const QString linked = elsewhere.filePath(QStringLiteral("Linked.uz"));
    QVERIFY(testsupport::writeFile(path, package));
    if (older) {
        const QString older = olderLink ? linked : uzPath;
        QVERIFY(testsupport::writeFile(older, oldUz()));
        QVERIFY(QFile::setPermissions(older, olderPermissions));
        if (olderLink)
            QVERIFY(QFile::link(linked, uzPath));
    }
#ifndef Q_OS_WIN
    // What the .uz keeps: an older one's own bits, else those of a new file.
    QFileDevice::Permissions before = QFile::permissions(uzPath);
    if (olderLink) {
        QFile probe(elsewhere.filePath(QStringLiteral("new")));
        QVERIFY(probe.open(QIODevice::WriteOnly | QIODevice::NewOnly));
        before = probe.permissions();
    }
#endif
    QStringList temporaries;
    std::vector<qint64> told;
    const CompressionOutcome o = builtin::compress(
        path, signature, {},
        [&](const QString &t) {
            if (!t.isEmpty())
                temporaries << t;
        },
        [&](qint64 done) { told.push_back(done); });
    QVERIFY2(o.kind == Kind::Compressed, qPrintable(o.note));
    // How far it was: rising, through the encode and the proof, to the whole package.
    QVERIFY(std::is_sorted(told.begin(), told.end()));
    QVERIFY(told.size() >= 2);
    QCOMPARE(told.back(), qint64(package.size()));
    QVERIFY(o.note.isEmpty());
    QCOMPARE(o.packageSize, package.size());
    QCOMPARE(o.uzSize, QFileInfo(uzPath).size());
    const uz::Content content = uzfile::decodeFile(uzPath);
    QVERIFY2(content.ok(), qPrintable(content.failure.message));
    QVERIFY(content.package == package);
    QCOMPARE(content.signature, signature);
    QCOMPARE(content.storedName, uz::storedNameOf(name));
    QCOMPARE(entries(dir.path()), QStringList({name, name + QStringLiteral(".uz")}));
    // The new file was written beside the .uz, and went in its place.
    QCOMPARE(temporaries.size(), 1);
    QCOMPARE(QFileInfo(temporaries[0]).absolutePath(), QFileInfo(uzPath).absolutePath());
    if (older) {
#ifndef Q_OS_WIN
        QCOMPARE(QFile::permissions(uzPath), before);
#endif
    }
    if (olderLink) {
        QVERIFY(!QFileInfo(uzPath).isSymLink());
        QCOMPARE(contentOf(linked), oldUz());
        QCOMPARE(QFile::permissions(linked), olderPermissions | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    }
}

// Whatever keeps a .uz from being made: the reason, nothing left behind,
// an older .uz as it was.
void TestBuiltin::refuses_data()
{
    // Also tells refuses() what to set up: after "package " or "uz " comes the kind of thing to
    // make, so "uz FIFO" makes a FIFO at the .uz's path.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("note"); // the start of it

    QTest::newRow("no package") << "missing" << "cannot read the package: ";
    QTest::newRow("an empty package") << "empty" << "empty file";
    QTest::newRow("a package over the format's size") << "too large"
                                                      << "the package is larger than a .uz can hold (1073741824 bytes";
    QTest::newRow("a folder where the package should be") << "package folder" << "the package is a folder, not a file";
    QTest::newRow("a FIFO where the package should be") << "package FIFO" << "the package is a FIFO, not a file";
    QTest::newRow("a folder in the .uz's place") << "uz folder" << "DM-X.unr.uz is a folder, not a file";
    QTest::newRow("a FIFO in the .uz's place") << "uz FIFO" << "DM-X.unr.uz is a FIFO, not a file";
    // The package can be read here; it is the new file beside the .uz that can't be created.
    QTest::newRow("a folder that takes no new file") << "read-only" << "cannot write the .uz: ";
    QTest::newRow("a package it may not read") << "unreadable" << "cannot read the package: ";
#ifndef Q_OS_WIN
    QTest::newRow("a name that is no text here") << "undecoded name"
                                                 << "the name is not valid text in this system's encoding";
#endif
    QTest::newRow("stopped before it began") << "stopped" << "cancelled";
}

void TestBuiltin::refuses()
{
    QFETCH(QString, kind);
    QFETCH(QString, note);

    QTemporaryDir tree;
    const QString dir = tree.filePath(QStringLiteral("maps"));
    QVERIFY(QDir().mkpath(dir));
    // Bytes that are no UTF-8 make a name Qt can't hand back to the system.
    const QString path = kind == QLatin1String("undecoded name")
        ? QDir(dir).filePath(platform::decodeFileName("DM-\xff.unr"))
        : QDir(dir).filePath(QStringLiteral("DM-X.unr"));
    const QString uzPath = path + QStringLiteral(".uz");
    const bool olderUz = !kind.startsWith(QLatin1String("uz ")) && kind != QLatin1String("undecoded name");
    if (kind == QLatin1String("empty")) {
        QVERIFY(testsupport::writeFile(path, {}));
    } else if (kind == QLatin1String("too large")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        if (!f.resize(uz::MaxPackageSize + 1))
            QSKIP("no file of a gigabyte can be made here");
    } else if (kind.startsWith(QLatin1String("package "))) {
        if (const QString why = nonregular::make(kind.mid(8), path); !why.isEmpty())
            QSKIP(qPrintable(why));
    } else if (kind != QLatin1String("missing") && kind != QLatin1String("undecoded name")) {
        QVERIFY(testsupport::writeFile(path, testsupport::samplePackage(100000, 5)));
    }
    if (olderUz) {
        QVERIFY(testsupport::writeFile(uzPath, oldUz()));
    } else if (kind.startsWith(QLatin1String("uz "))) {
        if (const QString why = nonregular::make(kind.mid(3), uzPath); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    const QStringList before = entries(dir);
    std::stop_source stop;
    if (kind == QLatin1String("stopped"))
        stop.request_stop();
    CompressionOutcome o;
    {
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (kind == QLatin1String("read-only") || kind == QLatin1String("unreadable")) {
            // Without root's power over permissions, as a user has none.
            readOnly = std::make_unique<ReadOnlyFolder>(tree.path(), dir);
            if (!readOnly->active())
                QSKIP(qPrintable(readOnly->whyNot()));
            if (kind == QLatin1String("unreadable")) {
                QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
                if (QFile probe(path); probe.open(QIODevice::ReadOnly))
                    QSKIP("a file without read permission can still be read here");
            }
        }
        o = builtin::compress(path, Signature::S1234, stop.get_token());
    }
    QCOMPARE(o.kind, kind == QLatin1String("stopped") ? Kind::Cancelled : Kind::Failed);
    QVERIFY2(o.note.startsWith(note), qPrintable(o.note));
    QCOMPARE(entries(dir), before);
    if (olderUz)
        QCOMPARE(contentOf(uzPath), oldUz());
}

// What happens after the package was read, seen from the moment the new
// file appears beside the .uz: the package changes or goes, or a cancel
// comes. Nothing is left behind and an older .uz stays as it was.
void TestBuiltin::meanwhile_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<QString>("note");

    QTest::newRow("the package grows") << "grow" << Kind::Failed << "the package changed while it was compressed";
    QTest::newRow("the package is written over")
        << "rewrite" << Kind::Failed << "the package changed while it was compressed";
    QTest::newRow("the package goes") << "remove" << Kind::Failed << "the package went away while it was compressed";
    QTest::newRow("a cancel") << "cancel" << Kind::Cancelled << "cancelled";
}

void TestBuiltin::meanwhile()
{
    QFETCH(QString, event);
    QFETCH(Kind, kind);
    QFETCH(QString, note);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DM-X.unr"));
    const QString uzPath = path + QStringLiteral(".uz");
    const QByteArray package = testsupport::samplePackage(300000, 6);
    QVERIFY(testsupport::writeFile(path, package));
    QVERIFY(testsupport::writeFile(uzPath, oldUz()));
    std::stop_source stop;
    bool happened = false;
    const CompressionOutcome o = builtin::compress(path, Signature::S1234, stop.get_token(), [&](const QString &t) {
        if (t.isEmpty() || happened)
            return;
        happened = true;
        if (event == QLatin1String("grow")) {
            QFile f(path);
            if (f.open(QIODevice::Append))
                f.write("more");
        } else if (event == QLatin1String("rewrite")) {
            QByteArray other = package;
            other[1000] = char(other[1000] ^ 1);
            QFile f(path);
            if (f.open(QIODevice::ReadWrite))
                f.write(other);
        } else if (event == QLatin1String("remove")) {
            QFile::remove(path);
        } else {
            stop.request_stop();
        }
    });
    QVERIFY(happened);
    QCOMPARE(o.kind, kind);
    QCOMPARE(o.note, note);
    QCOMPARE(contentOf(uzPath), oldUz());
    QStringList left = entries(dir.path());
    left.removeAll(QStringLiteral("DM-X.unr"));
    QCOMPARE(left, QStringList{QStringLiteral("DM-X.unr.uz")});
}

// A run of Gromble's own workers needs no game: every file compressed and
// proven, copied to the redirect folder, the totals naming the compressor;
// the same run again finds every .uz up to date; an empty package fails.
void TestBuiltin::run()
{
    OwnRun r;
    QStringList files;
    for (int i = 0; i < 7; ++i)
        files << r.add(QStringLiteral("DM-Own%1.unr").arg(i), testsupport::samplePackage(60000 + 9000 * i, quint32(i)));
    const QString empty = r.add(QStringLiteral("DM-Empty.unr"), {});
    QVERIFY(r.written);
    QTemporaryDir redirect;
    CompressionOptions options;
    options.redirectDir = redirect.path();
    options.skipUpToDate = true;
    options.signature = uz::Signature::S5678;
    QVERIFY(r.start(options));
    QVERIFY(r.waitForEnd());
    QVERIFY(!r.aborted);
    for (const QString &file : files) {
        const CompressionOutcome o = r.outcomeOf(file);
        QVERIFY2(o.kind == Kind::Compressed && !o.notCopied, qPrintable(file + ": " + o.note));
        const uz::Content content = uzfile::decodeFile(file + QStringLiteral(".uz"));
        QVERIFY(content.ok() && content.package == contentOf(file));
        QCOMPARE(content.signature, Signature::S5678);
        QCOMPARE(contentOf(redirect.filePath(QFileInfo(file).fileName() + QStringLiteral(".uz"))),
                 contentOf(file + QStringLiteral(".uz")));
    }
    QCOMPARE(r.outcomeOf(empty).kind, Kind::Failed);
    QCOMPARE(r.outcomeOf(empty).note, QStringLiteral("empty file"));
    QCOMPARE(r.run.summary().compressed, 7);
    QCOMPARE(r.run.summary().failed, 1);
    QVERIFY2(runlogic::summaryText(r.run.summary()).startsWith(QStringLiteral("7 compressed by Gromble's own compressor, 1 failed, ")),
             qPrintable(runlogic::summaryText(r.run.summary())));

    QVERIFY(r.start(options));
    QVERIFY(r.waitForEnd());
    for (const QString &file : files)
        QCOMPARE(r.outcomeOf(file).kind, Kind::UpToDate);
}

// A slot's cancel stops a large package's encode at once: the row is
// cancelled, nothing is left, the older .uz stays; the next row goes on.
void TestBuiltin::cancelSlot()
{
    OwnRun r;
    // With one slot the second package has to wait behind the large one, so its success shows that
    // the slot was freed by the cancel.
    r.limit = 1;
    // 40 MiB of random bytes, so that the encode is still under way when the cancel comes.
    const QString large = r.add(QStringLiteral("DM-Large.unr"), testsupport::randomBytes(40 << 20, 7));
    QVERIFY(testsupport::writeFile(large + QStringLiteral(".uz"), oldUz()));
    const QString next = r.add(QStringLiteral("DM-Next.unr"), testsupport::samplePackage(20000, 1));
    QVERIFY(r.written);
    QVERIFY(r.start());
    // The slot is asked first, so its worker is used only while there is one at work. A cancel
    // before the compressor runs would test something else.
    QVERIFY(waitUntil([&] { return r.run.isSlotBusy(0) && r.run.slotWorker(0)->compressorRunning(); }));
    r.run.cancelSlot(0);
    QVERIFY(r.waitForEnd());
    QCOMPARE(r.outcomeOf(large).kind, Kind::Cancelled);
    QCOMPARE(r.outcomeOf(next).kind, Kind::Compressed);
    QCOMPARE(contentOf(large + QStringLiteral(".uz")), oldUz());
    // Both .uz files belong here: the older one beside the cancelled package and the new one of
    // the next.
    QCOMPARE(entries(r.dir.path()), QStringList({"DM-Large.unr", "DM-Large.unr.uz", "DM-Next.unr", "DM-Next.unr.uz"}));
}

// A program that has to leave at once (a second Ctrl+C, the window closed)
// stops Gromble's own compressors and removes the files they began.
void TestBuiltin::abandoned()
{
    OwnRun r;
    QStringList files;
    for (int i = 0; i < 3; ++i)
        files << r.add(QStringLiteral("DM-Big%1.unr").arg(i), testsupport::randomBytes(24 << 20, quint32(i)));
    QVERIFY(r.written);
    QVERIFY(r.start());
    QVERIFY(waitUntil([&] {
        for (int k = 0; k < 3; ++k)
            if (!r.run.isSlotBusy(k) || !r.run.slotWorker(k)->compressorRunning())
                return false;
        return true;
    }));
    r.factory.abandonAll();
    QCOMPARE(entries(r.dir.path()), QStringList({"DM-Big0.unr", "DM-Big1.unr", "DM-Big2.unr"}));
    // They end as cancelled, and the run with them.
    QVERIFY(r.waitForEnd());
    for (const QString &file : files)
        QCOMPARE(r.outcomeOf(file).kind, Kind::Cancelled);
    QCOMPARE(entries(r.dir.path()), QStringList({"DM-Big0.unr", "DM-Big1.unr", "DM-Big2.unr"}));
}

// Creates a QCoreApplication without any GUI, which is enough for the event loop that the queued
// signals and qWait() need.
QTEST_GUILESS_MAIN(TestBuiltin)
#include "tst_builtin.moc"
