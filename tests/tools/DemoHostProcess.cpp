/*
 * Copies the demo host and its plug-in into a temporary bundle, runs the copy and turns what it
 * prints into a HostRun. prepare() must succeed before run(), because it sets the two paths. Each
 * run() blocks until the process ends or is killed; HostRun's methods then pick events by type out
 * of the JSON lines found on stdout.
 */
#include "DemoHostProcess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace {
// QFile::copy() does not overwrite, so this fails when the target exists, as it would on a second
// prepare().
bool copyExecutable(const QString &from, const QString &to)
{
    return QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}
}

QList<QJsonObject> HostRun::ofType(const QString &type) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &event : events)
        if (event.value("type").toString() == type)
            out.append(event);
    return out;
}

QJsonObject HostRun::result() const
{
    const QList<QJsonObject> results = ofType("result");
    return results.isEmpty() ? QJsonObject() : results.last();
}

QList<QStringList> HostRun::analyticsRows() const
{
    QList<QStringList> rows;
    for (const QJsonObject &event : ofType("analytics")) {
        QStringList row;
        // A missing or empty "rows" gives an empty row, not a skipped one, so the list keeps one
        // entry per analytics event.
        const QJsonArray first = event.value("rows").toArray().at(0).toArray();
        for (const QJsonValue &entry : first)
            row.append(entry.toString());
        rows.append(row);
    }
    return rows;
}

bool DemoHostProcess::prepare()
{
    if (!m_bundle.isValid())
        return false;
    m_strProgram = m_bundle.filePath("Demo.app/Contents/MacOS/demo-host");
    m_strPlugin = m_bundle.filePath("elsewhere/libRQMessageCenter.so");
    return copyExecutable(QStringLiteral(MC_DEMO_HOST_PATH), m_strProgram)
        && copyExecutable(QStringLiteral(MC_PLUGIN_PATH), m_strPlugin);
}

QString DemoHostProcess::resourcesDir() const
{
    return m_bundle.filePath("Demo.app/Contents/Resources");
}

QProcessEnvironment DemoHostProcess::withoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    return env;
}

HostRun DemoHostProcess::run(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(m_strProgram, arguments);
    HostRun run;
    // After a timeout the default HostRun goes back: exit code -1, no events and no output, even
    // if the process had printed something.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    const QByteArray output = process.readAllStandardOutput();
    run.output = QString::fromUtf8(output);
    // Lines that are not JSON objects are passed over, among them the empty piece after the last
    // newline; they remain readable in the output text.
    for (const QByteArray &line : output.split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (doc.isObject())
            run.events.append(doc.object());
    }
    return run;
}
