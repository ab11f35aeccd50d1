/*
 * Opens a document in the program the user's desktop has set for it. The choice of command is kept
 * apart from running it, so openDocumentCommand can be checked for any platform without starting
 * anything. openDocument asks it for the host's command, then either calls the Windows shell or
 * starts a helper process, and reports a failure on stderr and by returning false.
 */
#include "helpers/helper_OpenDocument.h"

#include <QProcess>

#include <cstdio>

#ifdef Q_OS_WIN
#include <shellapi.h>
#include <windows.h>
#endif

OpenDocumentCommand openDocumentCommand(Platform platform, const QString &path)
{
    OpenDocumentCommand command;
    switch (platform) {
    case Platform::Windows:
        command.shellOpen = true;
        command.arguments = QStringList{path};
        break;
    case Platform::MacOS:
        command.program = QStringLiteral("open");
        command.arguments = QStringList{path};
        break;
    case Platform::Linux:
    case Platform::Other:
        command.program = QStringLiteral("xdg-open");
        command.arguments = QStringList{path};
        break;
    }
    return command;
}

bool openDocument(const QString &path)
{
    const OpenDocumentCommand command = openDocumentCommand(hostPlatform(), path);
    if (command.shellOpen) {
#ifdef Q_OS_WIN
        // ShellExecuteW reports success as a value above 32; smaller values are error codes.
        const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
            nullptr, L"open", reinterpret_cast<const wchar_t *>(path.utf16()), nullptr, nullptr, SW_SHOWNORMAL));
        if (result > 32)
            return true;
        std::fprintf(stderr, "could not open %s (shell error %d)\n", path.toLocal8Bit().constData(), int(result));
#endif
        return false;
    }
    // True means only that the helper was started; it runs detached, so whether it managed to open
    // the document is not known here.
    if (QProcess::startDetached(command.program, command.arguments))
        return true;
    std::fprintf(stderr, "%s: could not be started to open %s\n", command.program.toLocal8Bit().constData(),
                 path.toLocal8Bit().constData());
    return false;
}
