/*
 * Passes each event on to the toolkit and turns an exception that escapes a handler into an error
 * report, so the event loop keeps running.
 */
#include "app/application.h"

#include "app/errorreport.h"

Application::Application(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        errorreport::report(errorreport::textOf(e));
    } catch (...) {
        errorreport::report(QStringLiteral("Unknown error"));
    }
    return false;
}
