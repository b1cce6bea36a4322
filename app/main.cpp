#include "app/application.h"
#include "app/applicationtitle.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "platform/filename.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// The files named on the command line (what the toolkit's own options
// leave), as full paths: taken from the folder the program was started in,
// before the browser makes its own folder the working one.
QStringList givenFiles(int argc, char *argv[])
{
    QStringList files;
#ifdef Q_OS_WIN
    // The system's wide command line: the names as they are.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    const QStringList words = QCoreApplication::arguments().mid(1);
#else
    // A name is bytes here: those that are no UTF-8 stay recognisable.
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words.append(platform::decodeFileName(QByteArray(argv[i])));
#endif
    for (const QString &word : words) {
        if (!word.isEmpty())
            files.append(QDir::toNativeSeparators(QFileInfo(word).absoluteFilePath()));
    }
    return files;
}

} // namespace

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gromble"));
    ApplicationTitle::instance().setText(QStringLiteral("Gromble"));
    const QStringList files = givenFiles(argc, argv);
    // The window goes before the toolkit does: its run gives its workers
    // back, and those of Gromble's own compressor that closing it stopped
    // end with it (ThreadWorkerFactory).
    Tfrm_UZ_main frm_UZ_main;
    frm_UZ_main.show();
    // Once the window is up, with its settings read.
    if (!files.isEmpty())
        QTimer::singleShot(0, &frm_UZ_main, [&] { errorreport::guard([&] { frm_UZ_main.openFiles(files); }); });
    return app.exec();
}
