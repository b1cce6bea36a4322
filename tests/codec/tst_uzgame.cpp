// The codec against the game's own compressor (patch 469 for Linux x86-64):
// our reader decodes what its "ucc compress" writes, and its "ucc decompress"
// decodes what our writer writes, byte for byte and under the same name.
// Runs the game from GROMBLE_GAME_DIR (a game directory) or else unpacks the
// archive from the shared game folder; skips when neither is there.
#include "codec/samplepackage.h"
#include "decompress/decompressionreport.h"
#include "files/uzfile.h"
#include "support/realgame.h"
#include "uz/uzcodec.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>


using uz::Signature;

Q_DECLARE_METATYPE(uz::Signature)

namespace {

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
    void gameCompressorsSizes();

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
    RealGame m_realGame;
};

void TestUzGame::initTestCase()
{
    if (QSysInfo::currentCpuArchitecture() != QLatin1String("x86_64"))
        QSKIP("the game's compressor at hand is the one for x86-64");
    if (!m_realGame.available())
        QSKIP(qPrintable(m_realGame.whyNot()));
    QVERIFY(m_work.isValid());
    m_game = m_realGame.dir();
    QVERIFY(QFileInfo(QDir(m_game).filePath(Compressor)).isExecutable());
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
    QTest::newRow("network package") << "game:System/IpDrv.u" << "IpDrv.u" << Signature::S1234;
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
        content = uzfile::decodeFile(uzPath, bytes.size());
        if (!r.crashed && r.exitCode == 0) {
            QVERIFY2(content.ok(), qPrintable(content.failure.message));
            break;
        }
        // Crashed: what it wrote before may well be whole; else try again.
        qInfo("attempt %d: the compressor crashed (%s)", attempt, content.ok() ? "after writing" : "no .uz");
        if (content.ok() || attempt == Attempts) {
            QVERIFY2(content.ok(), qPrintable(QStringLiteral("the compressor crashed %1 times, last: %2 (%3)")
                                                  .arg(attempt).arg(content.failure.message, r.log)));
            break;
        }
    }
    QCOMPARE(content.signature, signature);
    QVERIFY(content.package == bytes);
    // The Linux compressor takes each byte of a UTF-8 name for a character.
    QVERIFY2(content.storedName == name || content.storedName == QString::fromLatin1(name.toUtf8()),
             qPrintable(content.storedName));

    // Gromble's decompressor writes it back byte for byte, under the .uz's
    // own name, and takes the stored name for the same.
    const QString out = QDir(dir).filePath(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(out));
    decompression::Options options;
    options.target = {decompression::Target::Place::Folder, out, {}};
    const decompression::Result back = decompression::decompress(uzPath, options);
    QVERIFY2(back.kind == decompression::Result::Kind::Decompressed, qPrintable(back.reason));
    QVERIFY(read(QDir(out).filePath(name)) == bytes);
    QCOMPARE(decompression::nameNote(back), QString());
}

// What the writer makes, the game's decompressor reads back byte for byte,
// under the name the file came from: every package of the game's own System
// folder, several blocks, the block's edge, RLE at its limits, a single
// byte, noise, a name with blanks and letters beyond ASCII; both forms.
void TestUzGame::gameDecodesOurOutput_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("name");
    QTest::addColumn<Signature>("signature");

    const QList<QPair<QString, QString>> corpus = {
        {"game:System/Core.u", "Core.u"},
        {"game:System/Engine.u", "Engine.u"}, // 1.2 MB: five blocks
        {"game:System/IpDrv.u", "IpDrv.u"},
        {"runfree:262143", "Block-1.utx"},
        {"runfree:262144", "Block.utx"},
        {"runfree:262145", "Block+1.utx"},
        {"runs", "Runs.uax"},
        {"runsoffive:300000", "Five.uax"},
        {"A", "One.u"},
        {"random:600000", "Noise.umx"},
        {"sample:150000", QString::fromUtf8("DM-Mäp mit Lücken é.unr")},
        // Bytes below 0xA0 in the name: "ß" is C3 9F, "€" E2 82 AC.
        {"sample:80000", QString::fromUtf8("DM-Größe €.unr")},
    };
    for (const auto &[source, name] : corpus) {
        for (const Signature signature : {Signature::S1234, Signature::S5678}) {
            QTest::addRow("%s, %d", qPrintable(name), int(signature)) << source << name << signature;
        }
    }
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
    QVERIFY2(uzfile::writeFile(uzPath, bytes, uz::storedNameOf(name), &error, signature), qPrintable(error));

    const RealGame::Decompressed back = m_realGame.decompress(uzPath, bytes);
    QVERIFY2(back.problem.isEmpty(), qPrintable(back.problem));
    QVERIFY(back.content == bytes);
    // The name it writes is the one the file had, byte for byte.
    QCOMPARE(back.name, QFile::encodeName(name));
}

// Over the game's own packages the writer's files add up to no more than
// the game compressor's (the same stages; an optimal code tree where the
// game's gives every byte value up to the highest one used a leaf).
void TestUzGame::gameCompressorsSizes()
{
    for (const Signature signature : {Signature::S1234, Signature::S5678}) {
        qint64 ours = 0, theirs = 0;
        for (const char *file : {"Core.u", "Engine.u", "IpDrv.u"}) {
            const QByteArray bytes = read(QDir(m_game).filePath(QStringLiteral("System/") + QLatin1String(file)));
            ours += uz::encode(bytes, QLatin1String(file), signature).size();
            const QString dir = m_work.filePath(QStringLiteral("sizes/%1").arg(int(signature)));
            const QString path = QDir(dir).filePath(QLatin1String(file));
            QVERIFY(write(path, bytes));
            QStringList arguments{QStringLiteral("compress"), path};
            if (signature == Signature::S5678)
                arguments << QStringLiteral("newformat");
            uz::Content content;
            for (int attempt = 1; attempt <= Attempts; ++attempt) {
                QFile::remove(path + QStringLiteral(".uz"));
                ucc(arguments, dir);
                content = uzfile::decodeFile(path + QStringLiteral(".uz"), bytes.size());
                if (content.ok())
                    break;
            }
            QVERIFY2(content.ok() && content.package == bytes, qPrintable(content.failure.message));
            theirs += QFileInfo(path + QStringLiteral(".uz")).size();
        }
        qInfo("signature %d: ours %lld bytes, the game's %lld (%.4f)", int(signature), static_cast<long long>(ours),
              static_cast<long long>(theirs), double(ours) / double(theirs));
        QVERIFY(ours <= theirs);
    }
}

QTEST_GUILESS_MAIN(TestUzGame)
#include "tst_uzgame.moc"
