// Settings file and game directory: read when the window is first shown,
// written when it closes; the game directory chosen in a folder dialog.
#include "app/mainwindow.h"

#include "app/applicationtitle.h"
#include "app/browsedirectorydialog.h"
#include "controls/spinedit.h"
#include "gamedir/gamedir.h"
#include "platform/fileaccess.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "settings/settings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

QString Tfrm_UZ_main::settingsFile() const
{
    return m_services.settingsFile.isEmpty() ? settings::settingsPath(m_services.programDir)
                                             : m_services.settingsFile;
}

void Tfrm_UZ_main::FormShow(QObject *)
{
    using namespace settings;
    const FileValues values = readFile(settingsFile());
    UTDir = values.utDir;
    se_MaxThreads->setValue(values.threads());
    // The timer has run since the window was created: "on" leaves it be.
    if (!values.checksVersion())
        tmr_VerCheck->stop();
    m_skipUpToDateRead = values.skipsUpToDate();
    m_skipUpToDateAction->setChecked(m_skipUpToDateRead);
    m_redirectDirRead = values.redirectDir;
    m_redirectDir = m_redirectDirRead;
    m_builtinCompressorRead = values.builtinCompressor();
    m_builtinCompressorAction->setChecked(m_builtinCompressorRead);
    m_signature = values.signature();
    m_signatureAsked = values.asksSignature();
    m_settingsProblem = values.problem;
    m_unknownCompressor = values.unknownValue(CompressorKey);
    m_unknownSkipUpToDate = values.unknownValue(SkipUpToDateKey);
    m_unknownNewFormat = values.unknownValue(NewFormatKey);

    if (UTDir.isEmpty())
        UTDir = discoverUtDir(m_services.registry, m_services.dataHome);

    ListDirectory(firstListing(UTDir, m_services.programDir));
}

QStringList Tfrm_UZ_main::runSettingsNotes() const
{
    QStringList notes;
    if (!m_settingsProblem.isEmpty())
        notes << m_settingsProblem;
    const QString file = settings::FileName + QStringLiteral(": ");
    if (!m_unknownCompressor.isEmpty() && m_builtinCompressorAction->isChecked() == m_builtinCompressorRead)
        notes << file + m_unknownCompressor;
    if (!m_unknownSkipUpToDate.isEmpty() && m_skipUpToDateAction->isChecked() == m_skipUpToDateRead)
        notes << file + m_unknownSkipUpToDate;
    if (!m_unknownNewFormat.isEmpty())
        notes << file + m_unknownNewFormat;
    return notes;
}

void Tfrm_UZ_main::FormClose(QObject *)
{
    using namespace settings;
    const QString file = settingsFile();
    // The per-user folder may not exist yet; the program's own always does.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Each key on its own: one refused value doesn't cost the other.
    QStringList why;
    const auto write = [&](const QString &key, const QString &value) {
        QString error;
        if (!platform::writeProfileString(file, Section, key, value, &error))
            why << error;
    };
    write(UTDirKey, UTDir);
    write(MaxThreadsKey, QString::number(se_MaxThreads->intValue()));
    // Written only when changed, so a file that never used them stays as it was.
    if (m_skipUpToDateAction->isChecked() != m_skipUpToDateRead)
        write(SkipUpToDateKey, m_skipUpToDateAction->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (m_redirectDir != m_redirectDirRead)
        write(RedirectDirKey, m_redirectDir);
    if (m_builtinCompressorAction->isChecked() != m_builtinCompressorRead)
        write(CompressorKey, m_builtinCompressorAction->isChecked() ? BuiltinCompressor : GameCompressor);
    if (why.isEmpty())
        return;
    why.removeDuplicates();
    // The window closes all the same; the user should know this run's settings are lost.
    QMessageBox box(QMessageBox::Warning, ApplicationTitle::instance().text(),
                    QStringLiteral("The settings could not be saved to\n%1\n\n%2")
                        .arg(QDir::toNativeSeparators(file), why.join(QLatin1Char('\n'))),
                    QMessageBox::Ok, this);
    execDialog(box);
}

void Tfrm_UZ_main::btn_UTdirClick(QObject *)
{
    dbd_UTDir->setSelection(UTDir);
    if (execDialog(*dbd_UTDir) != QDialog::Accepted)
        return;
    // OK with nothing selected chooses nothing.
    const QString chosen = dbd_UTDir->selection();
    if (!chosen.isEmpty())
        UTDir = chosen + QDir::separator();
}

void Tfrm_UZ_main::dbd_UTDirSelChanged(QObject *, const QString &NewSel)
{
    if (NewSel.isEmpty())
        return;
    const bool found = gamedir::findCompressor(NewSel).found();
    dbd_UTDir->setOkEnabled(found);
    dbd_UTDir->setStatusText(found ? QStringLiteral("Unreal Tournament base directory found.")
                                   : QStringLiteral("This is NOT the Unreal Tournament base directory."));
}
