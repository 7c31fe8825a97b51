/*
 * Installs, builds and runs the example hosts as external programs through runTool(), and judges
 * them by exit code, printed output and the files left behind. initTestCase() fills the prefix and
 * builds the CMake example once; the other tests use these results and must leave them in place.
 * Each test that runs a host starts a ServerProcess of its own first, since the host is given its
 * address.
 */
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "ServerProcess.h"
#include "ToolRun.h"

// The kit as a host developer gets it: installed into a prefix of its own, the example hosts
// (CMake and qmake) configured and built against that prefix alone, and run headless against
// the local message server.

namespace {
// Both limits hold for a single runTool() call. The window's 800 ms must stay well below the
// host's 30000, or the host is killed and counts as failed with -1.
constexpr int kToolTimeoutMs = 240000;
constexpr int kHostTimeoutMs = 30000;
const char kCloseAfterMs[] = "800";


// "window: page <name>, <n> messages" lines of the host's output.
QList<QPair<QString, int>> windowsShown(const QString &output)
{
    QList<QPair<QString, int>> shown;
    // With the multiline option ^ and $ match at each line of the output, not just at its ends.
    // "window: page page_adv, 3 messages" gives ("page_adv", 3); a count of 0 is accepted here.
    const QRegularExpression line(QStringLiteral("^window: page (\\w+), (\\d+) messages$"),
                                  QRegularExpression::MultilineOption);
    auto it = line.globalMatch(output);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        shown.append({match.captured(1), match.captured(2).toInt()});
    }
    return shown;
}
} // namespace

class tst_KitExample : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void foundInThePrefixOnly();
    void showsTheWindow_data();
    void showsTheWindow();
    void qmakeHostBuildsWithPkgConfig();

private:
    QTemporaryDir m_dir;
    QString m_prefix;
    QString m_exampleBuild;
};

// The steps build on each other: the install copies from the finished build tree, the example is
// configured against that copy, then built. A failure here makes Qt Test skip the other tests, so
// they can rely on both folders.
void tst_KitExample::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_prefix = m_dir.filePath(QStringLiteral("prefix"));
    m_exampleBuild = m_dir.filePath(QStringLiteral("example"));
    const QString cmake = QStringLiteral(MC_CMAKE_COMMAND);

    ToolRun install = runTool(cmake, {QStringLiteral("--install"), QStringLiteral(MC_BUILD_DIR), QStringLiteral("--prefix"), m_prefix},
                          kToolTimeoutMs);
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));

    // Only the prefix: no package registry, nothing of the build tree.
    ToolRun configure = runTool(cmake, {QStringLiteral("-S"), QStringLiteral(MC_EXAMPLE_SOURCE_DIR), QStringLiteral("-B"), m_exampleBuild,
                                    QStringLiteral("-DCMAKE_BUILD_TYPE=Release"),
                                    QStringLiteral("-DCMAKE_PREFIX_PATH=") + m_prefix,
                                    QStringLiteral("-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF")},
                            kToolTimeoutMs);
    QVERIFY2(configure.exitCode == 0, qPrintable(configure.output));
    ToolRun build = runTool(cmake, {QStringLiteral("--build"), m_exampleBuild, QStringLiteral("-j2")}, kToolTimeoutMs);
    QVERIFY2(build.exitCode == 0, qPrintable(build.output));
}

void tst_KitExample::foundInThePrefixOnly()
{
    // CMake records in its cache the folder where it found the package, so the entry shows which
    // installation the example was configured with.
    QFile cache(m_exampleBuild + QStringLiteral("/CMakeCache.txt"));
    QVERIFY(cache.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(cache.readAll());
    const QRegularExpressionMatch dir = QRegularExpression(QStringLiteral("^MessageCenter_DIR:PATH=(.*)$"),
                                                           QRegularExpression::MultilineOption).match(text);
    QVERIFY(dir.hasMatch());
    // The added slash keeps a sibling such as prefix2 from passing as the prefix.
    QVERIFY2(QDir::cleanPath(dir.captured(1)).startsWith(QDir::cleanPath(m_prefix) + QLatin1Char('/')),
             qPrintable(dir.captured(1)));
    // A plain install carries the licence and the changelog; the Debian forms are the packages'.
    const QString docs = m_prefix + QStringLiteral("/share/doc/");
    for (const char *file : {"MessageCenter/LICENSE", "MessageCenter/CHANGELOG.md", "MessageCenter/host-guide.md"})
        QVERIFY2(QFile::exists(docs + QLatin1String(file)), file);
    QVERIFY(!QFile::exists(docs + QStringLiteral("libmessagecenter3")));
    QVERIFY(QFile::exists(m_prefix + QStringLiteral("/" MC_INSTALL_LIBDIR "/pkgconfig/messagecenter.pc")));
    // The example's installation tree came from the kit's samples.
    const QString resources = m_exampleBuild + QStringLiteral("/MinimalHost/Resources/MessageCenter/");
    for (const char *file : {"conf/url_config.ini", "language/English.ini", "skin/loading.gif", "skin/failed.png", "skin/empty.png"})
        QVERIFY2(QFile::exists(resources + QLatin1String(file)), file);
}

void tst_KitExample::showsTheWindow_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Whether the auto-popup signal must appear, checked both ways: the host started with --show
    // must not report it.
    QTest::addColumn<bool>("autoPopup");
    QTest::addColumn<bool>("ownResourcesFolder");
    QTest::newRow("on auto-popup") << QStringList() << true << false;
    QTest::newRow("when asked") << QStringList{QStringLiteral("--show")} << false << false;
    // Installed as Linux lays out programs: the installation files in a folder the host names,
    // none at <executable folder>/../Resources.
    QTest::newRow("installation files in the host's own folder") << QStringList() << true << true;
}

void tst_KitExample::showsTheWindow()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, autoPopup);
    QFETCH(bool, ownResourcesFolder);
    ServerProcess server;
    QVERIFY(server.start());
    QTemporaryDir work;
    const QString bundleResources = m_exampleBuild + QStringLiteral("/MinimalHost/Resources");
    const QString ownResources = work.filePath(QStringLiteral("share/minimal-host"));
    if (ownResourcesFolder) {
        // rename() does not create the parent folder. Moving instead of copying leaves nothing at
        // the default place, so the host has to find its files through --resources.
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("share"))));
        QVERIFY(QDir().rename(bundleResources, ownResources));
        arguments << QStringLiteral("--resources") << ownResources;
    }
    // A failed check returns at once, so the move back cannot simply stand at the end of the
    // function. Declared after work, the guard runs before that folder is deleted, which would
    // take the example's files with it.
    const auto restore = qScopeGuard([&] {
        if (ownResourcesFolder)
            QDir().rename(ownResources, bundleResources);
    });
    // A host killed at the time limit reports -1, so the run has to end by itself: the window is
    // to close after 800 ms and the host to quit after it.
    arguments << QStringLiteral("--server") << server.baseUrl() << QStringLiteral("--work-dir") << work.path()
              << QStringLiteral("--close-after") << QLatin1String(kCloseAfterMs) << QStringLiteral("--quit-after-window");

    const ToolRun host = runTool(m_exampleBuild + QStringLiteral("/MinimalHost/MacOS/minimal-host"), arguments, kHostTimeoutMs);
    QVERIFY2(host.exitCode == 0, qPrintable(host.output));
    QVERIFY2(host.output.contains(QLatin1String("signal: signalUpdateStatusChanged")), qPrintable(host.output));
    // false goes with something being unread, the reverse of what the signal's name suggests.
    QVERIFY2(host.output.contains(QLatin1String("signal: signalIsHasUnreadMessage(false): something is unread")),
             qPrintable(host.output));
    QCOMPARE(host.output.contains(QLatin1String("signal: signalNeedAutoPopup")), autoPopup);
    const QList<QPair<QString, int>> shown = windowsShown(host.output);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().first, QStringLiteral("page_adv"));
    QVERIFY2(shown.first().second > 0, qPrintable(host.output));
    QVERIFY2(host.output.contains(QLatin1String("event_action=mc_open")), qPrintable(host.output));
}

void tst_KitExample::qmakeHostBuildsWithPkgConfig()
{
    const QString qmake = QStringLiteral(MC_QMAKE_COMMAND);
    const QString make = QStringLiteral(MC_MAKE_COMMAND);
    if (qmake.isEmpty() || make.isEmpty())
        QSKIP("qmake or make is not installed (scripts/install-deps.sh installs them)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The prefix's pkg-config file, ahead of any installed elsewhere on this machine.
    env.insert(QStringLiteral("PKG_CONFIG_PATH"), m_prefix + QStringLiteral("/" MC_INSTALL_LIBDIR "/pkgconfig"));
    // qmake writes its Makefile into the working directory, so both tools run in this folder and
    // the source folder stays out of it.
    const QString build = dir.filePath(QStringLiteral("build"));
    QVERIFY(QDir().mkpath(build));
    const ToolRun configure = runTool(qmake, {QStringLiteral(MC_QMAKE_EXAMPLE_SOURCE_DIR "/qmake-host.pro")}, kToolTimeoutMs, build, env);
    QVERIFY2(configure.exitCode == 0, qPrintable(configure.output));
    const ToolRun compile = runTool(make, {QStringLiteral("-j2")}, kToolTimeoutMs, build, env);
    QVERIFY2(compile.exitCode == 0, qPrintable(compile.output));

    // Laid out as Linux lays out programs: the installation files in a folder of their own,
    // from the kit's samples, with the sample addresses replaced by the local server's.
    ServerProcess server;
    QVERIFY(server.start());
    const QString resources = dir.filePath(QStringLiteral("share/qmake-host"));
    const QString samples = m_prefix + QStringLiteral("/share/messagecenter/Resources/MessageCenter/conf/url_config.ini");
    QFile sample(samples);
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QString config = QString::fromUtf8(sample.readAll());
    // The optional group takes in the plain and the -test host name alike; only scheme and host
    // change, so the paths and queries of the samples stay.
    config.replace(QRegularExpression(QStringLiteral("https://messages(-test)?\\.example\\.com")), server.baseUrl());
    QVERIFY(QDir().mkpath(resources + QStringLiteral("/MessageCenter/conf")));
    QFile written(resources + QStringLiteral("/MessageCenter/conf/url_config.ini"));
    QVERIFY(written.open(QIODevice::WriteOnly));
    written.write(config.toUtf8());
    // Closing flushes the buffered text to the file before the host, another process, reads it.
    written.close();

    const ToolRun host = runTool(build + QStringLiteral("/qmake-host"),
                                 {QStringLiteral("--resources"), resources, QStringLiteral("--work-dir"), dir.filePath(QStringLiteral("work"))},
                                 kHostTimeoutMs, QString(), env);
    QVERIFY2(host.exitCode == 0, qPrintable(host.output));
    // The host prints the path of the module it loaded, so the check below proves that the library
    // came from the prefix.
    const QString module = QDir::cleanPath(m_prefix + QStringLiteral("/" MC_INSTALL_LIBDIR "/messagecenter/libRQMessageCenter.so"));
    QVERIFY2(host.output.contains(QStringLiteral("loaded %1 version " MC_VERSION).arg(module)), qPrintable(host.output));
    // Stricter than in showsTheWindow(): the two signals must be on neighbouring lines, in this
    // order.
    QVERIFY2(host.output.contains(QLatin1String("signal: signalUpdateStatusChanged\nsignal: signalIsHasUnreadMessage(false)")),
             qPrintable(host.output));
}

// The windows belong to the hosts, which are separate processes, so this one needs no GUI
// application.
QTEST_GUILESS_MAIN(tst_KitExample)
#include "tst_kitexample.moc"
