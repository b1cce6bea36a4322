/*
 * Checks that SpinEdit holds one digit from 1 to 9 that changes by stepping, by setValue() or by
 * deleting it, but not by typing or pasting. Tables of rows feed keys, button clicks and
 * out-of-range values to a fresh SpinEdit. Results are read twice, as the number from intValue()
 * and as the text of the inner line edit, because the two can differ: an emptied edit shows
 * nothing yet reads as 1. The last two tests go around the key handling, through the line edit
 * itself and through a change of focus.
 */
#include "controls/spinedit.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QTest>

namespace {

QLineEdit *editOf(SpinEdit &spin)
{
    // Finds the editor among the spin box's children. The spin box keeps ownership, so the pointer
    // must not outlive it, and callers use it without a null check.
    return spin.findChild<QLineEdit *>();
}

} // namespace

class TestSpinEdit : public QObject
{
    Q_OBJECT

private slots:
    void keys_data();
    void keys();
    void buttonsStepWithinRange_data();
    void buttonsStepWithinRange();
    void valueBroughtIntoRange_data();
    void valueBroughtIntoRange();
    void textCannotComeInOtherWays();
    void emptiedTextStaysWhenFocusLeaves();
};

void TestSpinEdit::keys_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QTestEventList>("events");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    // Expected number of keyRefused signals over the whole key sequence, not per key.
    QTest::addColumn<int>("beeps");

    // Turns a list of key and modifier pairs into clicks that keys() replays in order.
    auto keys = [](std::initializer_list<std::pair<Qt::Key, Qt::KeyboardModifiers>> list) {
        QTestEventList events;
        for (const auto &[key, mods] : list)
            events.addKeyClick(key, mods);
        return events;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("up arrow") << 3 << keys({{Qt::Key_Up, none}}) << "4" << 4 << 0;
    QTest::newRow("down arrow") << 3 << keys({{Qt::Key_Down, none}}) << "2" << 2 << 0;
    QTest::newRow("up arrow at 9") << 9 << keys({{Qt::Key_Up, none}}) << "9" << 9 << 0;
    QTest::newRow("down arrow at 1") << 1 << keys({{Qt::Key_Down, none}}) << "1" << 1 << 0;
    // Page Up from 3 has to land on 9, not stay at 3 because a full page does not fit.
    QTest::newRow("page up goes no further than 9") << 3 << keys({{Qt::Key_PageUp, none}}) << "9" << 9 << 0;
    QTest::newRow("digit typed") << 3 << keys({{Qt::Key_5, none}}) << "3" << 3 << 1;
    QTest::newRow("digit typed over the selection")
        << 3 << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_7, none}}) << "3" << 3 << 1;
    QTest::newRow("letter typed") << 3 << keys({{Qt::Key_A, none}}) << "3" << 3 << 1;
    QTest::newRow("blank typed") << 3 << keys({{Qt::Key_Space, none}}) << "3" << 3 << 1;
    QTest::newRow("backspace") << 3 << keys({{Qt::Key_End, none}, {Qt::Key_Backspace, none}}) << "3" << 3 << 1;
    // Delete is accepted where Backspace is refused, so this row expects empty text and no signal.
    QTest::newRow("delete removes the digit, reads as 1")
        << 5 << keys({{Qt::Key_Home, none}, {Qt::Key_Delete, none}}) << "" << 1 << 0;
    // Stepping starts from what the empty text reads as: 1 plus one step gives 2, not 6 from the
    // former 5.
    QTest::newRow("up arrow after delete")
        << 5 << keys({{Qt::Key_Home, none}, {Qt::Key_Delete, none}, {Qt::Key_Up, none}}) << "2" << 2 << 0;
    // Cut and paste shortcuts leave the digit alone as well, but without a keyRefused signal,
    // unlike typed characters.
    QTest::newRow("cut with ctrl+x") << 3 << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier}})
                                     << "3" << 3 << 0;
    QTest::newRow("cut with shift+delete")
        << 3 << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Delete, Qt::ShiftModifier}}) << "3" << 3 << 0;
    QTest::newRow("paste with ctrl+v")
        << 3 << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_V, Qt::ControlModifier}}) << "3" << 3 << 0;
    QTest::newRow("paste with shift+insert")
        << 3 << keys({{Qt::Key_A, Qt::ControlModifier}, {Qt::Key_Insert, Qt::ShiftModifier}}) << "3" << 3 << 0;
}

void TestSpinEdit::keys()
{
    QFETCH(int, start);
    QFETCH(QTestEventList, events);
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(int, beeps);
    // 7 is in range and is not a start value in the rows, so a paste that got through would show
    // up in the text.
    QApplication::clipboard()->setText(QStringLiteral("7"));
    SpinEdit spin;
    spin.setValue(start);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    // Attached after setValue() and show(), so that it counts refusals from the replayed keys
    // alone.
    QSignalSpy refused(&spin, &SpinEdit::keyRefused);
    events.simulate(&spin);
    QCOMPARE(editOf(spin)->text(), text);
    QCOMPARE(spin.intValue(), value);
    QCOMPARE(refused.size(), beeps);
}

void TestSpinEdit::buttonsStepWithinRange_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("value");
    QTest::newRow("up") << 3 << true << 4;
    QTest::newRow("down") << 3 << false << 2;
    QTest::newRow("up at 9") << 9 << true << 9;
    QTest::newRow("down at 1") << 1 << false << 1;
}

void TestSpinEdit::buttonsStepWithinRange()
{
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(int, value);
    SpinEdit spin;
    spin.resize(84, 22);
    spin.setValue(start);
    spin.show();
    QVERIFY(QTest::qWaitForWindowExposed(&spin));
    QTest::mouseClick(&spin, Qt::LeftButton, Qt::NoModifier,
                      testsupport::spinButtonCentre(spin, up ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown));
    QCOMPARE(spin.intValue(), value);
    QCOMPARE(editOf(spin)->text(), QString::number(value));
}

void TestSpinEdit::valueBroughtIntoRange_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("value");
    QTest::newRow("0 to 1") << 0 << 1;
    QTest::newRow("12 to 9") << 12 << 9;
    QTest::newRow("in range") << 6 << 6;
}

void TestSpinEdit::valueBroughtIntoRange()
{
    QFETCH(int, set);
    QFETCH(int, value);
    SpinEdit spin;
    // A new SpinEdit starts at 3, before any setValue().
    QCOMPARE(spin.intValue(), 3);
    spin.setValue(set);
    QCOMPARE(spin.intValue(), value);
    QCOMPARE(editOf(spin)->text(), QString::number(value));
}

// Pasting by mouse, dropping text or an input method go through the edit itself.
void TestSpinEdit::textCannotComeInOtherWays()
{
    SpinEdit spin;
    QApplication::clipboard()->setText(QStringLiteral("7"));
    // With the digit selected, an accepted paste would leave a valid "7". The refusal therefore
    // cannot come from a text that is too long or out of range, such as "37".
    editOf(spin)->selectAll();
    editOf(spin)->paste();
    QCOMPARE(editOf(spin)->text(), "3");
    editOf(spin)->selectAll();
    editOf(spin)->insert(QStringLiteral("8"));
    QCOMPARE(editOf(spin)->text(), "3");
    QCOMPARE(spin.intValue(), 3);
}

// Leaving the edit must not put the old digit back: the empty text still reads as 1.
void TestSpinEdit::emptiedTextStaysWhenFocusLeaves()
{
    QWidget window;
    auto *spin = new SpinEdit(&window);
    auto *other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    spin->setFocus();
    // Home puts the cursor before the digit, so that Delete has something to remove.
    QTest::keyClick(spin, Qt::Key_Home);
    QTest::keyClick(spin, Qt::Key_Delete);
    other->setFocus();
    QTRY_VERIFY(other->hasFocus());
    // Return goes straight to the spin box although the focus is elsewhere, so committing the
    // empty text is tested as well as leaving it.
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(editOf(*spin)->text(), QString());
    QCOMPARE(spin->intValue(), 1);
}

QTEST_MAIN(TestSpinEdit)
#include "tst_spinedit.moc"
