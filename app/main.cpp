#include "app/application.h"
#include "app/applicationtitle.h"
#include "app/mainwindow.h"

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Gromble"));
    ApplicationTitle::instance().setText(QStringLiteral("Gromble"));
    // The window goes before the toolkit does: its run gives its workers
    // back, and those of Gromble's own compressor that closing it stopped
    // end with it (ThreadWorkerFactory).
    Tfrm_UZ_main frm_UZ_main;
    frm_UZ_main.show();
    return app.exec();
}
