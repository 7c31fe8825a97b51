/*
 * Starts the message server as a child process, learns its address from what it prints and ends it
 * again. start() asks for port 0, so the system picks a free one, and baseUrl() is of use only
 * after start() returned true. Stdout is collected in one string that start(), stop() and output()
 * all add to.
 */
#include "ServerProcess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

namespace {
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;
const char kListeningPattern[] = "listening on (http://127\\.0\\.0\\.1:\\d+)";
}

ServerProcess::ServerProcess(QObject *parent)
    : QObject(parent)
{
}

ServerProcess::~ServerProcess()
{
    stop();
}

QString ServerProcess::program()
{
    return QStringLiteral(MC_MESSAGE_SERVER_PATH);
}

bool ServerProcess::start(const QStringList &arguments)
{
    m_process.setProgram(program());
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs))
        return false;
    const QRegularExpression listening{QLatin1String(kListeningPattern)};
    QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        // At least 1 ms, in case the deadline passes between the loop's test and this call.
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_strOutput += QString::fromUtf8(m_process.readAllStandardOutput());
        // Searches all the text so far, since the line may arrive split over several reads.
        const QRegularExpressionMatch match = listening.match(m_strOutput);
        if (match.hasMatch()) {
            m_strBaseUrl = match.captured(1);
            return true;
        }
    }
    return false;
}

void ServerProcess::stop()
{
    // Makes a repeated stop, or the destructor after a stop, do nothing.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
    m_strOutput += QString::fromUtf8(m_process.readAllStandardOutput());
}

QString ServerProcess::output()
{
    m_strOutput += QString::fromUtf8(m_process.readAllStandardOutput());
    return m_strOutput;
}

// Unlike output(), this keeps nothing: a second call returns only what was written since the
// first.
QString ServerProcess::errorOutput()
{
    return QString::fromUtf8(m_process.readAllStandardError());
}

int ServerProcess::runToExit(const QStringList &arguments, QString *stderrText)
{
    QProcess process;
    process.start(program(), arguments);
    // A timeout returns -1, as a crash does, but leaves stderrText untouched.
    if (!process.waitForFinished(kStartTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
        return -1;
    }
    *stderrText = QString::fromUtf8(process.readAllStandardError());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
