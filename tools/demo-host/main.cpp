// A small host application for the message center plug-in: run it against the local
// message server to try the plug-in, or headless with --script for the demo and the tests.

#include <cstdio>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>

#include "DemoOptions.h"
#include "DemoWindow.h"
#include "EventPrinter.h"
#include "InstallationLayout.h"
#include "MessageCenterHost.h"
#include "ScriptRunner.h"
#include "SkinPictures.h"

namespace {
const char kAppName[] = "MessageCenterDemo";
const char kHostStateFile[] = "demo-host.ini";
const char kInstallTimeKey[] = "host/install_time";
const char kInstallTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
const char kStateFile[] = "MessageCenter/data/version.ini";
const char kInstalledUpdateKey[] = "plugin/last_checked";
const char kHostStyle[] = ":/demo-host/host.qss";
constexpr int kExitSetupFailed = 2;

int fail(const QString &message)
{
    std::fprintf(stderr, "demo-host: %s\n", qPrintable(message));
    EventPrinter::print(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
    return kExitSetupFailed;
}

/// A real installation remembers when it was installed; the demo remembers its first run.
QString installTime(const DemoOptions &options)
{
    if (!options.installTime.isEmpty())
        return options.installTime;
    QSettings state(QDir(options.workDir).filePath(QLatin1String(kHostStateFile)), QSettings::IniFormat);
    QString time = state.value(QLatin1String(kInstallTimeKey)).toString();
    if (time.isEmpty()) {
        time = QDateTime::currentDateTime().toString(QLatin1String(kInstallTimeFormat));
        state.setValue(QLatin1String(kInstallTimeKey), time);
    }
    return time;
}

QString readResource(const char *path)
{
    QFile file{QLatin1String(path)};
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

/// The message center's default look, then the demo's own window.
QString styleSheet()
{
    return SkinPictures::defaultStyleSheet() + QLatin1Char('\n') + readResource(kHostStyle);
}

void reportInstalledUpdate(const QString &workDir)
{
    const QSettings state(QDir(workDir).filePath(QLatin1String(kStateFile)), QSettings::IniFormat);
    const QString version = state.value(QLatin1String(kInstalledUpdateKey)).toString();
    if (version.isEmpty())
        return;
    // Picking up an installed package is the host's decision; the demo keeps the build's plug-in.
    EventPrinter::print(QJsonObject{{QStringLiteral("type"), QStringLiteral("update")},
                                    {QStringLiteral("installed"), version},
                                    {QStringLiteral("loaded"), false}});
}
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QLatin1String(kAppName));

    DemoOptions options;
    QString error;
    if (!options.parse(QCoreApplication::arguments(), &error))
        return fail(error);
    if (!QDir().mkpath(options.workDir))
        return fail(QStringLiteral("cannot create the work directory %1").arg(options.workDir));
    if (!InstallationLayout().write(options, &error))
        return fail(error);
    app.setStyleSheet(styleSheet());

    MessageCenterHost host;
    const QString pluginPath = options.pluginPath.isEmpty() ? MessageCenterHost::defaultPluginPath() : options.pluginPath;
    if (!host.load(pluginPath, &error))
        return fail(QStringLiteral("cannot load the plug-in: %1").arg(error));
    EventPrinter::print(QJsonObject{{QStringLiteral("type"), QStringLiteral("host")},
                                    {QStringLiteral("plugin"), host.pluginFile()},
                                    {QStringLiteral("server"), options.serverUrl},
                                    {QStringLiteral("work_dir"), QDir(options.workDir).absolutePath()},
                                    {QStringLiteral("resources"), InstallationLayout::resourcesDir()},
                                    {QStringLiteral("language"), options.language},
                                    {QStringLiteral("signed_in"), options.signedIn}});
    reportInstalledUpdate(options.workDir);

    DemoWindow window(&host, options);
    window.show();
    host.start(options, installTime(options));

    ScriptRunner script(&window, &host, options);
    if (!options.script.isEmpty())
        script.start();
    return app.exec();
}
