#include "app/application.h"
#include "app/applicationtitle.h"
#include "app/mainwindow.h"
#include "compress/compressthread.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gromble"));
    ApplicationTitle::instance().setText(QStringLiteral("Gromble"));
    Tfrm_UZ_main frm_UZ_main;
    frm_UZ_main.show();
    const int status = app.exec();
    TCompressThread::waitForEndingThreads(3000);
    return status;
}
