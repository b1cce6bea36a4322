#include "app/application.h"
#include "app/applicationtitle.h"
#include "app/mainwindow.h"
#include "compress/compressthread.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gromble"));
    ApplicationTitle::instance().setText(QStringLiteral("Gromble"));
    int status = 0;
    {
        Tfrm_UZ_main frm_UZ_main;
        frm_UZ_main.show();
        status = app.exec();
    }
    // The window's run has given its workers back: those of Gromble's own
    // compressor that closing the window stopped end now, before the
    // toolkit does.
    TCompressThread::waitForEndingThreads(3000);
    return status;
}
