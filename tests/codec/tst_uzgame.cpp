// The codec against the game's own compressor (patch 469 for Linux x86-64):
// our reader decodes what its "ucc compress" writes, and its "ucc decompress"
// decodes what our writer writes, byte for byte. Runs the game from
// GROMBLE_GAME_DIR (a game directory) or else unpacks the archive from the
// shared game folder; skips when neither is there.
#include "codec/samplepackage.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

using uz::Signature;

Q_DECLARE_METATYPE(uz::Signature)

namespace {

const char GameArchive[] = "ucc-469d-linux-amd64.tar.xz";
const char Compressor[] = "System64/ucc-bin-amd64";
// The real tool sometimes crashes on its way out, now and then before it has
// written anything: a crashed attempt is tried again this often.
constexpr int Attempts = 3;
constexpr int TimeoutMs = 60000;

bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs of every length that matters to RLE, between other bytes.
QByteArray runs()
{
    QByteArray out;
    for (int n : {1, 4, 5, 6, 254, 255, 256, 260, 1000})
        out += QByteArray(n, '\0') + QByteArray(n, 'r') + "|";
    return out;
}

} // namespace

class TestUzGame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsCompressorOutput_data();
    void readsCompressorOutput();
    void gameDecodesOurOutput_data();
    void gameDecodesOurOutput();

private:
    struct Result
    {
        // False: killed after the timeout (then also `crashed`). The tool
        // now and then hangs in its shutdown after its work, as it does on
        // an empty file; that is retried like a crash.
        bool finished = false;
        bool crashed = false;
        int exitCode = -1;
        QString log;
    };
    Result ucc(const QStringList &arguments, const QString &home);
    QByteArray package(const QString &source);
    void tableOfPackages();

    QTemporaryDir m_work;
    QString m_game;
};

void TestUzGame::initTestCase()
{
#ifndef Q_OS_LINUX
    QSKIP("the game's compressor at hand is the one for Linux");
#else
    if (QSysInfo::currentCpuArchitecture() != QLatin1String("x86_64"))
        QSKIP("the game's compressor at hand is the one for x86-64");
    QVERIFY(m_work.isValid());
    const QString dir = qEnvironmentVariable("GROMBLE_GAME_DIR");
    if (!dir.isEmpty()) {
        m_game = QDir(dir).absolutePath();
        QVERIFY2(QFileInfo(QDir(m_game).filePath(Compressor)).isExecutable(),
                 qPrintable(QStringLiteral("GROMBLE_GAME_DIR=%1 has no %2").arg(dir, Compressor)));
        return;
    }
    const QString archive = QDir(QStringLiteral(GROMBLE_GAME_ARCHIVE_DIR)).filePath(GameArchive);
    if (!QFileInfo::exists(archive))
        QSKIP(qPrintable(QStringLiteral("the game's files are not here (%1); set GROMBLE_GAME_DIR to "
                                        "a game directory to run these tests").arg(archive)));
    m_game = m_work.filePath(QStringLiteral("game"));
    QVERIFY(QDir().mkpath(m_game));
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xJf"), archive, QStringLiteral("-C"), m_game});
    QVERIFY(tar.waitForFinished(120000));
    QCOMPARE(tar.exitCode(), 0);
    QVERIFY(QFileInfo(QDir(m_game).filePath(Compressor)).isExecutable());
#endif
}

TestUzGame::Result TestUzGame::ucc(const QStringList &arguments, const QString &home)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its settings and log, and what decompress writes, go under $HOME.
    env.insert(QStringLiteral("HOME"), home);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QDir(m_game).filePath(QStringLiteral("System64")));
    process.start(QDir(m_game).filePath(Compressor), arguments);
    Result result;
    if (!process.waitForStarted(TimeoutMs)) {
        result.log = process.errorString();
        return result;
    }
    result.finished = process.waitForFinished(TimeoutMs);
    if (!result.finished) {
        process.kill(); // it ignores anything politer when it hangs
        process.waitForFinished(TimeoutMs);
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.log = QString::fromLocal8Bit(process.readAll());
    return result;
}

// "game:<file>" a file of the game, "sample:<size>" a map-like package,
// "random:<size>", "runfree:<size>", "runsoffive:<size>", "runs", or the
// text itself.
QByteArray TestUzGame::package(const QString &source)
{
    const QString arg = source.section(QLatin1Char(':'), 1);
    if (source.startsWith(QLatin1String("game:")))
        return read(QDir(m_game).filePath(arg));
    if (source.startsWith(QLatin1String("sample:")))
        return testsupport::samplePackage(arg.toLongLong(), 9);
    if (source.startsWith(QLatin1String("random:")))
        return testsupport::randomBytes(arg.toLongLong(), 10);
    if (source.startsWith(QLatin1String("runfree:")))
        return testsupport::runFreeBytes(arg.toLongLong());
    if (source.startsWith(QLatin1String("runsoffive:")))
        return testsupport::runsOfFive(arg.toLongLong());
    if (source == QLatin1String("runs"))
        return runs();
    return source.toUtf8();
}

void TestUzGame::tableOfPackages()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Signature>("signature");

    QTest::newRow("small package, one block") << "game:System/Core.u" << "Core.u" << Signature::S1234;
    QTest::newRow("multi-block package") << "game:System/Engine.u" << "Engine.u" << Signature::S1234;
    QTest::newRow("multi-block package, 5678") << "game:System/Engine.u" << "Engine.u" << Signature::S5678;
    QTest::newRow("name with blanks and non-ASCII letters")
        << "sample:150000" << QString::fromUtf8("DM-Mäp mit Lücken é.unr") << Signature::S1234;
    QTest::newRow("one byte") << "A" << "One.u" << Signature::S1234;
    QTest::newRow("runs") << "runs" << "Runs.uax" << Signature::S1234;
    QTest::newRow("runs, 5678") << "runs" << "Runs.uax" << Signature::S5678;
    QTest::newRow("block of exactly 256 KiB") << "runfree:262144" << "Block.utx" << Signature::S1234;
    QTest::newRow("256 KiB and one byte") << "runfree:262145" << "Block1.utx" << Signature::S1234;
    QTest::newRow("random data") << "random:600000" << "Noise.umx" << Signature::S1234;
    // The first RLE at its most, over two blocks: the bounds a .uz is held to.
    QTest::newRow("runs of five") << "runsoffive:300000" << "Five.uax" << Signature::S1234;
    QTest::newRow("runs of five, 5678") << "runsoffive:300000" << "Five.uax" << Signature::S5678;
}

void TestUzGame::readsCompressorOutput_data()
{
    tableOfPackages();
}

void TestUzGame::readsCompressorOutput()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(Signature, signature);

    const QByteArray bytes = package(source);
    QVERIFY(!bytes.isEmpty()); // an empty package makes the real tool hang
    const QString dir = m_work.filePath(QStringLiteral("compress/%1").arg(QTest::currentDataTag()));
    const QString path = QDir(dir).filePath(name);
    QVERIFY(write(path, bytes));
    const QString uzPath = path + QStringLiteral(".uz");
    QStringList arguments{QStringLiteral("compress"), path};
    if (signature == Signature::S5678)
        arguments << QStringLiteral("newformat");

    uz::Content content;
    for (int attempt = 1;; ++attempt) {
        QFile::remove(uzPath);
        const Result r = ucc(arguments, dir);
        if (!r.finished)
            qInfo("attempt %d: the tool hung and was killed", attempt);
        // Within the bounds that verifying holds a .uz of this package to.
        content = uz::decodeFile(uzPath, bytes.size());
        if (!r.crashed && r.exitCode == 0) {
            QVERIFY2(content.ok(), qPrintable(content.error));
            break;
        }
        // Crashed: what it wrote before may well be whole; else try again.
        qInfo("attempt %d: the compressor crashed (%s)", attempt, content.ok() ? "after writing" : "no .uz");
        if (content.ok() || attempt == Attempts) {
            QVERIFY2(content.ok(), qPrintable(QStringLiteral("the compressor crashed %1 times, last: %2 (%3)")
                                                  .arg(attempt).arg(content.error, r.log)));
            break;
        }
    }
    QCOMPARE(content.signature, signature);
    QVERIFY(content.package == bytes);
    // The Linux compressor takes each byte of a UTF-8 name for a character.
    QVERIFY2(content.storedName == name || content.storedName == QString::fromLatin1(name.toUtf8()),
             qPrintable(content.storedName));
}

void TestUzGame::gameDecodesOurOutput_data()
{
    tableOfPackages();
}

void TestUzGame::gameDecodesOurOutput()
{
    QFETCH(QString, source);
    QFETCH(QString, name);
    QFETCH(Signature, signature);

    const QByteArray bytes = package(source);
    const QString dir = m_work.filePath(QStringLiteral("decompress/%1").arg(QTest::currentDataTag()));
    const QString uzPath = QDir(dir).filePath(name + QStringLiteral(".uz"));
    QVERIFY(QDir().mkpath(dir));
    QString error;
    QVERIFY2(uz::writeFile(uzPath, bytes, name, &error, signature), qPrintable(error));

    // It writes the package under the stored name into ~/.utpg/System/,
    // beside its settings and log. A name it makes of non-ASCII letters is
    // in 8 bits, which Qt's file names (UTF-8) can't hold: plain file calls.
    namespace fs = std::filesystem;
    const QString home = QDir(dir).filePath(QStringLiteral("home"));
    const fs::path out = fs::path(QFile::encodeName(home).toStdString()) / ".utpg" / "System";
    const auto written = [&] {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const fs::directory_entry &e : fs::directory_iterator(out, ec)) {
            const std::string ext = e.path().extension().string();
            if (e.is_regular_file() && ext != ".ini" && ext != ".log" && ext != ".tmp")
                files.push_back(e.path());
        }
        return files;
    };
    const auto contents = [](const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        const std::string s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        return QByteArray(s.data(), qsizetype(s.size()));
    };
    std::vector<fs::path> files;
    for (int attempt = 1;; ++attempt) {
        fs::remove_all(QFile::encodeName(home).toStdString());
        QVERIFY(QDir().mkpath(home));
        const Result r = ucc({QStringLiteral("decompress"), uzPath}, home);
        if (!r.finished)
            qInfo("attempt %d: the tool hung and was killed", attempt);
        files = written();
        if (!r.crashed && r.exitCode == 0) {
            QVERIFY2(r.log.contains(QLatin1String("Decompressed")), qPrintable(r.log));
            QCOMPARE(files.size(), size_t(1));
        }
        if (r.crashed)
            qInfo("attempt %d: the decompressor crashed, %zu files written", attempt, files.size());
        if (files.size() == 1 && contents(files[0]) == bytes)
            break;
        QVERIFY2(r.crashed && attempt < Attempts,
                 qPrintable(QStringLiteral("exit %1, crashed %2, wrote %3 files: %4")
                                .arg(r.exitCode).arg(r.crashed).arg(files.size()).arg(r.log)));
    }
    // The name it makes of other letters depends on its code page.
    if (name.toLatin1() == name.toUtf8())
        QCOMPARE(QFile::decodeName(QByteArray::fromStdString(files[0].filename().string())), name);
    fs::remove_all(QFile::encodeName(home).toStdString());
}

QTEST_GUILESS_MAIN(TestUzGame)
#include "tst_uzgame.moc"
