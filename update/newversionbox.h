#pragma once

#include <QMessageBox>

// The question whether to go and get a newer version: Yes (the default) or
// No (also Escape), centred on the screen rather than over the window, so it
// reads as news from outside the program's own work.
class NewVersionBox : public QMessageBox
{
    Q_OBJECT

public:
    NewVersionBox(const QString &text, QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
};
