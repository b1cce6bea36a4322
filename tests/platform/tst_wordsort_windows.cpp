// The portable word sort against the real lstrcmpA, on every pair of a set
// built to reach each weight: every character of the code page at the start,
// in the middle and at the end of a name; hyphen and apostrophe anywhere;
// case, accents and ligatures side by side. Prints lstrcmpA's order.
#include "platform/wordsort.h"

#include <QSet>
#include <QTest>

#include <algorithm>
#include <numeric>
#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

[[maybe_unused]] QList<QByteArray> generatedSet()
{
    QList<QByteArray> set;
    QSet<QByteArray> seen;
    const auto add = [&](const QByteArray &s) {
        if (!seen.contains(s)) {
            seen.insert(s);
            set.append(s);
        }
    };
    const auto bytes = [](std::initializer_list<unsigned char> list) {
        QByteArray b;
        for (unsigned char c : list)
            b.append(char(c));
        return b;
    };

    for (int c = 1; c < 256; ++c) {
        const QByteArray ch(1, char(c));
        add(ch + "b.unr");
        add("b" + ch + "b.unr");
        add("b.unr" + ch);
    }

    // Characters that only break ties, inserted once anywhere (each kind),
    // and twice (hyphen and apostrophe in every combination).
    const QByteArray tieBreakers = bytes({'-', '\'', 0x96, 0x97, 0x01, 0x7f});
    for (const QByteArray &base : {QByteArray("DMDeck"), QByteArray("coop"), QByteArray("ab")}) {
        add(base);
        for (qsizetype i = 0; i <= base.size(); ++i) {
            for (char t : tieBreakers)
                add(base.left(i) + t + base.mid(i));
            for (qsizetype j = i; j <= base.size(); ++j) {
                for (char s : {'-', '\''}) {
                    for (char t : {'-', '\''})
                        add(base.left(i) + s + base.mid(i, j - i) + t + base.mid(j));
                }
            }
        }
    }
    for (const char *name : {"DM-Deck.unr", "dm-deck.unr", "DMDeck.unr", "dmdeck.unr", "Dm-deck.unr",
                             "DM-deck.unr", "DM'Deck.unr", "DM-Deck-.unr", "[..]", "[_under]", "_x.unr"})
        add(name);

    // Case against accent: every letter of the code page next to a lower and
    // an upper case letter, before and after it.
    for (int c = 1; c < 256; ++c) {
        const QByteArray ch(1, char(c));
        // Latin-1 tells the letters apart except between 0x80 and 0x9F.
        if (!QChar(c).isLetter() && !bytes({0x83, 0x8A, 0x8C, 0x8E, 0x9A, 0x9C, 0x9E, 0x9F}).contains(char(c)))
            continue;
        add(ch + "a");
        add(ch + "A");
        add("a" + ch);
        add("A" + ch);
    }
    // Short words over plain, accented and upper case letters, a ligature,
    // hyphen and apostrophe.
    const QByteArray alphabet = bytes({'a', 'A', 0xE1, 0xC1, 0xE4, 0xC4, 0xE6, 0xC6, 'e', 0xE9, 0xC9, 'E', '-', '\''});
    for (char x : alphabet) {
        add(QByteArray(1, x));
        for (char y : alphabet)
            add(QByteArray(1, x) + y);
    }
    const QByteArray three = bytes({'a', 'A', 0xE1, 0xC1, 'e', 0xE9, '-'});
    for (char x : three) {
        for (char y : three) {
            for (char z : three)
                add(QByteArray(1, x) + y + z);
        }
    }
    // Ligatures and the letters they weigh as.
    const struct
    {
        unsigned char ligature;
        const char *letters;
    } ligatures[] = {{0xE6, "ae"}, {0xC6, "AE"}, {0x9C, "oe"}, {0x8C, "OE"}, {0xDF, "ss"}, {0xFE, "th"}, {0xDE, "TH"}};
    for (const auto &l : ligatures) {
        const QByteArray letters(l.letters);
        const QByteArray forms[] = {QByteArray(1, char(l.ligature)), letters, letters.toLower(), letters.toUpper(),
                                    letters.left(1).toUpper() + letters.mid(1).toLower(),
                                    letters.left(1) + '-' + letters.mid(1)};
        const QByteArray after[] = {"", "a", "-", bytes({0xE9}), "A", letters.right(1)};
        for (const QByteArray &form : forms) {
            for (const QByteArray &a : after) {
                add(form + a);
                add('-' + form + a);
            }
        }
    }
    return set;
}

#ifdef Q_OS_WIN
// What lstrcmpA works on: the bytes read in the code page.
QString fromAnsi(const QByteArray &ansi)
{
    const int n = MultiByteToWideChar(CP_ACP, 0, ansi.constData(), int(ansi.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.constData(), int(ansi.size()), w.data(), n);
    return QString::fromStdWString(w);
}

// For the log: the name as read, with controls and invisible spaces escaped.
QString shown(const QByteArray &ansi)
{
    QString s;
    for (QChar c : fromAnsi(ansi)) {
        if (c.category() == QChar::Other_Control || c == QChar(0xA0) || c == QChar(0xAD))
            s += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else
            s += c;
    }
    return s;
}

QByteArray windowsKey(const QByteArray &ansi)
{
    char key[1024];
    const int n = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY, ansi.constData(), -1, key, sizeof key);
    return QByteArray(key, n);
}
#endif

[[maybe_unused]] int sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

class TestWordSortWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void agreesWithLstrcmpA();
};

void TestWordSortWindows::initTestCase()
{
#ifdef Q_OS_WIN
    if (GetACP() != 1252)
        QSKIP("needs the Western code page");
#else
    QSKIP("Windows only");
#endif
}

void TestWordSortWindows::agreesWithLstrcmpA()
{
#ifdef Q_OS_WIN
    const QList<QByteArray> set = generatedSet();
    QStringList texts;
    for (const QByteArray &s : set)
        texts.append(fromAnsi(s));

    std::vector<qsizetype> order(set.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        return lstrcmpA(set[x].constData(), set[y].constData()) < 0;
    });
    qInfo("lstrcmpA's order of %lld names:", qlonglong(set.size()));
    QString line;
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0)
            line += lstrcmpA(set[order[k - 1]].constData(), set[order[k]].constData()) == 0 ? u" = " : u" < ";
        line += shown(set[order[k]]);
        if (line.size() > 100) {
            qInfo("%s", qUtf8Printable(line));
            line.clear();
        }
    }
    if (!line.isEmpty())
        qInfo("%s", qUtf8Printable(line));

    qlonglong pairs = 0;
    qlonglong disagree = 0;
    QString report;
    for (qsizetype i = 0; i < set.size(); ++i) {
        for (qsizetype j = i + 1; j < set.size(); ++j) {
            ++pairs;
            const int windows = sign(lstrcmpA(set[i].constData(), set[j].constData()));
            const int ours = platform::wordsort::compare(texts[i], texts[j]);
            if (windows == ours)
                continue;
            if (++disagree <= 20)
                report += QStringLiteral("\n[%1] vs [%2]: lstrcmpA %3, ours %4\n  keys %5 / %6\n  ours %7 / %8")
                              .arg(shown(set[i]), shown(set[j]))
                              .arg(windows)
                              .arg(ours)
                              .arg(QString::fromLatin1(windowsKey(set[i]).toHex(' ')),
                                   QString::fromLatin1(windowsKey(set[j]).toHex(' ')),
                                   QString::fromLatin1(platform::wordsort::sortKey(texts[i]).toHex(' ')),
                                   QString::fromLatin1(platform::wordsort::sortKey(texts[j]).toHex(' ')));
        }
    }
    qInfo("%lld names, %lld pairs checked, %lld disagree", qlonglong(set.size()), pairs, disagree);
    QVERIFY2(disagree == 0, qUtf8Printable(report));
#endif
}

QTEST_GUILESS_MAIN(TestWordSortWindows)
#include "tst_wordsort_windows.moc"
