#include "update/newversionbox.h"

#include <QScreen>

NewVersionBox::NewVersionBox(const QString &text, QWidget *parent)
    : QMessageBox(QMessageBox::Question, QStringLiteral("Gromble"), text,
                  QMessageBox::Yes | QMessageBox::No, parent)
{
    setObjectName(QStringLiteral("NewVersionBox"));
    setTextFormat(Qt::PlainText);
    setDefaultButton(QMessageBox::Yes);
    setEscapeButton(QMessageBox::No);
}

void NewVersionBox::showEvent(QShowEvent *event)
{
    // The box has its final size only once QMessageBox has laid it out here;
    // a dialog with a parent would otherwise be centred over the parent.
    QMessageBox::showEvent(event);
    if (QScreen *s = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}
