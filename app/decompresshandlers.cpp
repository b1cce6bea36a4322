// The queue menu's decompression: the .uz files and the folder chosen in
// two dialogs (or the files given to the program and the folder), the batch
// handed to DecompressionRun, what it is at in the queue's footer meanwhile,
// and its one message at the end. The queue itself is left alone.
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "compress/queueview.h"
#include "decompress/decompressionreport.h"
#include "decompress/decompressionrun.h"
#include "text/readable.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>

namespace {
const QString ReportTitle = QStringLiteral("Decompress .uz files");
// More lines than this about single files go under the message's details,
// so that the counts and its button stay on the screen.
constexpr int MaxLinesShown = 10;

// What the footer says while the batch is at `at`.
QString decompressionActivity(const DecompressionRun::Activity &at)
{
    // The package's size is known only once it is whole: the bytes so far,
    // none while the decode's first stages go over the whole .uz.
    const QString head =
        QStringLiteral("Decompressing %1 of %2: %3").arg(at.index + 1).arg(at.count).arg(QFileInfo(at.file).fileName());
    if (at.decoded <= 0)
        return head + QStringLiteral(", decoding...");
    return head + QStringLiteral(", %1 so far").arg(readable::byteCount(at.decoded));
}
} // namespace

void Tfrm_UZ_main::wireDecompression()
{
    m_decompressionRun = std::make_unique<DecompressionRun>();
    // The footer says what the batch is at, and then what it said before.
    connect(m_decompressionRun.get(), &DecompressionRun::working, this, [this] {
        const DecompressionRun::Activity at = m_decompressionRun->activity();
        // A compression run's totals that came meanwhile are left alone.
        if (!at.file.isEmpty() && lv_Files->footer() == m_decompressionFooter) {
            m_decompressionFooter = decompressionActivity(at);
            lv_Files->setFooter(m_decompressionFooter);
        }
    });
    connect(m_decompressionRun.get(), &DecompressionRun::finished, this, [this](bool aborted) {
        if (lv_Files->footer() == m_decompressionFooter)
            lv_Files->setFooter(m_footerBeforeDecompression);
        m_decompressAction->setEnabled(true);
        // Only closing the window stops a batch: it wants no message then.
        if (!aborted)
            errorreport::guard([this] { reportDecompression(); });
    });
}

void Tfrm_UZ_main::decompressFiles()
{
    if (m_decompressionRun->isActive())
        return;
    QFileDialog files(this, QStringLiteral("Choose the .uz files to decompress"), FCurrentDir,
                      QStringLiteral(".uz files (*.uz)"));
    files.setObjectName(QStringLiteral("decompressFilesDialog"));
    files.setFileMode(QFileDialog::ExistingFiles);
    if (execDialog(files) != QDialog::Accepted || files.selectedFiles().isEmpty())
        return;
    QStringList uzFiles;
    for (const QString &file : files.selectedFiles())
        uzFiles.append(QDir::toNativeSeparators(file));
    decompressUzFiles(uzFiles);
}

void Tfrm_UZ_main::decompressUzFiles(const QStringList &uzFiles)
{
    if (m_decompressionRun->isActive() || uzFiles.isEmpty())
        return;
    QFileDialog folder(this, QStringLiteral("Choose where the packages go"),
                       decompression::folderToOffer(UTDir, uzFiles.constFirst()));
    folder.setObjectName(QStringLiteral("decompressFolderDialog"));
    folder.setFileMode(QFileDialog::Directory);
    folder.setOption(QFileDialog::ShowDirsOnly);
    if (execDialog(folder) != QDialog::Accepted || folder.selectedFiles().isEmpty())
        return;

    decompression::Options options;
    options.target.place = decompression::Target::Place::Folder;
    options.target.folder = QDir::toNativeSeparators(folder.selectedFiles().constFirst());
    options.force = false;
    if (m_decompressionRun->start(uzFiles, options)) {
        m_decompressAction->setEnabled(false);
        m_decompressFolder = options.target.folder;
        m_footerBeforeDecompression = lv_Files->footer();
        m_decompressionFooter = m_footerBeforeDecompression;
    }
}

void Tfrm_UZ_main::reportDecompression()
{
    const std::vector<decompression::Result> &results = m_decompressionRun->results();
    const bool anyFailed = std::any_of(results.begin(), results.end(), [](const decompression::Result &r) {
        return r.kind == decompression::Result::Kind::Failed;
    });
    QMessageBox box(anyFailed ? QMessageBox::Warning : QMessageBox::Information, ReportTitle, {},
                    QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("decompressReport"));
    const decompression::Report report = decompression::report(results);
    // The counts, and where the packages went.
    const QString head = report.counts + QStringLiteral("\nFolder: ") + m_decompressFolder;
    if (report.lines.isEmpty()) {
        box.setText(head);
    } else if (report.lines.size() <= MaxLinesShown) {
        box.setText(head + QStringLiteral("\n\n") + report.lines.join(QLatin1Char('\n')));
    } else {
        box.setText(head + QStringLiteral("\n\nEach file's reason or note is under \"Show Details...\"."));
        box.setDetailedText(report.lines.join(QLatin1Char('\n')));
    }
    execDialog(box);
}
