#pragma once

#include <QAbstractSpinBox>

// Spin edit for a small whole number whose text can't be typed into: typed
// characters are refused with a beep, cut and paste do nothing, and only the
// Delete key can still remove the digit. The value changes by the up and down
// buttons and arrow keys, within the range. The text is the value: an empty
// text reads as the minimum.
class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT

public:
    explicit SpinEdit(QWidget *parent = nullptr);

    int minimum() const { return m_minimum; }
    int maximum() const { return m_maximum; }
    // The range, 1 to 9 until set; the value is brought into it.
    void setRange(int minimum, int maximum);

    // Shows `value`, brought to the nearer bound when it is out of range.
    void setValue(int value);
    int value() const { return intValue(); }
    // The value as an integer, read from the text as it stands; a text that is
    // not a number reads as the minimum.
    int intValue() const;

    void stepBy(int steps) override;

signals:
    void valueChanged(int value);
    // A key was refused (the user hears a beep).
    void keyRefused();

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int m_minimum = 1;
    int m_maximum = 9;
    // The text as the program set it, or emptied by Delete: the only texts
    // the edit may hold.
    QString m_text;
};
