#pragma once

#include "app/services.h"
#include "platform/shellopen.h"
#include "support/filesupport.h"

#include <QEvent>
#include <QStyle>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QAbstractSpinBox;
class QDialog;
class Tfrm_UZ_main;

namespace testsupport {

// Records the addresses handed to it instead of starting a browser or mail program.
class RecordingShellOpener : public platform::ShellOpener
{
public:
    void open(const QString &address) override { opened.append(address); }
    QStringList opened;
};

// Collects what the general error report would show, for as long as it lives.
class ErrorCapture
{
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture &) = delete;
    ErrorCapture &operator=(const ErrorCapture &) = delete;
    QStringList reports;
};

// A main window on services a test controls: its program folder is a fresh
// temporary directory, addresses are recorded, and modal dialogs go to
// `answerDialog` (by default each is rejected and recorded in `dialogs`).
struct WindowFixture
{
    WindowFixture();
    ~WindowFixture();

    // The program folder: Gromble.ini lives here.
    QString programDir() const { return dir.path(); }
    Tfrm_UZ_main &window();
    // Creates the window now with the services as they stand.
    Tfrm_UZ_main &create();

    QTemporaryDir dir;
    RecordingShellOpener shell;
    Services services;
    struct Dialog
    {
        QString className;
        QString title;
        QString text;
    };
    QList<Dialog> dialogs;
    std::function<int(QDialog &)> answerDialog;
    std::unique_ptr<Tfrm_UZ_main> win;
};

// Counts the paint events of the widgets it is installed on as an event filter.
class PaintCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Where a button of a spin edit is drawn, as its style lays it out.
QPoint spinButtonCentre(QAbstractSpinBox &spin, QStyle::SubControl button);

// Answers a folder dialog as a person choosing `folder` would; any other
// dialog is rejected.
int chooseFolderIn(QDialog &dialog, const QString &folder);

} // namespace testsupport
