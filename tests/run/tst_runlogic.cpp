#include "compress/runlogic.h"

#include <QTest>

// The run's arithmetic and names, apart from the window.
class TestRunLogic : public QObject
{
    Q_OBJECT

private slots:
    void percent_data();
    void percent();
    void fileName_data();
    void fileName();
};

void TestRunLogic::percent_data()
{
    QTest::addColumn<qint64>("part");
    QTest::addColumn<qint64>("whole");
    QTest::addColumn<qint64>("shown");
    QTest::newRow("1 of 8: half goes down to even") << 1LL << 8LL << 12LL;
    QTest::newRow("3 of 8: half goes up to even") << 3LL << 8LL << 38LL;
    QTest::newRow("5 of 8") << 5LL << 8LL << 62LL;
    QTest::newRow("7 of 8") << 7LL << 8LL << 88LL;
    QTest::newRow("a third") << 1LL << 3LL << 33LL;
    QTest::newRow("two thirds") << 2LL << 3LL << 67LL;
    QTest::newRow("1 of 200: half to 0") << 1LL << 200LL << 0LL;
    QTest::newRow("3 of 200: half to 2") << 3LL << 200LL << 2LL;
    QTest::newRow("all") << 12LL << 12LL << 100LL;
    QTest::newRow("larger than before") << 1500LL << 1000LL << 150LL;
    QTest::newRow("sizes past 32 bits") << 3000000000LL << 4000000000LL << 75LL;
}

void TestRunLogic::percent()
{
    QFETCH(qint64, part);
    QFETCH(qint64, whole);
    QFETCH(qint64, shown);
    QCOMPARE(runlogic::roundedPercent(part, whole), shown);
}

void TestRunLogic::fileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
#ifdef Q_OS_WIN
    QTest::newRow("after the last backslash") << R"(C:\UT\Maps\DM-Vault.unr)" << "DM-Vault.unr";
    QTest::newRow("after a drive colon") << "C:DM-Vault.unr" << "DM-Vault.unr";
    QTest::newRow("network path") << R"(\\server\maps\CTF-Gorge.unr)" << "CTF-Gorge.unr";
#else
    QTest::newRow("after the last slash") << "/games/ut/Maps/DM-Vault.unr" << "DM-Vault.unr";
    QTest::newRow("colon and backslash belong to the name") << R"(/maps/DM-a:b\c.unr)" << R"(DM-a:b\c.unr)";
#endif
    QTest::newRow("bare name") << "DM-Vault.unr" << "DM-Vault.unr";
}

void TestRunLogic::fileName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(runlogic::fileNameOf(path), name);
}

QTEST_GUILESS_MAIN(TestRunLogic)
#include "tst_runlogic.moc"
