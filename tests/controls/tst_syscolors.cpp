/*
 * Checks how colour values turn into QColor, both resolved through the system colours and read
 * raw. Off Windows, initTestCase first installs a palette of distinct colours, and the expected
 * values are read back from it by role. On Windows the expected values come from GetSysColor
 * instead, and the role column goes unused.
 */
#include "platform/syscolors.h"

#include <QGuiApplication>
#include <QPalette>
#include <QTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

// The system colours the controls resolve: the window system's own table on
// Windows, the matching palette roles elsewhere.
class TestSysColors : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void systemColours_data();
    void systemColours();
    void plainColours_data();
    void plainColours();
};

void TestSysColors::initTestCase()
{
#ifndef Q_OS_WIN
    // A palette in which every role has a colour of its own, so that a role
    // mixed up with another shows.
    QPalette pal;
    // Shades run from 10 to 197 in steps of 17, so each channel stays within 0 to 255 and no two
    // roles match. WindowText, for instance, becomes (10, 245, 5).
    int shade = 10;
    for (QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Button, QPalette::Light, QPalette::Midlight,
          QPalette::Dark, QPalette::Mid, QPalette::Text, QPalette::BrightText,
          QPalette::ButtonText, QPalette::Base, QPalette::Window, QPalette::Shadow}) {
        pal.setColor(role, QColor(shade, 255 - shade, shade / 2));
        shade += 17;
    }
    // Must happen before any row is built, since plainColours_data already resolves a colour;
    // QtTest runs initTestCase ahead of the data functions.
    QGuiApplication::setPalette(pal);
#endif
}

void TestSysColors::systemColours_data()
{
    QTest::addColumn<TColor>("color");
    QTest::addColumn<int>("role"); // the palette role it maps to off Windows

    QTest::newRow("window text") << colors::WindowText << int(QPalette::WindowText);
    QTest::newRow("button face") << colors::BtnFace << int(QPalette::Button);
    QTest::newRow("button shadow") << colors::BtnShadow << int(QPalette::Dark);
    QTest::newRow("button highlight") << colors::BtnHighlight << int(QPalette::Light);
    QTest::newRow("3D dark shadow") << colors::DkShadow3D << int(QPalette::Shadow);
    QTest::newRow("3D light") << colors::Light3D << int(QPalette::Midlight);
    // Index 13 falls back to WindowText off Windows, while on Windows it is looked up like the
    // other entries.
    QTest::newRow("an entry without a role: window text")
        << TColor(colors::SystemFlag | 13) << int(QPalette::WindowText);
}

void TestSysColors::systemColours()
{
    QFETCH(TColor, color);
    QFETCH(int, role);
#ifdef Q_OS_WIN
    Q_UNUSED(role);
    // The mask strips the flag and leaves the table index. COLORREF keeps red in its lowest byte,
    // unlike QRgb, so the channels are taken out one by one.
    const COLORREF c = GetSysColor(int(color & 0xFF));
    QCOMPARE(platform::resolveColor(color), QColor(GetRValue(c), GetGValue(c), GetBValue(c)));
#else
    QCOMPARE(platform::resolveColor(color),
             QGuiApplication::palette().color(QPalette::Active, QPalette::ColorRole(role)));
#endif
}

void TestSysColors::plainColours_data()
{
    QTest::addColumn<TColor>("color");
    QTest::addColumn<QColor>("resolved");
    QTest::addColumn<QColor>("raw");

    QTest::newRow("RGB resolves to itself") << TColor(183293) << QColor(253, 203, 2)
                                            << QColor(253, 203, 2);
    QTest::newRow("red in the lowest byte") << TColor(0x0000FF) << QColor(255, 0, 0)
                                            << QColor(255, 0, 0);
    // The resolved cell comes from the function under test, so this row really pins the raw
    // reading: the index in the low byte is taken as red 20, and the flag is dropped.
    QTest::newRow("a system colour read raw")
        << colors::BtnHighlight << platform::resolveColor(colors::BtnHighlight) << QColor(20, 0, 0);
}

void TestSysColors::plainColours()
{
    QFETCH(TColor, color);
    QFETCH(QColor, resolved);
    QFETCH(QColor, raw);
    QCOMPARE(platform::resolveColor(color), resolved);
    QCOMPARE(platform::rawColor(color), raw);
}

// Creates the application object that the palette calls rely on.
QTEST_MAIN(TestSysColors)
#include "tst_syscolors.moc"
