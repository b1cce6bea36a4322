// What a compression comes to once its compressor has ended: the .uz beside
// the package is judged by decoding it, whatever the exit code says.
#include "compress/verification.h"
#include "support/filesupport.h"
#include "uz/uzcodec.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestVerification : public QObject
{
    Q_OBJECT

private slots:
    void judge_data();
    void judge();
};

void TestVerification::judge_data()
{
    QTest::addColumn<QString>("uz");        // what lies beside the package: "", "match", "other", "garbage"
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("crashed");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("uzKept");
    QTest::addColumn<QString>("note");

    const int compressed = int(CompressionOutcome::Kind::Compressed);
    const int failed = int(CompressionOutcome::Kind::Failed);
    const int cancelled = int(CompressionOutcome::Kind::Cancelled);

    QTest::newRow("written and verified") << "match" << true << 0 << false << false << compressed
                                          << true << "";
    QTest::newRow("crashed after writing a good .uz")
        << "match" << true << 139 << true << false << compressed << true
        << "the compressor crashed after writing; the .uz was verified";
    QTest::newRow("failed after writing a good .uz")
        << "match" << true << 1 << false << false << compressed << true
        << "the compressor exited with code 1 after writing; the .uz was verified";
    QTest::newRow("exit 0, nothing written") << "" << true << 0 << false << false << failed << false
                                             << "no .uz written";
    QTest::newRow("exit 3, nothing written") << "" << true << 3 << false << false << failed << false
                                             << "the compressor exited with code 3; no .uz written";
    QTest::newRow("exit 0 leaving another package's .uz")
        << "other" << true << 0 << false << false << failed << false
        << ".uz does not match the package: ";
    QTest::newRow("exit 0 leaving a corrupt .uz")
        << "garbage" << true << 0 << false << false << failed << false << "the .uz is corrupt: ";
    QTest::newRow("crashed leaving a corrupt .uz")
        << "garbage" << true << 139 << true << false << failed << false
        << "the compressor crashed (code 139); the .uz is corrupt: ";
    QTest::newRow("cancelled: even a good .uz goes")
        << "match" << true << 1 << false << true << cancelled << false << "cancelled";
    QTest::newRow("cancelled before writing") << "" << true << 1 << false << true << cancelled << false
                                              << "cancelled";
    QTest::newRow("not started: a good .uz from before stays")
        << "match" << false << -1 << false << false << failed << true
        << "the compressor could not be started: Permission denied";
    QTest::newRow("not started: another package's .uz goes")
        << "other" << false << -1 << false << false << failed << false
        << "the compressor could not be started: Permission denied";
    QTest::newRow("not started: a corrupt .uz goes")
        << "garbage" << false << -1 << false << false << failed << false
        << "the compressor could not be started: Permission denied";
    QTest::newRow("not started, nothing there")
        << "" << false << -1 << false << false << failed << false
        << "the compressor could not be started: Permission denied";
}

void TestVerification::judge()
{
    QFETCH(QString, uz);
    QFETCH(bool, started);
    QFETCH(int, exitCode);
    QFETCH(bool, crashed);
    QFETCH(bool, cancelled);
    QFETCH(int, kind);
    QFETCH(bool, uzKept);
    QFETCH(QString, note);

    QTemporaryDir dir;
    const QString package = dir.filePath(QStringLiteral("DM-Judged.unr"));
    const QByteArray bytes = QByteArray("Package data ").repeated(500);
    QVERIFY(testsupport::writeFile(package, bytes));
    const QString uzPath = verification::uzPathOf(package);
    QCOMPARE(uzPath, package + QStringLiteral(".uz"));
    if (uz == QLatin1String("match"))
        QVERIFY(uz::writeFile(uzPath, bytes, QStringLiteral("DM-Judged.unr")));
    else if (uz == QLatin1String("other"))
        QVERIFY(uz::writeFile(uzPath, bytes + "x", QStringLiteral("DM-Judged.unr")));
    else if (uz == QLatin1String("garbage"))
        QVERIFY(testsupport::writeFile(uzPath, "not a .uz at all"));

    CompressorEnd end;
    end.started = started;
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
    QCOMPARE(QFileInfo::exists(uzPath), uzKept);
    if (kind == int(CompressionOutcome::Kind::Compressed))
        QCOMPARE(outcome.uzSize, QFileInfo(uzPath).size());
    // The package itself is never touched.
    QFile in(package);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), bytes);
}

QTEST_GUILESS_MAIN(TestVerification)
#include "tst_verification.moc"
