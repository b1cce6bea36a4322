#pragma once

#include <QApplication>

// The toolkit's application object, with the general error report as the
// last catch for anything an event handler lets escape.
class Application : public QApplication
{
    Q_OBJECT

public:
    Application(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
