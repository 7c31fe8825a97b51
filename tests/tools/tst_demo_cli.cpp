// The demo host's and the demo script's command lines, run as a user runs them: the
// real binaries, with and without a display.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "DemoHostProcess.h"
#include "ServerProcess.h"

namespace {
// For runs that should end by themselves without playing the demo, such as help or a refusal; it
// also bounds the wait for the scenario server's output.
constexpr int kQuickMs = 20000;
const char kUsageLine[] = "Usage: bash scripts/demo.sh [demo-host options]";
// FakeDisplaySocket tries the 200 numbers 4700 to 4899 and keeps the first it can listen on.
constexpr int kFirstProbeDisplay = 4700;
constexpr int kProbeDisplays = 200;
// 30 seconds more than the 120 the host is given through --timeout, so the host can report its own
// timeout before the test kills it.
constexpr int kScriptedRunMs = 150000;
const char kScriptTimeoutSeconds[] = "120";

// Creates missing parent folders first, since open() does not. False when a step fails or fewer
// bytes were taken than given.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives the same empty text as an empty one, so a comparison with real output
// fails in both cases.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

struct ScriptRun
{
    // Stays -1 when the script crashed, ran out of time or could not be started; after a timeout
    // the output stays empty too.
    int exitCode = -1;
    QString output;
};

// scripts/demo.sh run as a user runs it, with its output and errors merged.
ScriptRun runDemoScript(const QStringList &arguments, const QProcessEnvironment &env, int timeoutMs)
{
    QProcess script;
    script.setProcessEnvironment(env);
    // One merged stream keeps messages and errors in the order written, and lets the tests count
    // every line the script printed on either.
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start("bash", QStringList{QStringLiteral(MC_SOURCE_DIR) + "/scripts/demo.sh"} + arguments);
    ScriptRun run;
    if (!script.waitForFinished(timeoutMs)) {
        script.kill();
        // Waits for the killed process to be gone before its QProcess is destroyed.
        script.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1 and cannot
    // pass for a real code.
    run.exitCode = script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    run.output = QString::fromUtf8(script.readAll());
    return run;
}

/// Listens where an X server of display <number> would, on the abstract socket, so that the
/// display counts as there; the listener goes with the object.
class FakeDisplaySocket
{
public:
    // A number already in use makes bind() fail, and the loop closes that socket and tries the
    // next one. Tests running side by side therefore get different displays. If the whole range is
    // taken, display() stays empty.
    FakeDisplaySocket()
    {
        for (int number = kFirstProbeDisplay; number < kFirstProbeDisplay + kProbeDisplays && m_nNumber < 0; ++number) {
            // Close-on-exec keeps the socket out of the processes the tests start; a copy held by
            // one of them would keep the display listening after this object is gone.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The first byte of sun_path stays zero, which on Linux puts the name in the abstract
            // namespace: no file appears under /tmp and none has to be removed.
            std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
            // Every byte within the length belongs to an abstract name, so trailing zeros must not
            // be counted. "/tmp/.X11-unix/X4700" has 20 characters, which with the leading zero
            // makes 21 bytes after the offset.
            const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
            // Nothing here accepts connections. The kernel completes a connect from the listen
            // queue, which is enough for a probe that asks whether something is listening.
            if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0 && ::listen(fd, 4) == 0) {
                m_fd = fd;
                m_nNumber = number;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ~FakeDisplaySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    FakeDisplaySocket(const FakeDisplaySocket &) = delete;
    FakeDisplaySocket &operator=(const FakeDisplaySocket &) = delete;

    /// ":<number>", or empty when no number was free.
    QString display() const { return m_nNumber < 0 ? QString() : QStringLiteral(":%1").arg(m_nNumber); }

private:
    // Set together with the number once listening has succeeded, so both are -1 or both are valid.
    int m_fd = -1;
    int m_nNumber = -1;
};
}

// The host copy and the two servers are set up once and shared by all rows, so the tests must not
// count on an untouched server log or installation. Settings that vary go into the environment and
// arguments of each run.
class TestDemoCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void helpWithoutDisplay();
    void helpListsTheCommittedOptions();
    void noDisplayAsksForHeadless_data();
    void noDisplayAsksForHeadless();
    void checkDisplay_data();
    void checkDisplay();
    void headlessWhateverTheDisplay_data();
    void headlessWhateverTheDisplay();
    void freshWorkFolderLeavesNothingBehind();
    void scenarioBringsItsLanguages_data();
    void scenarioBringsItsLanguages();
    void badScenarioIsRefused();
    void demoScriptHelpOnlyPrintsHelp_data();
    void demoScriptHelpOnlyPrintsHelp();
    void demoScriptRefusesBadArgumentsAtOnce_data();
    void demoScriptRefusesBadArgumentsAtOnce();
    void demoScriptRunsHeadlessWhenTheDisplayIsGone();

private:
    HostRun runScripted(const QString &serverUrl, const QStringList &extra, const QProcessEnvironment &env);

    DemoHostProcess m_host;
    ServerProcess m_server;
    // Declared before the server that reads it, so that the server is stopped before the folder is
    // removed.
    QTemporaryDir m_scenario;
    ServerProcess m_scenarioServer;
};

// A failure here makes QtTest skip all the tests, none of which can do without this setup.
void TestDemoCommandLine::initTestCase()
{
    QVERIFY(m_host.prepare());
    QVERIFY2(m_server.start(), qPrintable(m_server.errorOutput()));

    // A scenario in Hebrew and Persian, with their window texts; Persian is added to the
    // right-to-left list, which then no longer holds Arabic.
    QVERIFY(m_scenario.isValid());
    QVERIFY(writeFile(m_scenario.filePath("scenario.json"), R"({"name": "languages", "rtl_languages": ["Hebrew", "Persian"]})"));
    const QByteArray message = R"([{"id": "1", "push_message_id": "10", "title": "Shalom", "is_pop": "1"}])";
    QVERIFY(writeFile(m_scenario.filePath("messages/English.json"), message));
    // Only English and Hebrew get messages; the Persian and Arabic runs have no message file of
    // their own in this scenario.
    QVERIFY(writeFile(m_scenario.filePath("messages/Hebrew.json"), message));
    QVERIFY(writeFile(m_scenario.filePath("language/Hebrew.ini"), "[language]\nMessage Center=מרכז ההודעות\n"));
    // The key is written with %20 here and with a plain space in the other two files. The rows of
    // scenarioBringsItsLanguages expect a translated title from both spellings.
    QVERIFY(writeFile(m_scenario.filePath("language/Persian.ini"), "[language]\nMessage%20Center=مرکز پیام\n"));
    QVERIFY(writeFile(m_scenario.filePath("language/Arabic.ini"), "[language]\nMessage Center=رسائل\n"));
    QVERIFY2(m_scenarioServer.start({"--scenario", m_scenario.path()}), qPrintable(m_scenarioServer.errorOutput()));
}

// Gives each run a work folder of its own, so no state passes from one row to the next. The folder
// lives until the run has returned, and extra goes after the common options.
HostRun TestDemoCommandLine::runScripted(const QString &serverUrl, const QStringList &extra,
                                         const QProcessEnvironment &env)
{
    QTemporaryDir work;
    return m_host.run(QStringList{"--server", serverUrl, "--plugin", m_host.pluginCopy(), "--work-dir", work.path(),
                                  "--timeout", kScriptTimeoutSeconds}
                          + extra,
                      env, kScriptedRunMs);
}

void TestDemoCommandLine::helpWithoutDisplay()
{
    const HostRun run = m_host.run({"--help"}, DemoHostProcess::withoutDisplay(), kQuickMs);
    QCOMPARE(run.exitCode, 0);
    for (const QString &option : {"--plugin <path>", "--headless", "--fresh", "--scenario <dir>", "--work-dir <dir>"})
        QVERIFY2(run.output.contains(option), qPrintable(option + "\n" + run.output));
    // No "host" event means that help ended the program before the demo announced itself.
    QVERIFY(run.ofType("host").isEmpty());
}

// scripts/demo.sh explains and checks the host's options from tools/demo-host/options.txt,
// before anything is built: the file must be what the host says.
void TestDemoCommandLine::helpListsTheCommittedOptions()
{
    const HostRun run = m_host.run({"--help"}, DemoHostProcess::withoutDisplay(), kQuickMs);
    QCOMPARE(run.exitCode, 0);
    const int options = run.output.indexOf("\nOptions:\n");
    // The searched text starts with the line break before "Options:", so a valid position is above
    // 0; the + 1 below skips that line break.
    QVERIFY(options > 0);
    // Compares everything from "Options:" to the end of the help, so text added after the options
    // would fail as well. A changed option has to be changed in options.txt too.
    QCOMPARE(run.output.mid(options + 1), readFile(QStringLiteral(MC_SOURCE_DIR) + "/tools/demo-host/options.txt"));
}

void TestDemoCommandLine::noDisplayAsksForHeadless_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("reason");
    // An empty text in this column leaves DISPLAY unset; it is not set to an empty value.
    QTest::newRow("no display") << "" << "no display";
    // Qt would abort the process (exit 134) trying to open it.
    QTest::newRow("a display that is gone") << ":97" << "no X server answers on the display :97";
}

void TestDemoCommandLine::noDisplayAsksForHeadless()
{
    QFETCH(QString, display);
    QFETCH(QString, reason);
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    // Neither --headless nor --check-display is given, so the host must find out by itself that it
    // cannot open a window, and end with 2 and a hint.
    const HostRun run = m_host.run({"--server", m_server.baseUrl()}, env, kQuickMs);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(reason) && run.errors.contains("run with --headless"), qPrintable(run.errors));
    QVERIFY(run.ofType("host").isEmpty());
}

void TestDemoCommandLine::checkDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<int>("exitCode");
    // "listening" stands for the display FakeDisplaySocket opens at run time. With number 4700 the
    // rows become ":4700" and ":4700.0", the second naming a screen as X allows.
    QTest::newRow("listening") << "listening" << 0;
    QTest::newRow("listening, screen 0") << "listening.0" << 0;
    QTest::newRow("gone") << ":97" << 1;
    // A host name before the colon means TCP, where display 97 is port 6097, so this row takes
    // another way than the local socket.
    QTest::newRow("gone, on the loopback") << "127.0.0.1:97" << 1;
    QTest::newRow("not a display name") << "nonsense" << 1;
    QTest::newRow("unset") << "" << 1;
}

void TestDemoCommandLine::checkDisplay()
{
    QFETCH(QString, display);
    QFETCH(int, exitCode);
    // Created for every row and alive until the end of the run, so the "gone" rows must fail
    // although another display is listening.
    const FakeDisplaySocket listening;
    if (display.startsWith("listening")) {
        // Fails when all 200 numbers were taken, since the row would otherwise test an empty
        // display name.
        QVERIFY(!listening.display().isEmpty());
        display.replace("listening", listening.display());
    }
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    const HostRun run = m_host.run({"--check-display"}, env, kQuickMs);
    QCOMPARE(run.exitCode, exitCode);
    // Holds in both directions: success must print no error, and failure must say why.
    QCOMPARE(run.errors.isEmpty(), exitCode == 0);
}

void TestDemoCommandLine::headlessWhateverTheDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("a display that is not there") << ":97";
    QTest::newRow("no display") << "";
}

void TestDemoCommandLine::headlessWhateverTheDisplay()
{
    QFETCH(QString, display);
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    if (!display.isEmpty())
        env.insert("DISPLAY", display);
    // Without this variable Qt has a reason to print its warning, so the check below tests
    // something even where the test's own environment sets it.
    env.remove("XDG_RUNTIME_DIR");
    const HostRun run = runScripted(m_server.baseUrl(), {"--headless"}, env);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors.right(2000)));
    // Qt's line about the missing runtime folder says nothing about the demo.
    QVERIFY2(!run.errors.contains("XDG_RUNTIME_DIR"), qPrintable(run.errors.left(2000)));
    QVERIFY(run.result().value("ok").toBool());
    QVERIFY(run.result().value("rows").toInt() > 0);
    // Must name the copy given by --plugin; a host that ignored the option and loaded the plug-in
    // from the build would report another path.
    QCOMPARE(run.ofType("host").value(0).value("plugin").toString(), m_host.pluginCopy());
}

void TestDemoCommandLine::freshWorkFolderLeavesNothingBehind()
{
    QTemporaryDir temporary;
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    // Qt takes its temporary folder from TMPDIR on Unix. Pointing it to an empty private folder
    // makes anything left behind visible.
    env.insert("TMPDIR", temporary.path());
    // Not through runScripted(), which passes a --work-dir of its own, while here --fresh has to
    // choose the folder.
    const HostRun run = m_host.run({"--server", m_server.baseUrl(), "--plugin", m_host.pluginCopy(), "--fresh",
                                    "--headless", "--timeout", kScriptTimeoutSeconds},
                                   env, kScriptedRunMs);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors.right(2000)));
    // Without a "host" event this is an empty text, which fails the check below, so a missing
    // report cannot pass for a removed folder.
    const QString workDir = run.ofType("host").value(0).value("work_dir").toString();
    QVERIFY2(workDir.startsWith(temporary.path() + "/"), qPrintable(workDir));
    // The state the run wrote, and the picture cache, went with the folder.
    QVERIFY(!QFileInfo::exists(workDir));
    // Hidden entries are listed too, so that a leftover dot file counts.
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

void TestDemoCommandLine::scenarioBringsItsLanguages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("rightToLeft");

    // The expected directions follow the rtl_languages written in initTestCase(): Hebrew and
    // Persian are in it, Arabic is not, so Arabic runs left to right here. English has no file in
    // the scenario and shows its built-in title.
    QTest::newRow("Hebrew, on the right-to-left list") << "Hebrew" << "מרכז ההודעות" << true;
    QTest::newRow("Persian, added to the list") << "Persian" << "مرکز پیام" << true;
    QTest::newRow("Arabic, taken off the list") << "Arabic" << "رسائل" << false;
    QTest::newRow("built-in English") << "English" << "Message Center" << false;
}

void TestDemoCommandLine::scenarioBringsItsLanguages()
{
    QFETCH(QString, language);
    QFETCH(QString, title);
    QFETCH(bool, rightToLeft);

    const HostRun run = runScripted(m_scenarioServer.baseUrl(),
                                    {"--headless", "--scenario", m_scenario.path(), "--language", language},
                                    DemoHostProcess::withoutDisplay());
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors.right(2000)));
    QCOMPARE(run.result().value("window_title").toString(), title);
    QCOMPARE(run.result().value("right_to_left").toBool(), rightToLeft);
    // The server's line comes through a pipe and may arrive after the host has ended, hence the
    // wait. The closing '&' makes the whole language name match, and each row looks for another
    // language, so an earlier row's line cannot satisfy it.
    QTRY_VERIFY_WITH_TIMEOUT(m_scenarioServer.output().contains("lang=" + language + "&"), kQuickMs);

    // The built-in languages stay beside the scenario's.
    const QStringList installed = QDir(m_host.resourcesDir() + "/MessageCenter/language").entryList({"*.ini"});
    // entryList() sorts by name, so the order is fixed. The scenario has no files for English and
    // Japanese; their presence shows that the installed ones were kept.
    QCOMPARE(installed, (QStringList{"Arabic.ini", "English.ini", "Hebrew.ini", "Japanese.ini", "Persian.ini"}));
}

void TestDemoCommandLine::badScenarioIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("messages/English.json"), R"([{"id": "1", "title": "A"}])"));
    QVERIFY(writeFile(dir.filePath("language/Hebrew.ini"), "[language]\nTitle=x\n"));
    const HostRun run = m_host.run({"--headless", "--scenario", dir.path(), "--language", "Hebrew"},
                                   DemoHostProcess::withoutDisplay(), kQuickMs);
    QCOMPARE(run.exitCode, 2);
    // The unknown key stands in the second line of the file, after "[language]", hence ":2:". The
    // message must name the file, the line and the key.
    QVERIFY2(run.errors.contains(dir.filePath("language/Hebrew.ini") + ":2: Title: unknown text"), qPrintable(run.errors));
}

void TestDemoCommandLine::demoScriptHelpOnlyPrintsHelp_data()
{
    QTest::addColumn<bool>("built");
    QTest::newRow("after a build") << true;
    QTest::newRow("in a fresh clone") << false;
}

void TestDemoCommandLine::demoScriptHelpOnlyPrintsHelp()
{
    QFETCH(bool, built);
    QTemporaryDir fresh;
    // The fresh row names a folder that does not exist yet inside a temporary one, so the last
    // check can tell whether asking for help created it.
    const QString build = built ? QStringLiteral(MC_BUILD_DIR) : fresh.filePath("build");
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    env.insert("MC_BUILD_DIR", build);
    const ScriptRun run = runDemoScript({"--help"}, env, kQuickMs);
    QCOMPARE(run.exitCode, 0);
    // The script's own options and every one of the demo host's.
    for (const QString &text : {"MC_JOBS", "MC_SERVER_ARGS", "--headless", "--plugin <path>", "--timeout <s>",
                                "--scenario <dir>", "--guest-uuid <id>"})
        QVERIFY2(run.output.contains(text), qPrintable(text + "\n" + run.output));
    // "Built target" is what CMake's makefiles print for a finished target, so it would give away
    // a build that help must not start.
    for (const QString &text : {"message server on", "Built target", "screenshots in ", "once it is built"})
        QVERIFY2(!run.output.contains(text), qPrintable(text + "\n" + run.output));
    // Exists after the run exactly when it existed before: the real build folder stays, the fresh
    // one must not appear.
    QCOMPARE(QFileInfo::exists(build), built);
}

void TestDemoCommandLine::demoScriptRefusesBadArgumentsAtOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown option") << QStringList{"--no-such-option"} << "demo: unknown option --no-such-option";
    // The reason names only the part before '=': "--colour=red" is reported as "--colour".
    QTest::newRow("unknown option with a value") << QStringList{"--colour=red"} << "demo: unknown option --colour";
    QTest::newRow("scenario without a value") << QStringList{"--scenario"} << "demo: --scenario needs a value";
    // A following option is not taken as the value; otherwise "--headless" would be treated as a
    // folder name.
    QTest::newRow("scenario followed by an option") << QStringList{"--scenario", "--headless"}
                                                    << "demo: --scenario needs a value";
    QTest::newRow("scenario that is not a folder") << QStringList{"--scenario=/nonexistent/scenario"}
                                                   << "demo: --scenario /nonexistent/scenario is not a folder";
    QTest::newRow("a value for a switch") << QStringList{"--headless=yes"} << "demo: --headless takes no value";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "demo: unknown option -x";
    QTest::newRow("a stray word") << QStringList{"--headless", "Arabic"} << "demo: unexpected argument 'Arabic'";
    QTest::newRow("last option without its value") << QStringList{"--headless", "--language"}
                                                   << "demo: --language needs a value";
}

void TestDemoCommandLine::demoScriptRefusesBadArgumentsAtOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    QTemporaryDir fresh;
    const QString build = fresh.filePath("build");
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    env.insert("MC_BUILD_DIR", build);
    const ScriptRun run = runDemoScript(arguments, env, kQuickMs);
    QCOMPARE(run.exitCode, 2);
    // startsWith also fixes the order: the reason has to be the very first line, with the usage
    // line right after it.
    QVERIFY2(run.output.startsWith(reason + "\n" + kUsageLine), qPrintable(run.output));
    // Refused before anything was installed, configured or built.
    QCOMPARE(run.output.count('\n'), 2);
    QVERIFY(!QFileInfo::exists(build));
}

void TestDemoCommandLine::demoScriptRunsHeadlessWhenTheDisplayIsGone()
{
    QTemporaryDir shots;
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    // The environment asks for a display that does not answer and the arguments do not ask for
    // --headless, so the script has to switch over by itself.
    env.insert("DISPLAY", ":97");
    // Uses the build that already exists, as configuring and building from nothing would not be
    // sure to fit in kScriptedRunMs.
    env.insert("MC_BUILD_DIR", QStringLiteral(MC_BUILD_DIR));
    env.insert("DEMO_SCREENSHOTS", shots.path());
    const ScriptRun run = runDemoScript({"--fresh", "--timeout", kScriptTimeoutSeconds}, env, kScriptedRunMs);
    // The script's and the build's lines, without the host's event and ordering lines.
    const QString said = run.output.split('\n').filter(QRegularExpression("^(?!\\{|a\\.)")).join('\n');
    QVERIFY2(run.exitCode == 0, qPrintable(said.right(3000)));
    // One line says so, with the reason.
    QCOMPARE(run.output.split('\n').filter("running headless"), QStringList{"demo: running headless instead: no X server answers on the display :97 that DISPLAY names"});
    // The exact list, sorted by name: the headless run must still produce all three pictures and
    // no others.
    QCOMPARE(QDir(shots.path()).entryList({"*.png"}),
             (QStringList{"main-window.png", "message-center-opened.png", "message-center.png"}));
}

QTEST_MAIN(TestDemoCommandLine)
#include "tst_demo_cli.moc"
