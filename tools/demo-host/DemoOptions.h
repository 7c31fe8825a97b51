#pragma once

#include <QString>
#include <QStringList>

/// The demo host's command line.
class DemoOptions
{
public:
    /// Parses a command line (program name first); --help prints the usage and exits.
    bool parse(const QStringList &arguments, QString *error);

    QString serverUrl;
    QString pluginPath;
    QString workDir;
    QString language;
    bool signedIn = false;
    int memberId = 0;
    QString memberToken;
    QString guestUuid;
    QString installTime;
    bool debugLog = false;
    QStringList requestHeaders;

    // Headless runs.
    QString script;
    QString screenshotDir;
    int chooseRow = 1;
    int timeoutSeconds = 0;

    static QStringList scripts();
    static QStringList languages();
};
