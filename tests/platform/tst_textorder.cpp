/*
 * Checks the order compareText gives to pairs of names, and that sortedOrder, which returns
 * indices into the list instead of sorted texts, follows it. Qt Test runs pairs once for each row
 * of pairs_data, while the two sortedOrder tests build their own lists. No state passes between
 * the tests, so each can run alone.
 */
#include "platform/textorder.h"

#include <QTest>

#include <algorithm>
#include <random>

class TestTextOrder : public QObject
{
    Q_OBJECT

private slots:
    void pairs_data();
    void pairs();
    void sortedOrderAgreesWithCompare();
    void sortedOrderIsStable();
};

void TestTextOrder::pairs_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");

    QTest::newRow("bracket before digit") << "[..]" << "0readme.txt";
    QTest::newRow("bracket before lower letter") << "[maps]" << "a.unr";
    QTest::newRow("bracket before upper letter") << "[..]" << "DM-Deck.unr";
    QTest::newRow("digit before letter") << "1.unr" << "a.unr";
    QTest::newRow("lower case first when only case differs") << "dm-deck.unr" << "DM-Deck.unr";
    QTest::newRow("letters before case") << "a.unr" << "B.unr";
    // Both start with the same letter but for case, so c before d decides. If case counted first,
    // abd would lead, since lower case goes first.
    QTest::newRow("case only decides ties") << "Abc" << "abd";
    QTest::newRow("prefix first") << "Maps" << "Maps2";
    QTest::newRow("full paths") << "C:\\UT\\Maps\\CTF-Face.unr" << "C:\\UT\\Maps\\DM-Deck.unr";
}

void TestTextOrder::pairs()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    QVERIFY2(platform::compareText(lower, higher) < 0, qPrintable(lower + " vs " + higher));
    QVERIFY(platform::compareText(higher, lower) > 0);
    QCOMPARE(platform::compareText(lower, lower), 0);
}

void TestTextOrder::sortedOrderAgreesWithCompare()
{
    QStringList texts;
    // The fixed seed gives the same 400 texts on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const QString alphabet = QStringLiteral("aAbB[]-._ 019zZ\\");
    for (int i = 0; i < 400; ++i) {
        QString t;
        const int len = 1 + int(rng() % 8);
        for (int k = 0; k < len; ++k)
            t += alphabet[int(rng() % alphabet.size())];
        texts.append(t);
    }
    const std::vector<qsizetype> order = platform::sortedOrder(texts);
    QCOMPARE(qsizetype(order.size()), texts.size());
    // Neighbours may compare equal, since short random texts can repeat.
    for (size_t i = 1; i < order.size(); ++i)
        QVERIFY2(platform::compareText(texts[order[i - 1]], texts[order[i]]) <= 0,
                 qPrintable(texts[order[i - 1]] + " / " + texts[order[i]]));
}

void TestTextOrder::sortedOrderIsStable()
{
    const QStringList texts{"b", "a", "b", "a"};
    const std::vector<qsizetype> order = platform::sortedOrder(texts);
    // The two "a" entries, 1 and 3, come first, then the "b" entries, 0 and 2, each pair in its
    // input order.
    QCOMPARE(order, (std::vector<qsizetype>{1, 3, 0, 2}));
}

QTEST_GUILESS_MAIN(TestTextOrder)
#include "tst_textorder.moc"
