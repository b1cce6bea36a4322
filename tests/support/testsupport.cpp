/*
 * Backs window tests with hooks in place of user-facing effects: error reports land in a list,
 * opened addresses are recorded, and modal dialogs get a scripted answer. A test adjusts
 * `services` first and then calls `create`, since the window is built from them as they stand. The
 * dialog hook reads `answerDialog` at each call, so that one may be set later.
 */
#include "support/testsupport.h"

#include "app/errorreport.h"
#include "app/mainwindow.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStyleOptionSpinBox>

namespace testsupport {

ErrorCapture::ErrorCapture()
{
    errorreport::setSink([this](const QString &text) { reports.append(text); });
}

ErrorCapture::~ErrorCapture()
{
    // The sink holds `this`, so it must go before the object does. It is emptied, not set back to
    // an earlier one.
    errorreport::setSink({});
}

WindowFixture::WindowFixture()
{
    services.shell = &shell;
    services.programDir = dir.path();
    // No version hosts: the update check's tick ends it without a connection.
    services.versionHosts.clear();
    services.execDialog = [this](QDialog &dialog) {
        Dialog d{QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle(), {}};
        if (auto *box = qobject_cast<QMessageBox *>(&dialog))
            d.text = box->text();
        dialogs.append(d);
        return answerDialog ? answerDialog(dialog) : int(QDialog::Rejected);
    };
}

// Defined here because destroying `win` needs the complete window type, which the header only
// declares.
WindowFixture::~WindowFixture() = default;

Tfrm_UZ_main &WindowFixture::create()
{
    win = std::make_unique<Tfrm_UZ_main>(services);
    return *win;
}

Tfrm_UZ_main &WindowFixture::window()
{
    // A second `create` replaces the window; this one reuses it.
    return win ? *win : create();
}

QPoint spinButtonCentre(QAbstractSpinBox &spin, QStyle::SubControl button)
{
    QStyleOptionSpinBox opt;
    opt.initFrom(&spin);
    opt.rect = spin.rect();
    opt.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame
        | QStyle::SC_SpinBoxEditField;
    opt.buttonSymbols = spin.buttonSymbols();
    opt.frame = spin.hasFrame();
    // Both steps count as enabled, whatever the spin box's value.
    opt.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    return spin.style()->subControlRect(QStyle::CC_SpinBox, &opt, button, &spin).center();
}

int chooseFolderIn(QDialog &dialog, const QString &folder)
{
    auto *files = qobject_cast<QFileDialog *>(&dialog);
    if (!files)
        return QDialog::Rejected;
    // The system's own dialog takes its selection from a person only.
    files->setOption(QFileDialog::DontUseNativeDialog);
    files->setDirectory(folder);
    files->selectFile(folder);
    return QDialog::Accepted;
}

} // namespace testsupport
