// The local message server for development, the demo and the end-to-end tests.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <pthread.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include "FaultPlan.h"
#include "MessageServer.h"
#include "Scenario.h"
#include "ScenarioProblems.h"
#include "ToolLog.h"

namespace {
// Pause between repeated stop() calls. The final join may have to wait out one such pause, so a
// longer value slows the exit.
constexpr std::chrono::milliseconds kStopRetry(20);

struct Options
{
    int port = 0;
    QString scenarioDir;
    QString portFile;
    FaultPlan faults;
    QStringList bindings;
    QString packageFile;
    QString packageVersion;
    bool checkOnly = false;
};


// Returns the exit code for a failed setup, so that main() can leave with "return fail(...)".
int fail(const QString &message)
{
    std::fprintf(stderr, "message-server: %s\n", qPrintable(message));
    return 2;
}

// Fills options from the command line; on false, error holds the reason. With --help or an unknown
// option, process() ends the program itself and this function does not return.
bool parseOptions(const QCoreApplication &app, Options *options, QString *error)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local message server for the message center: answers its requests from a scenario, on 127.0.0.1 only."));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one (default)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption scenario(QStringLiteral("scenario"),
                                      QStringLiteral("Scenario folder; the built-in default scenario when absent."),
                                      QStringLiteral("dir"));
    const QCommandLineOption portFile(QStringLiteral("port-file"),
                                      QStringLiteral("Write the port to this file once listening."), QStringLiteral("file"));
    const QCommandLineOption slow(QStringLiteral("slow"),
                                  QStringLiteral("Delay an endpoint's replies: NAME=MS, NAME one of %1 or all. Repeatable.")
                                      .arg(FaultPlan::endpointNames().join(QLatin1String(", "))),
                                  QStringLiteral("name=ms"));
    const QCommandLineOption failing(QStringLiteral("fail"),
                                     QStringLiteral("Make an endpoint fail: NAME[=http|code|garbage]. Repeatable."),
                                     QStringLiteral("name[=mode]"));
    const QCommandLineOption bind(QStringLiteral("bind"),
                                  QStringLiteral("Report this guest as bound to a member: GUEST=MEMBER_ID. Repeatable."),
                                  QStringLiteral("guest=member"));
    const QCommandLineOption package(QStringLiteral("package"), QStringLiteral("Offer this zip file as an update package."),
                                     QStringLiteral("zip"));
    const QCommandLineOption packageVersion(QStringLiteral("package-version"),
                                            QStringLiteral("Version of the offered package."), QStringLiteral("version"));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Check the scenario, report what is wrong in it and exit without serving."));
    parser.addOptions({port, scenario, portFile, slow, failing, bind, package, packageVersion, check});
    parser.process(app);

    // toInt() clears ok for text that is not a number, so "abc" is refused rather than taken as 0,
    // which would mean a free port.
    bool ok = false;
    options->port = parser.value(port).toInt(&ok);
    if (!ok || options->port < 0 || options->port > 65535) {
        *error = QStringLiteral("--port must be 0 to 65535");
        return false;
    }
    options->scenarioDir = parser.value(scenario);
    options->portFile = parser.value(portFile);
    // Entries are applied in the order given, and the first bad one ends the parsing with the
    // reason FaultPlan set. "--slow list=3000" delays the list replies by 3000 ms.
    for (const QString &entry : parser.values(slow))
        if (!options->faults.addSlow(entry, error))
            return false;
    for (const QString &entry : parser.values(failing))
        if (!options->faults.addFailure(entry, error))
            return false;
    options->bindings = parser.values(bind);
    options->packageFile = parser.value(package);
    options->packageVersion = parser.value(packageVersion);
    options->checkOnly = parser.isSet(check);
    // The two differ only when exactly one of the options has a value; both or neither passes.
    if (options->packageFile.isEmpty() != options->packageVersion.isEmpty()) {
        *error = QStringLiteral("--package and --package-version go together");
        return false;
    }
    return true;
}

// Adds the command line's guest bindings and update package to the loaded scenario. It has to run
// before the server is made, because MessageServer takes its scenario by value.
bool applyOverrides(const Options &options, Scenario *scenario, QString *error)
{
    for (const QString &entry : options.bindings) {
        const QStringList parts = entry.split(QLatin1Char('='));
        bool ok = false;
        // "g1=42" splits into two parts and gives member 42. "g1" and "g1=4=2" do not have two
        // parts, so ok stays false and the entry is refused, as is "g1=x", where toInt() fails.
        const int member = parts.size() == 2 ? parts.at(1).toInt(&ok) : -1;
        if (!ok || member < 0 || parts.at(0).isEmpty()) {
            *error = QStringLiteral("--bind %1: give GUEST=MEMBER_ID").arg(entry);
            return false;
        }
        scenario->addBinding(parts.at(0), member);
    }
    if (!options.packageFile.isEmpty())
        scenario->setUpdate(options.packageVersion, QFileInfo(options.packageFile).absoluteFilePath());
    return true;
}

// QSaveFile writes to a temporary file and puts it in place on commit(), so a process waiting for
// the port never reads a half-written number. A failed write also makes commit() return false,
// which is why the result of write() is not looked at.
bool writePortFile(const QString &path, int port)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(port) + '\n');
    return file.commit();
}

// The signals that end the server. main() uses the same set for blocking and for sigwait(), which
// needs its signals blocked to take them reliably.
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}
}

int main(int argc, char *argv[])
{
    ToolLog::install();
    // Only the pictures need Qt's painting; the server never opens a window.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Stop signals are taken by one waiting thread, so block them before any thread starts.
    const sigset_t stopSet = stopSignals();
    // Threads inherit the mask of the thread that starts them, so this has to come before the
    // application object and the server, either of which may start some.
    pthread_sigmask(SIG_BLOCK, &stopSet, nullptr);

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("message-server"));

    Options options;
    QString error;
    if (!parseOptions(app, &options, &error))
        return fail(error);

    Scenario scenario;
    ScenarioProblems problems;
    const QString root = options.scenarioDir.isEmpty() ? Scenario::builtInRoot() : options.scenarioDir;
    const bool loaded = scenario.load(root, &problems);
    // Problems first: they are why a scenario is refused; warnings only say what looks unmeant.
    if (!loaded)
        fail(problems.summary(root));
    if (!problems.warnings().isEmpty())
        std::fprintf(stderr, "message-server: %s\n", qPrintable(problems.warningSummary()));
    if (!loaded)
        return 2;
    // Comes before the --check exit, so a malformed --bind fails the check too.
    if (!applyOverrides(options, &scenario, &error))
        return fail(error);
    if (options.checkOnly) {
        std::printf("message-server: scenario '%s' in %s is good: %d messages in %s, %d drawn pictures, %d picture files, "
                    "%d language files\n",
                    qPrintable(scenario.name()), qPrintable(root), scenario.messageCount(),
                    qPrintable(scenario.languages().join(QLatin1String(", "))), int(scenario.drawnPictures().size()),
                    int(scenario.pictureFiles().size()), int(scenario.languageFiles().size()));
        return 0;
    }

    MessageServer server(scenario, options.faults);
    // With --port 0 the system picks the port, so the returned number, not options.port, is what
    // goes into the port file.
    const int port = server.bind(options.port, &error);
    if (port < 0)
        return fail(error);
    if (!server.preparePictures(&error))
        return fail(error);
    // Written only after binding and preparing the pictures have succeeded, so a start that fails
    // there leaves no new port for a waiting process to pick up.
    if (!options.portFile.isEmpty() && !writePortFile(options.portFile, port))
        return fail(QStringLiteral("cannot write %1").arg(options.portFile));

    std::printf("message-server: scenario '%s' (%s) listening on %s\n", qPrintable(scenario.name()),
                qPrintable(scenario.languages().join(QLatin1String(", "))), qPrintable(server.baseUrl()));
    // Output to a pipe or file is buffered, and run() blocks; without the flush, a parent process
    // waiting for this line might not see it until much later.
    std::fflush(stdout);

    std::atomic<bool> finished{false};
    // Holds references to server and finished, so it must be joined before main() leaves their
    // scope. sigwait() takes one signal only: further ones stay blocked and pending, so a second
    // Ctrl+C does not cut the shutdown short.
    std::thread signalWaiter([&server, &finished, stopSet] {
        int received = 0;
        sigwait(&stopSet, &received);
        // A stop before the listen loop has started is lost, so repeat it until the loop ends.
        while (!finished) {
            server.stop();
            std::this_thread::sleep_for(kStopRetry);
        }
    });
    const bool served = server.run();
    // Set before the signal is sent, so that a waiter woken by it finds the loop condition already
    // false and ends without calling stop(). If a real signal had woken the waiter earlier, this
    // one just stays pending, as it is blocked.
    finished = true;
    // Wake the waiter when the server ended on its own.
    kill(getpid(), SIGTERM);
    signalWaiter.join();
    // 1 means the socket failed while serving; failures before that exit with 2.
    return served ? 0 : 1;
}
