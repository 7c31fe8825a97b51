// The demo host's and the demo script's command lines, run as a user runs them: the
// real binaries, with and without a display.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "DemoHostProcess.h"
#include "ServerProcess.h"

namespace {
// For runs that should end early, with help or a refusal, without playing the script.
constexpr int kQuickMs = 20000;
// Longer than the 120 seconds the host is given for itself, so the host gives up first and its
// error text can be shown. A run killed from outside returns no text at all.
constexpr int kScriptedRunMs = 150000;
const char kScriptTimeoutSeconds[] = "120";

// Creates missing parent folders, replaces an existing file and reports a short write as failure.
// The file is closed on return, so a process started afterwards finds the full content.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
}

class TestDemoCommandLine : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void helpWithoutDisplay();
    void noDisplayAsksForHeadless();
    void headlessWhateverTheDisplay_data();
    void headlessWhateverTheDisplay();
    void freshWorkFolderLeavesNothingBehind();
    void scenarioBringsItsLanguages_data();
    void scenarioBringsItsLanguages();
    void badScenarioIsRefused();
    void demoScriptHelpOnlyPrintsHelp();

private:
    HostRun runScripted(const QString &serverUrl, const QStringList &extra, const QProcessEnvironment &env);

    // Shared by all the tests: one copied host and two servers, started once. What a run installs
    // beside the host is therefore still there for the next run.
    DemoHostProcess m_host;
    ServerProcess m_server;
    QTemporaryDir m_scenario;
    ServerProcess m_scenarioServer;
};

void TestDemoCommandLine::initTestCase()
{
    QVERIFY(m_host.prepare());
    QVERIFY2(m_server.start(), qPrintable(m_server.errorOutput()));

    // A scenario in Hebrew and Persian, with their window texts; Persian is added to the
    // right-to-left list, which then no longer holds Arabic.
    QVERIFY(m_scenario.isValid());
    // Persian is on the list and Arabic is not, which the Arabic row later relies on: its own
    // window text, but laid out from left to right.
    QVERIFY(writeFile(m_scenario.filePath("scenario.json"), R"({"name": "languages", "rtl_languages": ["Hebrew", "Persian"]})"));
    const QByteArray message = R"([{"id": "1", "push_message_id": "10", "title": "Shalom", "is_pop": "1"}])";
    QVERIFY(writeFile(m_scenario.filePath("messages/English.json"), message));
    // Persian gets window texts below but no messages file of its own.
    QVERIFY(writeFile(m_scenario.filePath("messages/Hebrew.json"), message));
    QVERIFY(writeFile(m_scenario.filePath("language/Hebrew.ini"), "[language]\nMessage Center=מרכז ההודעות\n"));
    // The key's space is written as %20 here and plainly in the other two files; the window titles
    // checked later show that both spellings are read.
    QVERIFY(writeFile(m_scenario.filePath("language/Persian.ini"), "[language]\nMessage%20Center=مرکز پیام\n"));
    QVERIFY(writeFile(m_scenario.filePath("language/Arabic.ini"), "[language]\nMessage Center=رسائل\n"));
    QVERIFY2(m_scenarioServer.start({"--scenario", m_scenario.path()}), qPrintable(m_scenarioServer.errorOutput()));
}

// Gives each run a new work folder, so no state carries over from an earlier one. The folder is
// deleted on return, which is fine for the HostRun, as that holds only copied text and events. The
// extra arguments come last.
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
    // No "host" event means that the help was printed without the host getting as far as
    // announcing itself.
    QVERIFY(run.ofType("host").isEmpty());
}

void TestDemoCommandLine::noDisplayAsksForHeadless()
{
    // The server's address is valid here, so the missing display is what the run has to fail on.
    const HostRun run = m_host.run({"--server", m_server.baseUrl()}, DemoHostProcess::withoutDisplay(), kQuickMs);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains("run with --headless"), qPrintable(run.errors));
}

// An empty string stands for leaving DISPLAY unset, not for setting it to an empty value.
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
    const HostRun run = runScripted(m_server.baseUrl(), {"--headless"}, env);
    // Shows just the last 2000 characters of stderr, where the reason for a failed run is most
    // likely to be.
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors.right(2000)));
    QVERIFY(run.result().value("ok").toBool());
    QVERIFY(run.result().value("rows").toInt() > 0);
    // Compares with the copy's path, so a host that ignored --plugin and loaded the one from the
    // build folder would fail. With no "host" event, value(0) gives an empty object and the
    // comparison fails too.
    QCOMPARE(run.ofType("host").value(0).value("plugin").toString(), m_host.pluginCopy());
}

void TestDemoCommandLine::freshWorkFolderLeavesNothingBehind()
{
    QTemporaryDir temporary;
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    // Qt takes its temporary folder from TMPDIR on Unix, so what the run leaves behind ends up in
    // a folder that holds nothing else. No --work-dir is passed, which leaves the choice of folder
    // to --fresh.
    env.insert("TMPDIR", temporary.path());
    const HostRun run = m_host.run({"--server", m_server.baseUrl(), "--plugin", m_host.pluginCopy(), "--fresh",
                                    "--headless", "--timeout", kScriptTimeoutSeconds},
                                   env, kScriptedRunMs);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors.right(2000)));
    const QString workDir = run.ofType("host").value(0).value("work_dir").toString();
    // Needed for the next check to mean anything: an empty or unrelated path might not exist
    // either, but it does not start with this folder.
    QVERIFY2(workDir.startsWith(temporary.path() + "/"), qPrintable(workDir));
    // The state the run wrote, and the picture cache, went with the folder.
    QVERIFY(!QFileInfo::exists(workDir));
    // Looks for hidden entries as well, so a leftover dot file also fails the test.
    QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

// Title and direction are checked apart, because they come from different places: the titles of
// the first three rows from the scenario's ini files, the direction from its rtl_languages list.
// English has no ini file there and must keep its built-in title.
void TestDemoCommandLine::scenarioBringsItsLanguages_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("rightToLeft");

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
    // The server's log comes through a pipe and may lag behind the host's exit, so it is polled.
    // Output of earlier rows is still in it, but each row looks for a different language. The
    // closing ampersand demands the whole value, not just its beginning.
    QTRY_VERIFY_WITH_TIMEOUT(m_scenarioServer.output().contains("lang=" + language + "&"), kQuickMs);

    // The built-in languages stay beside the scenario's.
    const QStringList installed = QDir(m_host.resourcesDir() + "/MessageCenter/language").entryList({"*.ini"});
    // The scenario has no ini file for English or Japanese, so finding them shows that its
    // languages were added, not swapped in. entryList() sorts by name, which makes the fixed order
    // sound.
    QCOMPARE(installed, (QStringList{"Arabic.ini", "English.ini", "Hebrew.ini", "Japanese.ini", "Persian.ini"}));
}

// No server is named, and the short limit applies: a wrong language file has to be refused before
// any script is played.
void TestDemoCommandLine::badScenarioIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("messages/English.json"), R"([{"id": "1", "title": "A"}])"));
    QVERIFY(writeFile(dir.filePath("language/Hebrew.ini"), "[language]\nTitle=x\n"));
    const HostRun run = m_host.run({"--headless", "--scenario", dir.path(), "--language", "Hebrew"},
                                   DemoHostProcess::withoutDisplay(), kQuickMs);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.errors.contains(dir.filePath("language/Hebrew.ini") + ":2: Title: unknown text"), qPrintable(run.errors));
}

void TestDemoCommandLine::demoScriptHelpOnlyPrintsHelp()
{
    QProcess script;
    QProcessEnvironment env = DemoHostProcess::withoutDisplay();
    // Points the script at the existing build folder.
    env.insert("MC_BUILD_DIR", QStringLiteral(MC_BUILD_DIR));
    script.setProcessEnvironment(env);
    script.start("bash", {QStringLiteral(MC_SOURCE_DIR) + "/scripts/demo.sh", "--help"});
    QVERIFY(script.waitForFinished(kQuickMs));
    // Both streams are joined, so it makes no difference to the checks which of them the script
    // writes to.
    const QString out = QString::fromUtf8(script.readAllStandardOutput() + script.readAllStandardError());
    QCOMPARE(script.exitCode(), 0);
    for (const QString &text : {"MC_JOBS", "MC_SERVER_ARGS", "--headless", "--plugin <path>"})
        QVERIFY2(out.contains(text), qPrintable(text + "\n" + out));
    // Traces of a started server, a build and a finished demo. None may appear, since --help must
    // stop before any of that work begins.
    for (const QString &text : {"message server on", "Built target", "screenshots in "})
        QVERIFY2(!out.contains(text), qPrintable(text + "\n" + out));
}

QTEST_MAIN(TestDemoCommandLine)
#include "tst_demo_cli.moc"
