// Windows' word sort on every platform: the orders the Linux build used to
// get wrong, and names outside the Western code page, which Windows' table
// doesn't hold. (tst_wordsort_windows holds the table against lstrcmpA.)
#include "platform/wordsort.h"

#include <QTest>

using platform::wordsort::compare;
using platform::wordsort::compareKeys;
using platform::wordsort::sortKey;

// Each row goes through both compare on the texts and compareKeys on their sort keys, so the two
// ways of ordering can't drift apart unnoticed.
class TestWordSort : public QObject
{
    Q_OBJECT

private slots:
    void ordered_data();
    void ordered();
    void equal_data();
    void equal();
};

void TestWordSort::ordered_data()
{
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("higher");

    QTest::newRow("underscore after bracket") << "[..]" << "_x.unr";
    QTest::newRow("underscore after bracket, second place") << "[..]" << "[_under]";
    QTest::newRow("dollar before digits") << "$a.unr" << "0a.unr";
    QTest::newRow("tilde before digits") << "~a.unr" << "0a.unr";
    QTest::newRow("leading hyphen only breaks a tie") << "a.unr" << "-a.unr";
    QTest::newRow("leading hyphen ignored otherwise") << "-a.unr" << "b.unr";
    QTest::newRow("leading apostrophe only breaks a tie") << "a.unr" << "'a.unr";
    QTest::newRow("leading apostrophe ignored otherwise") << "'a.unr" << "b.unr";
    QTest::newRow("inner hyphen only breaks a tie") << "DMDeck.unr" << "DM-Deck.unr";
    // Without the hyphen this is coop against cop, and the third letter decides, o before p.
    QTest::newRow("inner hyphen ignored otherwise") << "co-op" << "cop";
    // The letters are the same, so the hyphen's place breaks the tie: after four letters goes
    // before after two.
    QTest::newRow("later hyphen first") << "coop-" << "co-op";
    QTest::newRow("accent after its letter") << "e.unr" << QStringLiteral("é.unr");
    QTest::newRow("accented letter before the next letter") << QStringLiteral("é.unr") << "f.unr";
    // By case alone é would go first, as lower case does; the accent has to be weighed before it.
    QTest::newRow("accent decides before case") << "E.unr" << QStringLiteral("é.unr");
    QTest::newRow("letter beyond the code page after its last letter")
        << QStringLiteral("ž.unr") << QStringLiteral("ł.unr");
    QTest::newRow("ideograph after letters") << "zz.unr" << QStringLiteral("中.unr");
    QTest::newRow("beyond the code page by code point") << QStringLiteral("ł.unr") << QStringLiteral("中.unr");
    // b before c decides, although ł alone would go before Ł.
    QTest::newRow("beyond the code page, case only breaks a tie") << QStringLiteral("Łb") << QStringLiteral("łc");
    QTest::newRow("beyond the code page, lower case first") << QStringLiteral("łb") << QStringLiteral("Łb");
    // In UTF-16 the second text starts with the surrogate 0xD83D, which is below 0xFFFD, so
    // comparing code units would turn this pair round.
    QTest::newRow("beyond the basic plane by code point")
        << QString(QChar(0xFFFD)) << QString::fromUcs4(U"\U0001F600");
    QTest::newRow("hyphen among letters beyond the code page")
        << QStringLiteral("łł-") << QStringLiteral("ł-ł");
}

void TestWordSort::ordered()
{
    QFETCH(QString, lower);
    QFETCH(QString, higher);
    QVERIFY2(compare(lower, higher) < 0, qPrintable(lower + " vs " + higher));
    QVERIFY(compare(higher, lower) > 0);
    QVERIFY(compareKeys(sortKey(lower), sortKey(higher)) < 0);
}

// These texts differ as strings yet compare as 0, so a zero from compare doesn't mean the names
// are identical.
void TestWordSort::equal_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");

    QTest::newRow("ligature weighs as its letters") << QStringLiteral("æ.unr") << "ae.unr";
    QTest::newRow("sharp s weighs as two") << QStringLiteral("straße") << "strasse";
    // The escape takes exactly four hex digits, so the D that follows is the first letter of Deck.
    QTest::newRow("soft hyphen ignored") << QStringLiteral("DM\u00ADDeck") << "DMDeck";
    // The first text holds e and a combining acute as two characters, the second a single é.
    QTest::newRow("decomposed accent is the letter") << QStringLiteral("e\u0301.unr") << QStringLiteral("é.unr");
}

void TestWordSort::equal()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QCOMPARE(compare(a, b), 0);
    QCOMPARE(compareKeys(sortKey(a), sortKey(b)), 0);
}

QTEST_GUILESS_MAIN(TestWordSort)
#include "tst_wordsort.moc"
