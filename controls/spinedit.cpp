/*
 * Keeps a number in a line edit that the user can step or empty but not type into. Stepping by
 * button, arrow key or menu passes through the clamping in setValue(), which records the new text
 * in m_text before putting it in the edit, because validate() accepts only that text or an empty
 * one. The edit's textChanged then stores the text again and emits valueChanged, also when the
 * user empties it.
 */
#include "controls/spinedit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>

#include <algorithm>

SpinEdit::SpinEdit(QWidget *parent)
    : QAbstractSpinBox(parent)
{
    // The text is the value; the spin box's own text-to-value machinery stays out of it.
    setKeyboardTracking(false);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lineEdit()->setMaxLength(1);
    lineEdit()->setAcceptDrops(false);
    connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString &text) {
        m_text = text;
        update();
        emit valueChanged(intValue());
    });
    connect(this, &SpinEdit::keyRefused, this, [] { QApplication::beep(); });
    setValue(3);
}

void SpinEdit::setRange(int minimum, int maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, so 5 and 2 give the range 5 to 5; std::clamp
    // needs bounds in order.
    m_maximum = std::max(minimum, maximum);
    // An emptied edit stays empty instead of being filled with the minimum.
    if (!m_text.isEmpty())
        setValue(intValue());
}

void SpinEdit::setValue(int value)
{
    const QString text = QString::number(std::clamp(value, m_minimum, m_maximum));
    // An unchanged text ends here, so no valueChanged follows.
    if (text == lineEdit()->text())
        return;
    // Known before the edit checks it, so that the edit takes it for valid.
    m_text = text;
    lineEdit()->setText(text);
}

int SpinEdit::intValue() const
{
    bool ok = false;
    const int v = m_text.toInt(&ok);
    return ok ? std::clamp(v, m_minimum, m_maximum) : m_minimum;
}

void SpinEdit::stepBy(int steps)
{
    // An empty edit counts as the minimum: with 1 to 9, one step up from empty shows 2.
    setValue(intValue() + steps);
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    StepEnabled enabled = StepNone;
    if (intValue() < m_maximum)
        enabled |= StepUpEnabled;
    if (intValue() > m_minimum)
        enabled |= StepDownEnabled;
    return enabled;
}

QValidator::State SpinEdit::validate(QString &input, int &) const
{
    // Whatever way text comes in (typing, pasting, dropping, an input method),
    // only emptying the edit is allowed.
    return (input.isEmpty() || input == m_text) ? QValidator::Acceptable : QValidator::Invalid;
}

void SpinEdit::keyPressEvent(QKeyEvent *event)
{
    // Tested first, since Ctrl+V counts as a shortcut below and would reach the base class. No
    // keyRefused is emitted here.
    if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Paste)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    // Ctrl+A, Ctrl+C and the like are shortcuts; AltGr (Ctrl+Alt on Windows) types.
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shortcut = (mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::AltModifier);
    // Backspace is named by key because its text is not printable; Delete passes on to the base
    // class.
    const bool typed = event->key() == Qt::Key_Backspace
        || (!shortcut && !text.isEmpty() && text.at(0).isPrint());
    if (typed) {
        event->accept();
        emit keyRefused();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void SpinEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QPointer<QMenu> menu = lineEdit()->createStandardContextMenu();
    if (!menu)
        return;
    for (QAction *action : menu->actions()) {
        const QString name = action->objectName();
        if (name == QLatin1String("edit-cut") || name == QLatin1String("edit-paste"))
            action->setEnabled(false);
    }
    menu->addSeparator();
    QAction *up = menu->addAction(tr("&Step up"));
    QAction *down = menu->addAction(tr("Step &down"));
    up->setEnabled(stepEnabled() & StepUpEnabled);
    down->setEnabled(stepEnabled() & StepDownEnabled);
    // Dismissing the menu returns null, which matches neither action.
    const QAction *chosen = menu->exec(event->globalPos());
    delete menu;
    if (chosen == up)
        stepBy(1);
    else if (chosen == down)
        stepBy(-1);
    event->accept();
}
