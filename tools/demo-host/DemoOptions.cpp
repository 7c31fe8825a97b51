#include "DemoOptions.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QStandardPaths>
#include <QUrl>

namespace {
const char kDefaultServer[] = "http://127.0.0.1:8765";
const char kDefaultGuest[] = "demo-guest-0001";
const char kDefaultToken[] = "demo-member-token";
const char kScriptOpenChooseClose[] = "open-choose-close";
const char kInstallTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
constexpr int kDefaultMemberId = 2024;
constexpr int kDefaultTimeoutSeconds = 90;
constexpr int kMaxTimeoutSeconds = 3600;
}

QStringList DemoOptions::scripts()
{
    return {QLatin1String(kScriptOpenChooseClose)};
}

QStringList DemoOptions::languages()
{
    return {QStringLiteral("English"), QStringLiteral("Arabic"), QStringLiteral("Japanese")};
}

bool DemoOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Demo host for the message center plug-in: lays out an installation beside itself, "
        "loads the plug-in and shows a main window with a Messages button."));
    parser.addHelpOption();
    const QCommandLineOption serverOpt(QStringLiteral("server"), QStringLiteral("Message server address (default %1).").arg(QLatin1String(kDefaultServer)),
                                    QStringLiteral("url"), QLatin1String(kDefaultServer));
    const QCommandLineOption pluginOpt(QStringLiteral("plugin"), QStringLiteral("Path of libRQMessageCenter to load (default: the build's)."),
                                    QStringLiteral("path"));
    const QCommandLineOption workOpt(QStringLiteral("work-dir"), QStringLiteral("Work directory given to the plug-in (default: the demo's data folder)."),
                                  QStringLiteral("dir"));
    const QCommandLineOption languageOpt(QStringLiteral("language"), QStringLiteral("UI language: %1.").arg(languages().join(QLatin1String(", "))),
                                      QStringLiteral("name"), languages().first());
    const QCommandLineOption signedInOpt(QStringLiteral("signed-in"), QStringLiteral("Start with a member signed in."));
    const QCommandLineOption memberOpt(QStringLiteral("member-id"), QStringLiteral("Id of the signed-in member (default %1).").arg(kDefaultMemberId),
                                    QStringLiteral("id"), QString::number(kDefaultMemberId));
    const QCommandLineOption tokenOpt(QStringLiteral("member-token"), QStringLiteral("Token of the signed-in member."),
                                   QStringLiteral("token"), QLatin1String(kDefaultToken));
    const QCommandLineOption guestOpt(QStringLiteral("guest-uuid"), QStringLiteral("Guest identifier (default %1).").arg(QLatin1String(kDefaultGuest)),
                                   QStringLiteral("id"), QLatin1String(kDefaultGuest));
    const QCommandLineOption installOpt(QStringLiteral("install-time"), QStringLiteral("Install time, \"yyyy-MM-dd hh:mm:ss\" (default: first run in the work directory)."),
                                     QStringLiteral("time"));
    const QCommandLineOption debugOpt(QStringLiteral("debug-log"), QStringLiteral("Switch the plug-in's diagnostic log on."));
    const QCommandLineOption headerOpt(QStringLiteral("header"), QStringLiteral("Extra request header NAME=VALUE for the plug-in's requests. Repeatable."),
                                    QStringLiteral("name=value"));
    const QCommandLineOption scriptOpt(QStringLiteral("script"), QStringLiteral("Run a scripted session and quit: %1.").arg(scripts().join(QLatin1String(", "))),
                                    QStringLiteral("name"));
    const QCommandLineOption shotsOpt(QStringLiteral("screenshots"), QStringLiteral("Folder for the scripted session's screenshots."),
                                   QStringLiteral("dir"));
    const QCommandLineOption chooseOpt(QStringLiteral("choose"), QStringLiteral("Row (from the top, 0-based) that the script chooses (default 1)."),
                                    QStringLiteral("row"), QStringLiteral("1"));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout"), QStringLiteral("Seconds the script may take (default %1).").arg(kDefaultTimeoutSeconds),
                                     QStringLiteral("s"), QString::number(kDefaultTimeoutSeconds));
    parser.addOptions({serverOpt, pluginOpt, workOpt, languageOpt, signedInOpt, memberOpt, tokenOpt, guestOpt, installOpt,
                       debugOpt, headerOpt, scriptOpt, shotsOpt, chooseOpt, timeoutOpt});
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return false;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp();

    serverUrl = parser.value(serverOpt);
    const QUrl url(serverUrl, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty()) {
        *error = QStringLiteral("--server needs an http address such as %1").arg(QLatin1String(kDefaultServer));
        return false;
    }
    while (serverUrl.endsWith(QLatin1Char('/')))
        serverUrl.chop(1);
    pluginPath = parser.value(pluginOpt);
    workDir = parser.value(workOpt);
    if (workDir.isEmpty())
        workDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    language = parser.value(languageOpt);
    if (!languages().contains(language)) {
        *error = QStringLiteral("--language is one of %1").arg(languages().join(QLatin1String(", ")));
        return false;
    }
    signedIn = parser.isSet(signedInOpt);
    bool ok = false;
    memberId = parser.value(memberOpt).toInt(&ok);
    if (!ok || memberId < 0) {
        *error = QStringLiteral("--member-id must be a number of 0 or more");
        return false;
    }
    memberToken = parser.value(tokenOpt);
    guestUuid = parser.value(guestOpt);
    installTime = parser.value(installOpt);
    if (!installTime.isEmpty() && !QDateTime::fromString(installTime, QLatin1String(kInstallTimeFormat)).isValid()) {
        *error = QStringLiteral("--install-time must read like 2026-01-31 09:30:00");
        return false;
    }
    debugLog = parser.isSet(debugOpt);
    requestHeaders = parser.values(headerOpt);
    for (const QString &entry : qAsConst(requestHeaders)) {
        if (entry.indexOf(QLatin1Char('=')) <= 0) {
            *error = QStringLiteral("--header %1: give NAME=VALUE").arg(entry);
            return false;
        }
    }

    script = parser.value(scriptOpt);
    if (!script.isEmpty() && !scripts().contains(script)) {
        *error = QStringLiteral("--script is one of %1").arg(scripts().join(QLatin1String(", ")));
        return false;
    }
    screenshotDir = parser.value(shotsOpt);
    chooseRow = parser.value(chooseOpt).toInt(&ok);
    if (!ok || chooseRow < 0) {
        *error = QStringLiteral("--choose must be a row number of 0 or more");
        return false;
    }
    timeoutSeconds = parser.value(timeoutOpt).toInt(&ok);
    if (!ok || timeoutSeconds <= 0 || timeoutSeconds > kMaxTimeoutSeconds) {
        *error = QStringLiteral("--timeout must be 1 to %1 seconds").arg(kMaxTimeoutSeconds);
        return false;
    }
    return true;
}
