/*
 * Runs one child process while the caller waits, and folds a normal exit, a crash or a timeout
 * into one value.
 */
#include "ToolRun.h"

#include <QProcess>

ToolRun runTool(const QString &program, const QStringList &arguments, int timeoutMs, const QString &workDir,
                const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // kill() only sends the signal; this wait lets the process end before its QProcess is
        // destroyed. exitCode stays -1.
        process.waitForFinished();
        run.output = QStringLiteral("timed out: ") + program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}
