#include "LogCapture.h"

#include <cstdio>

namespace mctest {

namespace {

// Guards the active capture against a message arriving from another thread
// while a capture starts or ends.
std::mutex g_activeMutex;
LogCapture *g_active = nullptr;

} // namespace

LogCapture::LogCapture()
{
    std::lock_guard<std::mutex> lock(g_activeMutex);
    m_outer = g_active;
    g_active = this;
    m_previousHandler = qInstallMessageHandler(&LogCapture::handleMessage);
}

LogCapture::~LogCapture()
{
    std::lock_guard<std::mutex> lock(g_activeMutex);
    qInstallMessageHandler(m_previousHandler);
    g_active = m_outer;
}

void LogCapture::handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    QtMessageHandler forward = nullptr;
    {
        std::lock_guard<std::mutex> activeLock(g_activeMutex);
        if (g_active) {
            std::lock_guard<std::mutex> lock(g_active->m_mutex);
            g_active->m_lines.append({type, QString::fromUtf8(context.category), text});
            forward = g_active->outputHandler();
        }
    }
    // Outside the lock: the previous handler may itself log or abort.
    if (forward)
        forward(type, context, text);
    else
        std::fputs(qPrintable(qFormatLogMessage(type, context, text) + QLatin1Char('\n')), stderr);
}

QtMessageHandler LogCapture::outputHandler() const
{
    // An outer capture's handler would record the line a second time.
    const LogCapture *capture = this;
    while (capture->m_outer && capture->m_previousHandler == &LogCapture::handleMessage)
        capture = capture->m_outer;
    return capture->m_previousHandler;
}

QList<LogCapture::Line> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

QStringList LogCapture::texts() const
{
    QStringList result;
    for (const Line &line : lines())
        result.append(line.text);
    return result;
}

QStringList LogCapture::textsOf(QtMsgType type) const
{
    QStringList result;
    for (const Line &line : lines()) {
        if (line.type == type)
            result.append(line.text);
    }
    return result;
}

void LogCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

} // namespace mctest
