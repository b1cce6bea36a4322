#pragma once

#include <QString>

#include <functional>
#include <stdexcept>

class QObject;

// An error that a handler raises for the user to see, with its text.
class GrombleError : public std::runtime_error
{
public:
    explicit GrombleError(const QString &text);
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The application's general error report: every error that escapes an event
// handler ends up here and is shown in a message box (its text, the
// application title, an error icon); then the program goes on with the next event.
namespace errorreport {

using Sink = std::function<void(const QString &text)>;

void report(const QString &text);

// Replaces what report() does (tests observe the report here instead of a
// modal box); an empty sink restores the message box. Returns the previous sink.
Sink setSink(Sink sink);

QString textOf(const std::exception &e);

// Runs `f`, reporting anything it throws.
template <typename F> void guard(F &&f) noexcept
{
    try {
        f();
    } catch (const std::exception &e) {
        report(textOf(e));
    } catch (...) {
        report(QStringLiteral("Unknown error"));
    }
}

// Shows the report once control is back in the event loop, unless `context`
// is gone by then.
void reportLater(QObject *context, const QString &text);

// Runs `f`; anything it throws is reported after the caller has returned. A
// drop's source (a file manager) waits until the drop has been handled, and
// must not wait for our message box.
template <typename F> void guardLater(QObject *context, F &&f) noexcept
{
    try {
        f();
    } catch (const std::exception &e) {
        reportLater(context, textOf(e));
    } catch (...) {
        reportLater(context, QStringLiteral("Unknown error"));
    }
}

} // namespace errorreport
