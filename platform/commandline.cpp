#include "platform/childprocess.h"

#include <algorithm>
#include <utility>

namespace platform {

bool ChildProcess::beginWait()
{
    m_startError.clear();
    m_crashed = false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_waited = false;
    m_terminated = false;
    if (std::exchange(m_cancelRequested, false)) {
        m_terminated = true;
        m_waited = true;
        m_startError = QStringLiteral("cancelled before it started");
        return false;
    }
    return true;
}

void ChildProcess::endWait()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_waited = true;
    m_cancelRequested = false;
}

bool ChildProcess::wasTerminated() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_terminated;
}

QString quoteWindowsArgument(const QString &argument)
{
    const auto special = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')
            || c == QLatin1Char('\v') || c == QLatin1Char('"');
    };
    if (!argument.isEmpty() && std::none_of(argument.begin(), argument.end(), special))
        return argument;
    QString out = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"')) {
            // 2n backslashes and \" read back as n backslashes and a quote.
            out += QString(backslashes * 2 + 1, QLatin1Char('\\'));
            out += c;
        } else {
            out += QString(backslashes, QLatin1Char('\\'));
            out += c;
        }
        backslashes = 0;
    }
    // Backslashes in front of the closing quote must not escape it.
    out += QString(backslashes * 2, QLatin1Char('\\'));
    out += QLatin1Char('"');
    return out;
}

QString windowsCommandLine(const QString &program, const QStringList &arguments)
{
    // The program's own name is read up to the next quote without escapes,
    // and a Windows path can't hold a quote: quotes around it suffice.
    QString line = program.contains(QLatin1Char(' ')) || program.contains(QLatin1Char('\t'))
        ? QLatin1Char('"') + program + QLatin1Char('"')
        : program;
    for (const QString &argument : arguments) {
        line += QLatin1Char(' ');
        line += quoteWindowsArgument(argument);
    }
    return line;
}

} // namespace platform
