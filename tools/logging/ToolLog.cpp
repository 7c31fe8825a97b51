/*
 * Routes Qt's log lines through one process-wide handler that picks a destination per thread: the
 * innermost live capture, else the handler found at install, else stderr.
 */
#include "ToolLog.h"

#include <cstdio>
#include <mutex>

#include <QtGlobal>

namespace {
const char kRuntimeDirNotSet[] = "QStandardPaths: XDG_RUNTIME_DIR not set";

QtMessageHandler g_previous = nullptr;
std::once_flag g_installed;
thread_local QStringList *t_capture = nullptr;

void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String(kRuntimeDirNotSet)))
        return;
    if (t_capture) {
        t_capture->append(message);
        return;
    }
    if (g_previous) {
        g_previous(type, context, message);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}
} // namespace

void ToolLog::install()
{
    std::call_once(g_installed, [] { g_previous = qInstallMessageHandler(handle); });
}

ToolLog::Capture::Capture()
    : m_pOuter(t_capture)
{
    install();
    t_capture = &m_lines;
}

// Restores the outer capture, so nested captures must end in reverse order, on the thread that
// made them.
ToolLog::Capture::~Capture()
{
    t_capture = m_pOuter;
}
