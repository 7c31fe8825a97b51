// A small host application for the message center plug-in: run it against the local
// message server to try the plug-in, or headless with --script for the demo and the tests.

#include <cstdio>
#include <memory>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include "DemoOptions.h"
#include "DemoWindow.h"
#include "DisplayProbe.h"
#include "EventPrinter.h"
#include "InstallationLayout.h"
#include "MessageCenterHost.h"
#include "Scenario.h"
#include "ScenarioProblems.h"
#include "ScriptRunner.h"
#include "SkinPictures.h"
#include "ToolLog.h"

namespace {
const char kAppName[] = "MessageCenterDemo";
const char kHostStateFile[] = "demo-host.ini";
const char kInstallTimeKey[] = "host/install_time";
const char kInstallTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
const char kStateFile[] = "MessageCenter/data/version.ini";
const char kInstalledUpdateKey[] = "plugin/last_checked";
const char kHostStyle[] = ":/demo-host/host.qss";
const char kFreshWorkFolder[] = "/work";
const char kFreshTempFolder[] = "/tmp";
constexpr int kExitSetupFailed = 2;

int fail(const QString &message)
{
    std::fprintf(stderr, "demo-host: %s\n", qPrintable(message));
    EventPrinter::print(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
    return kExitSetupFailed;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

int printHelp(char *argv[])
{
    // The help names the program, which takes an application object; no display is needed.
    int programOnly = 1;
    const QCoreApplication app(programOnly, argv);
    std::fputs(qPrintable(DemoOptions::helpText()), stdout);
    return 0;
}

/// Whether the display DISPLAY names can be reached; Qt would abort the process if not.
bool displayReachable(QString *reason)
{
    const QString display = qEnvironmentVariable("DISPLAY");
    return display.isEmpty() || DisplayProbe::reachable(display, reason);
}

int checkDisplay()
{
    QString reason;
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fputs("demo-host: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)\n", stderr);
        return 1;
    }
    if (!displayReachable(&reason)) {
        std::fprintf(stderr, "demo-host: %s\n", qPrintable(reason));
        return 1;
    }
    return 0;
}

/// Qt's platform for this run: offscreen when asked to run headless, else a display must be there.
bool choosePlatform(const DemoOptions &options, QString *error)
{
    if (options.headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }
    // A platform the user chose is Qt's to open.
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return true;
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
        *error = QStringLiteral("no display (neither DISPLAY nor WAYLAND_DISPLAY is set); run with --headless");
        return false;
    }
    QString reason;
    if (!displayReachable(&reason)) {
        *error = reason + QStringLiteral("; run with --headless");
        return false;
    }
    return true;
}

/// A new work folder and temporary folder, so that neither state nor cached pictures of earlier runs count.
std::unique_ptr<QTemporaryDir> freshFolders(DemoOptions *options, QString *error)
{
    auto fresh = std::make_unique<QTemporaryDir>();
    if (!fresh->isValid() || !QDir().mkpath(fresh->path() + QLatin1String(kFreshTempFolder))) {
        *error = QStringLiteral("cannot make a fresh work directory");
        return nullptr;
    }
    options->workDir = fresh->path() + QLatin1String(kFreshWorkFolder);
    // The plug-in keeps its picture cache in the temporary folder.
    qputenv("TMPDIR", QFile::encodeName(fresh->path() + QLatin1String(kFreshTempFolder)));
    return fresh;
}

bool layOutInstallation(const DemoOptions &options, QString *error)
{
    InstallationLayout layout;
    if (!options.scenarioDir.isEmpty()) {
        Scenario scenario;
        ScenarioProblems problems;
        if (!scenario.load(options.scenarioDir, &problems)) {
            *error = problems.summary(options.scenarioDir);
            return false;
        }
        layout.setLanguageFiles(scenario.languageFiles());
        layout.setRightToLeftLanguages(scenario.rightToLeftLanguages());
    }
    return layout.write(options, error);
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
    ToolLog::install();
    DemoOptions options;
    QString error;
    switch (options.parse(argumentsOf(argc, argv), &error)) {
    case DemoOptions::Parse::Help:
        return printHelp(argv);
    case DemoOptions::Parse::CheckDisplay:
        return checkDisplay();
    case DemoOptions::Parse::Error:
        return fail(error);
    case DemoOptions::Parse::Run:
        break;
    }
    if (!choosePlatform(options, &error))
        return fail(error);
    std::unique_ptr<QTemporaryDir> fresh;
    if (options.freshWorkDir && !(fresh = freshFolders(&options, &error)))
        return fail(error);

    // Qt sees none of the demo's arguments: it would take --plugin and others as its own.
    int programOnly = 1;
    QApplication app(programOnly, argv);
    QCoreApplication::setApplicationName(QLatin1String(kAppName));
    if (!QDir().mkpath(options.workDir))
        return fail(QStringLiteral("cannot create the work directory %1").arg(options.workDir));
    if (!layOutInstallation(options, &error))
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
