#include "platform/childprocess.h"
#include "platform/ansi.h"

#include <QDir>

#include <vector>

#include <windows.h>

namespace platform {

int ChildProcess::executeAndWait(const QString &program, const QStringList &arguments,
                                 int showWindow)
{
    const QString nativeProgram = QDir::toNativeSeparators(program);
    // A name the ANSI code page can't hold exactly would start another
    // program or hand it other arguments: such a child is not started.
    const std::optional<QByteArray> applicationName = toAnsi(nativeProgram);
    const std::optional<QByteArray> line = toAnsi(windowsCommandLine(nativeProgram, arguments));
    if (!applicationName || !line)
        return -1;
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
                        0x230, nullptr, nullptr, &startup, &info))
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_process = info.hProcess;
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
    return haveCode ? int(code) : -1;
}

void ChildProcess::terminate()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_process)
        TerminateProcess(HANDLE(m_process), 1);
}

bool ChildProcess::running() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_process != nullptr;
}

} // namespace platform
