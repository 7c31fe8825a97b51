#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

/**
 * The demo host's command line. It is read before the application object exists,
 * so that Qt never sees it: Qt would take --plugin and a few others as its own.
 */
class DemoOptions
{
public:
    /// CheckDisplay: only say whether the display can be reached (--check-display).
    enum class Parse { Run, Help, CheckDisplay, Error };

    /// Parses a command line (program name first).
    Parse parse(const QStringList &arguments, QString *error);
    /// The usage text; needs an application object for the program's name.
    static QString helpText();

    QString serverUrl;
    QString pluginPath;
    QString workDir;
    /// A new, empty work folder for this run only, removed when the host quits.
    bool freshWorkDir = false;
    QString scenarioDir;
    QString language;
    bool signedIn = false;
    int memberId = 0;
    QString memberToken;
    QString guestUuid;
    QString installTime;
    bool debugLog = false;
    QStringList requestHeaders;
    /// The built-in languages, then those whose window texts the scenario brings.
    QStringList languages;

    // Headless runs.
    bool headless = false;
    QString script;
    QString screenshotDir;
    int chooseRow = 1;
    int timeoutSeconds = 0;

    static QStringList scripts();
    static QStringList builtInLanguages();
    /// The demo's own data folder, the work folder unless --work-dir or --fresh says otherwise.
    static QString defaultWorkDir();

private:
    bool readUser(const QCommandLineParser &parser, QString *error);
    bool readRun(const QCommandLineParser &parser, QString *error);
};
