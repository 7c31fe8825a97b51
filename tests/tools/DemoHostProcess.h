#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

/// What one run of the demo host printed and how it ended.
struct HostRun
{
    /// -1 when it did not end in time or crashed.
    int exitCode = -1;
    QList<QJsonObject> events;
    QString output;
    QString errors;

    QList<QJsonObject> ofType(const QString &type) const;
    /// The script's last "result" event, or an empty object.
    QJsonObject result() const;
    /// The first analytics row of each callback call, as "key=value" texts.
    QList<QStringList> analyticsRows() const;
};

/**
 * The real demo-host binary, copied into a bundle of its own so that the installation
 * files it writes beside itself are this test's, with a copy of the real plug-in in
 * another folder than the build's, so that a test sees whether --plugin is obeyed.
 */
class DemoHostProcess
{
public:
    bool prepare();

    QString program() const { return m_strProgram; }
    QString pluginCopy() const { return m_strPlugin; }
    /// The installation's resources beside the copied program.
    QString resourcesDir() const;

    HostRun run(const QStringList &arguments, const QProcessEnvironment &environment, int timeoutMs) const;
    /// The test's environment without a display or a chosen Qt platform.
    static QProcessEnvironment withoutDisplay();

private:
    QTemporaryDir m_bundle;
    QString m_strProgram;
    QString m_strPlugin;
};
