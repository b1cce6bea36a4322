// What a compression comes to once its compressor has ended: the .uz beside
// the package is judged by decoding it, whatever the exit code says.
#include "compress/verification.h"
#include "files/uzfile.h"
#include "platform/fileaccess.h"
#include "support/filesupport.h"
#include "support/readonlyfolder.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

// Four table-driven tests, each working on real files in a temporary folder of its own. A _data
// slot fills the rows and the slot of the same name runs once for each. judge() covers the verdict
// after a compressor has ended, upToDate() and upToDateForm() the decision to skip one, and
// redirectCopy() the copy made afterwards. Each of them also checks what is left on disk, since a
// right verdict with the wrong file deleted would still be a failure.
class TestVerification : public QObject
{
    Q_OBJECT

private slots:
    void judge_data();
    void judge();
    void upToDate_data();
    void upToDate();
    void upToDateForm_data();
    void upToDateForm();
    void redirectCopy_data();
    void redirectCopy();
};

namespace {

// 13 bytes repeated 500 times, so 6500 bytes in all: repetitive enough to compress well, and long
// enough for a .uz cut in half to be plainly incomplete.
const QByteArray PackageBytes = QByteArray("Package data ").repeated(500);

// A package in `dir` and, as `uz` says, a .uz beside it: "" none, "match",
// "other" (a valid .uz of other contents), "garbage".
QString makePackage(const QTemporaryDir &dir, const QString &uz)
{
    const QString package = dir.filePath(QStringLiteral("DM-Judged.unr"));
    if (!testsupport::writeFile(package, PackageBytes))
        return {};
    // The path comes from the code under test, so the .uz lies exactly where verification will
    // look for it.
    const QString uzPath = verification::uzPathOf(package);
    // Stays true when `uz` is "", because having no .uz is a valid setup and not a failed write.
    bool ok = true;
    if (uz == QLatin1String("match"))
        ok = uzfile::writeFile(uzPath, PackageBytes, QStringLiteral("DM-Judged.unr"));
    else if (uz == QLatin1String("other"))
        ok = uzfile::writeFile(uzPath, PackageBytes + "x", QStringLiteral("DM-Judged.unr"));
    else if (uz == QLatin1String("garbage"))
        ok = testsupport::writeFile(uzPath, "not a .uz at all");
    // An empty path tells the caller that the setup failed. Callers check for it before they go
    // on, so a full disk isn't mistaken for a wrong verdict.
    return ok ? package : QString();
}

// Gives the whole file, or empty bytes when it can't be opened. A missing file therefore equals a
// missing file in the before and after comparisons, which lets them run without asking first
// whether the file exists. It can't tell a missing file from an empty one.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each row gives the state before judging, how the compressor ended, and the verdict with the fate
// of the .uz. The rows fall into three groups: the compressor ran to an end, it was cancelled, or
// it never started. The rule for keeping the .uz differs between them.
void TestVerification::judge_data()
{
    QTest::addColumn<QString>("uz");        // what lies beside the package: "", "match", "other", "garbage"
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<bool>("cancelled");
    // What the compressor did to the .uz before it ended: "" nothing (it never
    // opened it), "half" cut it short and wrote half of a good one, "whole"
    // wrote a whole good one.
    QTest::addColumn<QString>("written");
    // The outcome's kind as an int; the test casts the real one the same way to compare them.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("uzKept");
    QTest::addColumn<QString>("note");

    const int compressed = int(CompressionOutcome::Kind::Compressed);
    const int failed = int(CompressionOutcome::Kind::Failed);
    const int cancelled = int(CompressionOutcome::Kind::Cancelled);

    QTest::newRow("written and verified") << "match" << true << 0 << false << false << "" << compressed
                                          << true << "";
    // A .uz that decodes to the package outweighs the exit status: the verdict is compressed even
    // after a crash. The crash is only mentioned in the note.
    QTest::newRow("crashed after writing a good .uz")
        << "match" << true << 139 << true << false << "" << compressed << true
        << "the compressor crashed after writing; the .uz was verified";
    QTest::newRow("failed after writing a good .uz")
        << "match" << true << 1 << false << false << "" << compressed << true
        << "the compressor exited with code 1 after writing; the .uz was verified";
    // Exit code 0 proves nothing without a .uz. The note names the code only when it isn't 0, as
    // the next row shows.
    QTest::newRow("exit 0, nothing written") << "" << true << 0 << false << false << "" << failed << false
                                             << "no .uz written";
    QTest::newRow("exit 3, nothing written") << "" << true << 3 << false << false << "" << failed << false
                                             << "the compressor exited with code 3; no .uz written";
    // This .uz decodes without error but holds one byte more than the package, so only comparing
    // the contents finds it out. It is deleted, because it would otherwise pass for this
    // package's. The note is given up to its ": " and the test compares just that beginning.
    QTest::newRow("exit 0 leaving another package's .uz")
        << "other" << true << 0 << false << false << "" << failed << false
        << ".uz does not match the package: ";
    QTest::newRow("exit 0 leaving a corrupt .uz")
        << "garbage" << true << 0 << false << false << "" << failed << false << "the .uz is corrupt: ";
    // Two findings in one note, joined by "; ": how the compressor ended, then what is wrong with
    // its file. The code is given here, unlike in the note for a crash that left a good .uz.
    QTest::newRow("crashed leaving a corrupt .uz")
        << "garbage" << true << 139 << true << false << "" << failed << false
        << "the compressor crashed (code 139); the .uz is corrupt: ";
    QTest::newRow("cancelled before the compressor opened a good .uz: it stays")
        << "match" << true << 1 << false << true << "" << cancelled << true << "cancelled";
    // Without a cancel this same file is deleted as not matching. Here the compressor hadn't
    // touched it yet, so it is the user's file from before and cancelling must not cost them it.
    QTest::newRow("cancelled before it opened another package's .uz: that stays too")
        << "other" << true << 1 << false << true << "" << cancelled << true << "cancelled";
    // The good .uz was already lost when the compressor opened the file and cut it short. What
    // remains is half a stream, and leaving it would put a broken file beside the package.
    QTest::newRow("cancelled while it wrote over a good .uz: the half-written file goes")
        << "match" << true << 1 << false << true << "half" << cancelled << false << "cancelled";
    QTest::newRow("cancelled while it wrote a new .uz: it goes")
        << "" << true << 1 << false << true << "half" << cancelled << false << "cancelled";
    // The file has changed since the start, so it is judged by its contents: it decodes to the
    // package and stays. The outcome is still cancelled, not compressed.
    QTest::newRow("cancelled once it had written a whole good .uz: it stays")
        << "garbage" << true << 1 << false << true << "whole" << cancelled << true << "cancelled";
    QTest::newRow("cancelled before writing") << "" << true << 1 << false << true << "" << cancelled << false
                                              << "cancelled";
    // A compressor that never ran can't have written anything, so a good .uz here must date from
    // before. It is kept, but the outcome is failed all the same, with the start error as its
    // reason.
    QTest::newRow("not started: a good .uz from before stays")
        << "match" << false << -1 << false << false << "" << failed << true
        << "the compressor could not be started: Permission denied";
    // Differs from a cancel before the file was opened: there another package's .uz stays, here it
    // goes.
    QTest::newRow("not started: another package's .uz goes")
        << "other" << false << -1 << false << false << "" << failed << false
        << "the compressor could not be started: Permission denied";
    QTest::newRow("not started: a corrupt .uz goes")
        << "garbage" << false << -1 << false << false << "" << failed << false
        << "the compressor could not be started: Permission denied";
    QTest::newRow("not started, nothing there")
        << "" << false << -1 << false << false << "" << failed << false
        << "the compressor could not be started: Permission denied";
}

// Builds the row's files, plays the compressor's part by hand, fills in a CompressorEnd as the
// runner would, and judges once. No process is started, so crashes and start errors need no real
// program.
void TestVerification::judge()
{
    QFETCH(QString, uz);
    QFETCH(bool, started);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(bool, cancelled);
    QFETCH(QString, written);
    QFETCH(int, kind);
    QFETCH(bool, uzKept);
    QFETCH(QString, note);

    QTemporaryDir dir;
    const QString package = makePackage(dir, uz);
    QVERIFY(!package.isEmpty());
    const QString uzPath = verification::uzPathOf(package);
    QCOMPARE(uzPath, package + QStringLiteral(".uz"));

    CompressorEnd end;
    // Must be taken before the block below writes anything. The stamp is what lets judge() tell an
    // untouched .uz from one the compressor has opened; taken afterwards, the half-written file
    // would look like an old one and stay.
    end.uzBefore = platform::stampFile(uzPath);
    const QByteArray uzBefore = contents(uzPath);
    if (!written.isEmpty()) {
        // In place, as a compressor writes: the file opened and cut short.
        const QByteArray good = uz::encode(PackageBytes, QStringLiteral("DM-Judged.unr"));
        QFile f(uzPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Half of a valid .uz and not random bytes, so the file begins correctly and only decoding
        // it to the end shows that it is cut short.
        const QByteArray bytes = written == QLatin1String("half") ? good.left(good.size() / 2) : good;
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
    end.started = started;
    // The error text goes with a failed start only. The expected notes end in this same wording,
    // which shows that it is passed on unchanged.
    end.startError = started ? QString() : QStringLiteral("Permission denied");
    end.exitCode = exitCode;
    end.crashed = crashed;
    end.cancelled = cancelled;
    const CompressionOutcome outcome = verification::judge(package, end);
    QCOMPARE(int(outcome.kind), kind);
    // A note ending in ": " goes on with the reader's own words.
    if (note.endsWith(QLatin1String(": ")))
        QVERIFY2(outcome.note.startsWith(note), qPrintable(outcome.note));
    else
        QCOMPARE(outcome.note, note);
    // Checked for each kind of outcome, since keeping or deleting the .uz is as much a part of the
    // result as the verdict.
    QCOMPARE(QFileInfo::exists(uzPath), uzKept);
    // Where the simulated compressor wrote nothing, a kept file must still hold its old bytes, not
    // merely exist. After "whole" the contents differ from `uzBefore` by design, so that row is
    // left out.
    if (uzKept && written.isEmpty())
        QCOMPARE(contents(uzPath), uzBefore);
    if (kind == int(CompressionOutcome::Kind::Compressed))
        QCOMPARE(outcome.uzSize, QFileInfo(uzPath).size());
    // The package itself is never touched.
    QCOMPARE(contents(package), PackageBytes);
}

// The first four rows have no redirect folder and turn on the .uz alone. The others add one and
// show that a copy that fails doesn't undo the verdict: the file is still up to date, with
// notCopied set.
void TestVerification::upToDate_data()
{
    QTest::addColumn<QString>("uz");       // beside the package, as makePackage() takes it
    QTest::addColumn<QString>("redirect"); // "-" no redirect folder, "" nothing in it, "same", "stale", "folder",
                                           // "resident" (a package of that name and its .uz)
    QTest::addColumn<bool>("upToDate");
    QTest::addColumn<bool>("notCopied");

    QTest::newRow("matching .uz") << "match" << "-" << true << false;
    QTest::newRow("no .uz") << "" << "-" << false << false;
    QTest::newRow("stale .uz") << "other" << "-" << false << false;
    QTest::newRow("corrupt .uz") << "garbage" << "-" << false << false;
    QTest::newRow("matching, its copy in the redirect folder") << "match" << "same" << true << false;
    // Being up to date isn't the end of the work: a copy that is lacking gets made, so a redirect
    // folder chosen later is filled without compressing again.
    QTest::newRow("matching, no copy yet: copied") << "match" << "" << true << false;
    QTest::newRow("matching, an older copy: replaced") << "match" << "stale" << true << false;
    QTest::newRow("matching, a folder in the copy's way") << "match" << "folder" << true << true;
    QTest::newRow("stale: the redirect folder isn't touched") << "other" << "stale" << false << false;
    // The package lying in the redirect folder has the same name but other contents. Replacing its
    // .uz would leave it with one that unpacks to a different map.
    QTest::newRow("matching, the .uz there belongs to a package lying there")
        << "match" << "resident" << true << true;
}

// Skipping decides without a compressor, and leaves what needs compressing
// for the compressor: nothing beside the package is deleted.
void TestVerification::upToDate()
{
    QFETCH(QString, uz);
    QFETCH(QString, redirect);
    QFETCH(bool, upToDate);
    QFETCH(bool, notCopied);

    QTemporaryDir dir;
    const QString package = makePackage(dir, uz);
    QVERIFY(!package.isEmpty());
    const QString uzPath = verification::uzPathOf(package);
    const QByteArray uzBefore = contents(uzPath);

    QString redirectDir;
    // Stays empty when the row has no redirect folder; the checks further down use that to skip
    // the copy.
    QString copy;
    QByteArray copyBefore;
    if (redirect != QLatin1String("-")) {
        redirectDir = dir.filePath(QStringLiteral("redirect"));
        QVERIFY(QDir().mkpath(redirectDir));
        copy = verification::redirectPathOf(package, redirectDir);
        // Pins the name of the copy: the package's full file name with .uz added, directly in the
        // redirect folder.
        QCOMPARE(copy, redirectDir + QStringLiteral("/DM-Judged.unr.uz"));
        if (redirect == QLatin1String("same"))
            QVERIFY(QFile::copy(uzPath, copy));
        else if (redirect == QLatin1String("stale"))
            QVERIFY(uzfile::writeFile(copy, "an older version", QStringLiteral("DM-Judged.unr")));
        else if (redirect == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(copy));
        else if (redirect == QLatin1String("resident")) {
            // A package and a .uz that really match each other, so the .uz has an owner in that
            // folder and isn't just an old copy.
            QVERIFY(testsupport::writeFile(redirectDir + QStringLiteral("/DM-Judged.unr"), "another map"));
            QVERIFY(uzfile::writeFile(copy, "another map", QStringLiteral("DM-Judged.unr")));
        }
        copyBefore = contents(copy);
    }

    // The last argument asks for no particular signature, so either form would do. The call both
    // decides and copies.
    const std::optional<CompressionOutcome> outcome = verification::upToDate(package, redirectDir, std::nullopt);
    QCOMPARE(outcome.has_value(), upToDate);
    QCOMPARE(contents(uzPath), uzBefore);
    // No outcome means the file needs compressing. The copy must be as it was, because the new .uz
    // doesn't exist yet and a stale one must not be spread in the meantime.
    if (!upToDate) {
        if (!copy.isEmpty())
            QCOMPARE(contents(copy), copyBefore);
        // `outcome` holds no value in these rows, so the checks below must not dereference it.
        return;
    }
    QCOMPARE(int(outcome->kind), int(CompressionOutcome::Kind::UpToDate));
    QCOMPARE(outcome->uzSize, QFileInfo(uzPath).size());
    QCOMPARE(outcome->notCopied, notCopied);
    // Only the beginning is compared, because a failed copy adds its own reason after these words.
    QVERIFY2(outcome->note.startsWith(QLatin1String("up to date")), qPrintable(outcome->note));
    if (notCopied) {
        QVERIFY2(outcome->note.contains(QLatin1String("not copied to the redirect folder: ")),
                 qPrintable(outcome->note));
        // A refused copy leaves what was in its way. In the resident row that is the other map's
        // .uz, byte for byte.
        QCOMPARE(contents(copy), copyBefore);
    } else if (!copy.isEmpty())
        QCOMPARE(contents(copy), uzBefore);
}

// Decoding to the right bytes isn't enough to be kept: the stored name and the signature count as
// well. Each row names the first reason to compress again, or an empty one when the .uz may stay.
void TestVerification::upToDateForm_data()
{
    QTest::addColumn<QString>("package");  // its file name
    QTest::addColumn<qint32>("signature"); // of the .uz beside it
    QTest::addColumn<QString>("stored");   // the name the .uz stores
    // 0 is used in this table only, as the mark for no request; the test turns it into an empty
    // optional.
    QTest::addColumn<qint32>("asked");     // the signature asked for; 0 none
    QTest::addColumn<QString>("why");      // empty: up to date

    const QString name = QStringLiteral("DM-Judged.unr");
    const QString otherForm = QStringLiteral("replaced a .uz of signature %1");
    const QString otherName = QStringLiteral("replaced a .uz that stored another name");
    // With nothing asked, both signatures pass. Otherwise, switching to another compressor would
    // make it redo every file it finds.
    QTest::newRow("nothing asked, 1234") << name << 1234 << name << 0 << "";
    QTest::newRow("nothing asked, 5678") << name << 5678 << name << 0 << "";
    QTest::newRow("1234 asked, 1234") << name << 1234 << name << 1234 << "";
    // The reason gives the signature found, 5678, and not the one asked for.
    QTest::newRow("1234 asked, 5678") << name << 5678 << name << 1234 << otherForm.arg(5678);
    QTest::newRow("5678 asked, 5678") << name << 5678 << name << 5678 << "";
    QTest::newRow("5678 asked, 1234") << name << 1234 << name << 5678 << otherForm.arg(1234);
    // Renamed together with its package: the game would unpack DM-Old.unr.
    QTest::newRow("another package's name") << name << 1234 << "DM-Old.unr" << 0 << otherName;
    // Both the name and the signature are wrong here, and the name is the one reported. This fixes
    // the order of the two checks.
    QTest::newRow("another name and another form") << name << 1234 << "DM-Old.unr" << 5678 << otherName;
    QTest::newRow("no name") << name << 1234 << "" << 0 << otherName;
    // The stored name is compared as a whole. Its last part alone would match, but a directory in
    // front makes it a different name.
    QTest::newRow("the name with a directory") << name << 1234 << "Maps/DM-Judged.unr" << 0 << otherName;
#ifdef Q_OS_WIN
    // Letter case follows the file system's habit: on Windows both spellings reach the same file,
    // elsewhere they are two files, so the same .uz is kept here and replaced there.
    QTest::newRow("the name in other letters: the same file here") << name << 1234 << "dm-judged.UNR" << 0 << "";
#else
    QTest::newRow("the name in other letters: another file here") << name << 1234 << "dm-judged.UNR" << 0 << otherName;
#endif
    const QString umlauts = QString::fromUtf8("DM-Größe.unr");
    QTest::newRow("letters beyond ASCII, as this system's compressor stores them")
        << umlauts << 1234 << uz::storedNameOf(umlauts) << 0 << "";
    // The name has 12 characters, and ö and ß take two bytes each in UTF-8. Read one byte per
    // character it becomes 14 characters long, and that spelling has to be recognised as the same
    // name.
    QTest::newRow("letters beyond ASCII, each UTF-8 byte a character")
        << umlauts << 1234 << QString::fromLatin1(umlauts.toUtf8()) << 0 << "";
    QTest::newRow("letters beyond ASCII, as they are") << umlauts << 1234 << umlauts << 0 << "";
    // Leniency about encodings must not become leniency about letters: "ss" for "ß" is another
    // name.
    QTest::newRow("letters beyond ASCII, others")
        << umlauts << 1234 << QString::fromUtf8("DM-Grösse.unr") << 0 << otherName;
}

// A .uz that decodes to its package is kept only when it is what
// compressing would make: the package's name, and the form asked for.
void TestVerification::upToDateForm()
{
    QFETCH(QString, package);
    QFETCH(qint32, signature);
    QFETCH(QString, stored);
    QFETCH(qint32, asked);
    QFETCH(QString, why);

    QTemporaryDir dir;
    const QString path = dir.filePath(package);
    QVERIFY(testsupport::writeFile(path, PackageBytes));
    const QString uzPath = verification::uzPathOf(path);
    // The contents match the package in every row, so whatever is refused is refused for the name
    // or the signature.
    QVERIFY(uzfile::writeFile(uzPath, PackageBytes, stored, nullptr, uz::Signature(signature)));
    const QByteArray uzBefore = contents(uzPath);
    const std::optional<uz::Signature> wanted = asked == 0 ? std::nullopt
                                                           : std::optional<uz::Signature>(uz::Signature(asked));
    // A marker that no row expects. The comparison below then also proves that upToDate() wrote to
    // the reason, clearing it when the .uz is kept.
    QString reason = QStringLiteral("(untouched)");
    // The empty folder means there is nothing to copy to, and a default stop token can never ask
    // for a stop, so only the name and form checks are at work.
    const std::optional<CompressionOutcome> outcome = verification::upToDate(path, QString(), wanted, std::stop_token(),
                                                                             &reason);
    QCOMPARE(outcome.has_value(), why.isEmpty());
    QCOMPARE(reason, why);
    if (outcome)
        QCOMPARE(int(outcome->kind), int(CompressionOutcome::Kind::UpToDate));
    // Left for the compressor to make again.
    QCOMPARE(contents(uzPath), uzBefore);
}

// The rows ask what may be replaced in the redirect folder. An older .uz of the name may be; a
// folder, or a .uz that belongs to a different package lying there, may not.
void TestVerification::redirectCopy_data()
{
    QTest::addColumn<QString>("target"); // what is in the way: "", "older", "folder", "read-only", "missing",
                                         // "own folder", or in the redirect folder "resident" (a package of
                                         // the same name, and its .uz unless "resident alone"), "resident
                                         // in other case", "hard link" (the package itself), "package folder"
                                         // (a folder named as the package)
    QTest::addColumn<bool>("copied");

    QTest::newRow("into an empty folder") << "" << true;
    QTest::newRow("an older .uz of that name: replaced") << "older" << true;
    QTest::newRow("a folder of that name") << "folder" << false;
    QTest::newRow("a read-only redirect folder") << "read-only" << false;
    QTest::newRow("the redirect folder is gone") << "missing" << false;
    // Source and target are the same file here. It counts as copied, and the .uz must come through
    // whole, which a copy that first removes its target would not allow.
    QTest::newRow("the package's own folder") << "own folder" << true;
    QTest::newRow("the .uz there belongs to a package lying there") << "resident" << false;
    // The place is kept for the resident package even though its .uz doesn't exist yet; the name
    // is taken as soon as the package lies there.
    QTest::newRow("a package lying there whose .uz isn't made yet") << "resident alone" << false;
#ifdef Q_OS_WIN
    QTest::newRow("a package lying there, its name in other letters: the same name here")
        << "resident in other case" << false;
#else
    QTest::newRow("a package lying there, its name in other letters: another name here")
        << "resident in other case" << true;
#endif
    // Two names for one file: the package found in the redirect folder is this very package, so
    // the .uz is its own and the copy goes ahead. Comparing paths alone would refuse it.
    QTest::newRow("the package itself lies there by a hard link") << "hard link" << true;
    // A folder can't own a .uz, so one named DM-Judged.unr doesn't block the copy.
    QTest::newRow("a folder named as the package lies there") << "package folder" << true;
}

// A copy is whole or isn't there: no partial or temporary file is left in
// the redirect folder, and what was there stays when it fails.
void TestVerification::redirectCopy()
{
    QFETCH(QString, target);
    QFETCH(bool, copied);

    QTemporaryDir dir;
    const QString package = makePackage(dir, QStringLiteral("match"));
    QVERIFY(!package.isEmpty());
    const QString uzPath = verification::uzPathOf(package);
    QString redirectDir = dir.filePath(QStringLiteral("redirect"));
    if (target == QLatin1String("own folder"))
        redirectDir = dir.path();
    else if (target != QLatin1String("missing"))
        QVERIFY(QDir().mkpath(redirectDir));
    const QString copy = verification::redirectPathOf(package, redirectDir);
    if (target == QLatin1String("older"))
        QVERIFY(testsupport::writeFile(copy, "an older .uz"));
    else if (target == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(copy));
    // Native separators, because the expected note ends in this path as the user would see it. It
    // is set for each row but created only in those that need it.
    QString resident = QDir::toNativeSeparators(redirectDir + QStringLiteral("/DM-Judged.unr"));
    if (target.startsWith(QLatin1String("resident"))) {
        // Only the letter case changes. Windows takes it for the same name and refuses the copy;
        // elsewhere it is an unrelated file and the copy is made.
        if (target == QLatin1String("resident in other case"))
            resident = QDir::toNativeSeparators(redirectDir + QStringLiteral("/dm-judged.UNR"));
        QVERIFY(testsupport::writeFile(resident, "another map"));
        if (target == QLatin1String("resident"))
            QVERIFY(uzfile::writeFile(copy, "another map", QStringLiteral("DM-Judged.unr")));
    } else if (target == QLatin1String("hard link")) {
#ifdef Q_OS_WIN
        QVERIFY(CreateHardLinkW(reinterpret_cast<const wchar_t *>(resident.utf16()),
                                reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(package).utf16()), nullptr));
#else
        // link() returns 0 on success. encodeName() gives the path in the bytes the file system
        // expects.
        QCOMPARE(::link(QFile::encodeName(package).constData(), QFile::encodeName(resident).constData()), 0);
#endif
    } else if (target == QLatin1String("package folder")) {
        QVERIFY(QDir().mkpath(resident));
    }
    // Declared after `dir` and so destroyed before it: the guard is gone by the time the temporary
    // folder is removed. It is optional because just one row needs it.
    std::optional<ReadOnlyFolder> readOnly;
    if (target == QLatin1String("read-only")) {
        readOnly.emplace(dir.path(), redirectDir);
        // Where the folder can't be made read-only the row would prove nothing, so it is skipped
        // with the reason given instead of failing.
        if (!readOnly->active())
            QSKIP(qPrintable(readOnly->whyNot()));
    }
    // Listed once the setup is complete, right before the copy. Hidden entries are included so
    // that a leftover temporary file whose name starts with a dot would show up too.
    const QStringList before = QDir(redirectDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // Built by hand as a successful compression with an empty note, so whatever stands in the note
    // afterwards was put there by the copy.
    CompressionOutcome outcome{CompressionOutcome::Kind::Compressed, QFileInfo(uzPath).size(), {}};
    verification::copyToRedirect(outcome, package, redirectDir);
    QCOMPARE(outcome.notCopied, !copied);
    // A failed copy is reported beside the verdict and never changes it: the .uz next to the
    // package is still good.
    QCOMPARE(int(outcome.kind), int(CompressionOutcome::Kind::Compressed));
    if (copied) {
        QVERIFY(outcome.note.isEmpty());
        // For the package's own folder both paths name one file, so this holds by itself there;
        // the verify at the end shows that the file wasn't damaged.
        QCOMPARE(contents(copy), contents(uzPath));
        QVERIFY(QFileInfo(copy).isFile());
    } else if (target.startsWith(QLatin1String("resident"))) {
        // A path to the package lying there; on Windows in this package's
        // letters, which name it as well.
        const QString note = QStringLiteral("not copied to the redirect folder: DM-Judged.unr.uz there belongs to ");
#ifdef Q_OS_WIN
        QVERIFY2(outcome.note.compare(note + resident, Qt::CaseInsensitive) == 0, qPrintable(outcome.note));
#else
        QCOMPARE(outcome.note, note + resident);
#endif
        QCOMPARE(QDir(redirectDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        // The listing shows only names. Decoding shows that the .uz still unpacks to the
        // resident's own contents and wasn't overwritten under the same name.
        if (target == QLatin1String("resident"))
            QCOMPARE(uzfile::decodeFile(copy).package, QByteArray("another map"));
    } else {
        QVERIFY2(outcome.note.startsWith(QLatin1String("not copied to the redirect folder: ")),
                 qPrintable(outcome.note));
        // The same entries as before: neither a partial copy nor a temporary file stays behind.
        // For the missing folder both lists are empty.
        QCOMPARE(QDir(redirectDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
    QCOMPARE(contents(package), PackageBytes);
    // Last of all, the source: copying must leave the .uz beside the package whole and still
    // matching, whether or not the copy succeeded.
    QCOMPARE(uzfile::verify(uzPath, package).outcome, uzfile::Proof::Matches);
}

QTEST_GUILESS_MAIN(TestVerification)
#include "tst_verification.moc"
