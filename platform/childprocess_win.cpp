#include "platform/childprocess.h"
#include "platform/ansi.h"

#include <QDir>
#include <QScopeGuard>

#include <utility>
#include <vector>

#include <windows.h>

namespace platform {

namespace {

QString systemErrorText(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                       | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = n ? QString::fromWCharArray(text, int(n)).trimmed()
                        : QStringLiteral("system error %1").arg(error);
    LocalFree(text);
    return message;
}

} // namespace

int ChildProcess::executeAndWait(const QString &program, const QStringList &arguments,
                                 int showWindow)
{
    const QString nativeProgram = QDir::toNativeSeparators(program);
    // A name the ANSI code page can't hold exactly would start another
    // program or hand it other arguments: such a child is not started.
    if (!beginWait())
        return -1;
    const auto ending = qScopeGuard([this] { endWait(); });
    const std::optional<QByteArray> applicationName = toAnsi(nativeProgram);
    const std::optional<QByteArray> line = toAnsi(windowsCommandLine(nativeProgram, arguments));
    if (!applicationName || !line) {
        m_startError = QStringLiteral("a name can't be written in the system's code page");
        return -1;
    }
    // CreateProcessA may write into its command line: a writable copy, as
    // long as the line is.
    std::vector<char> commandLine(line->constData(), line->constData() + line->size() + 1);

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = WORD(showWindow);
    PROCESS_INFORMATION info;
    ZeroMemory(&info, sizeof info);

    // The path as application name: the system starts exactly that file.
    // 0x230: CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_NEW_PROCESS_GROUP.
    if (!CreateProcessA(applicationName->constData(), commandLine.data(), nullptr, nullptr, FALSE,
                        0x230, nullptr, nullptr, &startup, &info)) {
        m_startError = systemErrorText(GetLastError());
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_process = info.hProcess;
        // A cancel that came while it was being started ends it now.
        if (std::exchange(m_cancelRequested, false) && TerminateProcess(info.hProcess, 1))
            m_terminated = true;
    }

    WaitForSingleObject(info.hProcess, INFINITE);

    DWORD code = 0;
    const bool haveCode = GetExitCodeProcess(info.hProcess, &code) != 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_process = nullptr;
    }
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    // Unhandled exceptions end a process with their NTSTATUS code (0xC...).
    m_crashed = haveCode && code >= 0xC0000000u && !wasTerminated();
    return haveCode ? int(code) : -1;
}

void ChildProcess::terminate()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_waited)
        return;
    if (!m_process)
        m_cancelRequested = true;
    else if (TerminateProcess(HANDLE(m_process), 1))
        m_terminated = true;
}


void ChildProcess::setEnvironmentVariable(const QString &, const QString &)
{
    // Nothing needs it here: the child gets this process's environment.
}

bool ChildProcess::running() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_process != nullptr;
}

} // namespace platform
