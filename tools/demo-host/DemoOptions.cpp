/*
 * Turns the demo host's command line into checked option fields and produces the usage text. One
 * table of options, filled in by describe(), serves both parse() and helpText(), so the two cannot
 * drift apart. parse() settles the help and display requests first, then the server address and
 * work directory, and hands the same parser on to readUser() and readRun(). The first bad value
 * ends the parse with one message; fields read before it keep their new values, so the fields are
 * complete only when the result is Run.
 */
#include "DemoOptions.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include "Scenario.h"

namespace {
const char kDefaultServer[] = "http://127.0.0.1:8765";
const char kDefaultGuest[] = "demo-guest-0001";
const char kDefaultToken[] = "demo-member-token";
const char kScriptOpenChooseClose[] = "open-choose-close";
// In Qt's format MM is the month and mm the minute; hh counts to 23 because no AM/PM mark is
// given.
const char kInstallTimeFormat[] = "yyyy-MM-dd hh:mm:ss";
// Starts with a slash because defaultWorkDir() appends it directly to a folder path.
const char kAppDataFolder[] = "/MessageCenterDemo";
constexpr int kDefaultMemberId = 2024;
constexpr int kDefaultTimeoutSeconds = 90;
// The limit itself is allowed, see readRun().
constexpr int kMaxTimeoutSeconds = 3600;

// Names without the leading dashes. The same constant declares an option and looks it up, since
// QCommandLineParser meets an undeclared name at run time only, with a warning and an empty
// answer.
const char kOptHelp[] = "help";
const char kOptServer[] = "server";
const char kOptPlugin[] = "plugin";
const char kOptWorkDir[] = "work-dir";
const char kOptFresh[] = "fresh";
const char kOptScenario[] = "scenario";
const char kOptLanguage[] = "language";
const char kOptSignedIn[] = "signed-in";
const char kOptMemberId[] = "member-id";
const char kOptToken[] = "member-token";
const char kOptGuest[] = "guest-uuid";
const char kOptInstallTime[] = "install-time";
const char kOptDebug[] = "debug-log";
const char kOptHeader[] = "header";
const char kOptHeadless[] = "headless";
const char kOptScript[] = "script";
const char kOptScreenshots[] = "screenshots";
const char kOptChoose[] = "choose";
const char kOptTimeout[] = "timeout";
const char kOptCheckDisplay[] = "check-display";

// The value name appears in the help and also makes the parser expect a value; with an empty one
// the option would be a plain switch. The default is what value() returns when the option is
// absent, while isSet() stays false.
QCommandLineOption valueOption(const char *name, const QString &description, const char *valueName,
                               const QString &defaultValue = QString())
{
    return QCommandLineOption(QLatin1String(name), description, QLatin1String(valueName), defaultValue);
}

QCommandLineOption flagOption(const char *name, const QString &description)
{
    return QCommandLineOption(QLatin1String(name), description);
}

// Defaults are given as text, so they pass through the same conversions and range checks as typed
// values.
void describe(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Demo host for the message center plug-in: lays out an installation beside itself, "
        "loads the plug-in and shows a main window with a Messages button."));
    // Not Qt's help option, which would offer Qt's own options: Qt never sees these arguments.
    parser.addOptions({
        QCommandLineOption({QStringLiteral("h"), QLatin1String(kOptHelp)}, QStringLiteral("Show this help and quit.")),
        valueOption(kOptServer, QStringLiteral("Message server address (default %1).").arg(QLatin1String(kDefaultServer)),
                    "url", QLatin1String(kDefaultServer)),
        valueOption(kOptPlugin, QStringLiteral("Path of libRQMessageCenter to load (default: the build's)."), "path"),
        // The same text on every machine: tools/demo-host/options.txt holds it for demo.sh.
        valueOption(kOptWorkDir, QStringLiteral("Work directory given to the plug-in, where it keeps its state "
                                                "(default: MessageCenterDemo in the user's data folder, "
                                                "~/.local/share or $XDG_DATA_HOME)."),
                    "dir"),
        flagOption(kOptFresh, QStringLiteral("Start afresh: a new, empty work directory and picture cache for this "
                                             "run only, removed when the host quits.")),
        valueOption(kOptScenario, QStringLiteral("Scenario folder whose language/<Language>.ini window texts and "
                                                 "right-to-left list are installed; give the server the same folder."),
                    "dir"),
        valueOption(kOptLanguage, QStringLiteral("UI language: %1, or one the scenario brings.")
                                      .arg(DemoOptions::builtInLanguages().join(QLatin1String(", "))),
                    "name", DemoOptions::builtInLanguages().first()),
        flagOption(kOptSignedIn, QStringLiteral("Start with a member signed in.")),
        valueOption(kOptMemberId, QStringLiteral("Id of the signed-in member (default %1).").arg(kDefaultMemberId), "id",
                    QString::number(kDefaultMemberId)),
        valueOption(kOptToken, QStringLiteral("Token of the signed-in member."), "token", QLatin1String(kDefaultToken)),
        valueOption(kOptGuest, QStringLiteral("Guest identifier (default %1).").arg(QLatin1String(kDefaultGuest)), "id",
                    QLatin1String(kDefaultGuest)),
        valueOption(kOptInstallTime, QStringLiteral("Install time, \"yyyy-MM-dd hh:mm:ss\" (default: first run in the "
                                                    "work directory)."), "time"),
        flagOption(kOptDebug, QStringLiteral("Switch the plug-in's diagnostic log on.")),
        valueOption(kOptHeader, QStringLiteral("Extra request header NAME=VALUE for the plug-in's requests. Repeatable."),
                    "name=value"),
        flagOption(kOptHeadless, QStringLiteral("Run without a display, whatever DISPLAY says: the script %1 unless "
                                                "--script names another.").arg(QLatin1String(kScriptOpenChooseClose))),
        valueOption(kOptScript, QStringLiteral("Run a scripted session and quit: %1.")
                                    .arg(DemoOptions::scripts().join(QLatin1String(", "))), "name"),
        valueOption(kOptScreenshots, QStringLiteral("Folder for the scripted session's screenshots."), "dir"),
        valueOption(kOptChoose, QStringLiteral("Row (from the top, 0-based) that the script chooses (default 1)."), "row",
                    QStringLiteral("1")),
        valueOption(kOptTimeout, QStringLiteral("Seconds the script may take (default %1).").arg(kDefaultTimeoutSeconds),
                    "s", QString::number(kDefaultTimeoutSeconds)),
        flagOption(kOptCheckDisplay, QStringLiteral("Only check that the display DISPLAY names can be reached: exit 0 "
                                                    "if so, else 1 with the reason.")),
    });
}

// The last value if the option was given several times, its default if it was not given.
QString value(const QCommandLineParser &parser, const char *name)
{
    return parser.value(QLatin1String(name));
}

// True only if the option was on the command line; a default does not count.
bool isSet(const QCommandLineParser &parser, const char *name)
{
    return parser.isSet(QLatin1String(name));
}
}

QStringList DemoOptions::scripts()
{
    return {QLatin1String(kScriptOpenChooseClose)};
}

// The order matters: the first entry is the default of --language.
QStringList DemoOptions::builtInLanguages()
{
    return {QStringLiteral("English"), QStringLiteral("Arabic"), QStringLiteral("Japanese")};
}

// The generic data location does not contain an application name, so the result is the same before
// and after the application object exists.
QString DemoOptions::defaultWorkDir()
{
    // Named here rather than by the application object, which does not exist yet.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1String(kAppDataFolder);
}

// Uses a parser of its own, so parse() need not have run or succeeded.
QString DemoOptions::helpText()
{
    QCommandLineParser parser;
    describe(parser);
    return parser.helpText();
}

// The error pointer must not be null; it is written only when the result is Error.
DemoOptions::Parse DemoOptions::parse(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    describe(parser);
    // parse() only reports failure, for example for an unknown option, whereas process() would
    // print the message and end the program itself.
    if (!parser.parse(arguments)) {
        *error = parser.errorText();
        return Parse::Error;
    }
    // Comes before the values are checked, so --help together with a bad --member-id still shows
    // the help. An unknown option has already failed above.
    if (isSet(parser, kOptHelp))
        return Parse::Help;
    if (!parser.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument %1; the options are listed by --help")
                     .arg(parser.positionalArguments().first());
        return Parse::Error;
    }
    // Returns before any field is set; the values of the other options are not checked in this
    // mode.
    if (isSet(parser, kOptCheckDisplay))
        return Parse::CheckDisplay;
    serverUrl = value(parser, kOptServer);
    // Scheme and host are tested separately because a valid URL may lack either: "localhost:8765"
    // parses with localhost as its scheme and no host.
    const QUrl url(serverUrl, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty()) {
        *error = QStringLiteral("--server needs an http address such as %1").arg(QLatin1String(kDefaultServer));
        return Parse::Error;
    }
    while (serverUrl.endsWith(QLatin1Char('/')))
        serverUrl.chop(1);
    pluginPath = value(parser, kOptPlugin);
    freshWorkDir = isSet(parser, kOptFresh);
    workDir = value(parser, kOptWorkDir);
    // --work-dir has no default in the option table, so a text here means that the user gave one.
    // A default there would make every --fresh run fail.
    if (freshWorkDir && !workDir.isEmpty()) {
        *error = QStringLiteral("--fresh makes a work directory of its own; leave out --work-dir");
        return Parse::Error;
    }
    // With --fresh the field stays empty, and freshWorkDir tells that a folder has still to be
    // made.
    if (workDir.isEmpty() && !freshWorkDir)
        workDir = defaultWorkDir();
    // readRun() runs only if readUser() succeeded, so the first error message is not overwritten.
    return readUser(parser, error) && readRun(parser, error) ? Parse::Run : Parse::Error;
}

// The scenario comes first, as it decides which languages exist, and the chosen language is then
// checked against that list.
bool DemoOptions::readUser(const QCommandLineParser &parser, QString *error)
{
    scenarioDir = value(parser, kOptScenario);
    if (!scenarioDir.isEmpty() && !QDir(scenarioDir).exists()) {
        *error = QStringLiteral("--scenario %1 is not a folder").arg(scenarioDir);
        return false;
    }
    // Built-in names keep their place and are not listed twice: a scenario with Arabic and French
    // gives English, Arabic, Japanese, French.
    languages = builtInLanguages();
    for (const QString &name : Scenario::languageFileNames(scenarioDir))
        if (!languages.contains(name))
            languages.append(name);
    // The comparison is case-sensitive, so "english" is refused.
    language = value(parser, kOptLanguage);
    if (!languages.contains(language)) {
        *error = QStringLiteral("--language is one of %1").arg(languages.join(QLatin1String(", ")));
        return false;
    }
    signedIn = isSet(parser, kOptSignedIn);
    bool ok = false;
    // A failed conversion also yields 0, which is a valid id; only the flag tells the two apart.
    // It is false for numbers too large for an int as well.
    memberId = value(parser, kOptMemberId).toInt(&ok);
    if (!ok || memberId < 0) {
        *error = QStringLiteral("--member-id must be a number of 0 or more");
        return false;
    }
    memberToken = value(parser, kOptToken);
    guestUuid = value(parser, kOptGuest);
    installTime = value(parser, kOptInstallTime);
    // Empty means not given and passes. Dates that do not exist, such as 2026-02-30, are refused;
    // the field keeps the text as typed, not the parsed date.
    if (!installTime.isEmpty() && !QDateTime::fromString(installTime, QLatin1String(kInstallTimeFormat)).isValid()) {
        *error = QStringLiteral("--install-time must read like 2026-01-31 09:30:00");
        return false;
    }
    debugLog = isSet(parser, kOptDebug);
    // values() returns every occurrence of this repeatable option, where value() would return the
    // last one only.
    requestHeaders = parser.values(QLatin1String(kOptHeader));
    for (const QString &entry : qAsConst(requestHeaders)) {
        // The position is -1 without an equals sign and 0 with an empty name, and both are
        // refused. "X-A=" passes with an empty value, and later equals signs belong to the value.
        if (entry.indexOf(QLatin1Char('=')) <= 0) {
            *error = QStringLiteral("--header %1: give NAME=VALUE").arg(entry);
            return false;
        }
    }
    return true;
}

bool DemoOptions::readRun(const QCommandLineParser &parser, QString *error)
{
    headless = isSet(parser, kOptHeadless);
    script = value(parser, kOptScript);
    // Fills in a script only if none was named, so --script wins over the headless default. The
    // check below then covers both cases.
    if (headless && script.isEmpty())
        script = QLatin1String(kScriptOpenChooseClose);
    if (!script.isEmpty() && !scripts().contains(script)) {
        *error = QStringLiteral("--script is one of %1").arg(scripts().join(QLatin1String(", ")));
        return false;
    }
    screenshotDir = value(parser, kOptScreenshots);
    bool ok = false;
    // Only the lower end is checked, since the number of rows is not known while the command line
    // is read.
    chooseRow = value(parser, kOptChoose).toInt(&ok);
    if (!ok || chooseRow < 0) {
        *error = QStringLiteral("--choose must be a row number of 0 or more");
        return false;
    }
    // toInt() sets the flag anew, so the result for the row does not carry over. 1 and 3600 pass,
    // 0 and 3601 do not.
    timeoutSeconds = value(parser, kOptTimeout).toInt(&ok);
    if (!ok || timeoutSeconds <= 0 || timeoutSeconds > kMaxTimeoutSeconds) {
        *error = QStringLiteral("--timeout must be 1 to %1 seconds").arg(kMaxTimeoutSeconds);
        return false;
    }
    return true;
}
