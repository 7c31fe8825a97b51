// The memory an install costs, measured where nothing else has raised the peak: each case
// installs its package in a fresh process of this program, which reports its peak growth.
#include <cstring>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "FakeHost.h"
#include "LoopbackServer.h"
#include "PackageFactory.h"
#include "plugin/CMessageManager.h"
#include "update/CPluginUpdater.h"
#include "update/CPluginUpdater_p.h"

using mctest::FakeHost;
using mctest::LoopbackServer;
using mctest::ScriptedReply;
using Outcome = CPluginInstaller::Outcome;

namespace {
const char kChildSwitch[] = "--install-child";
const char kVersion[] = "3.9.0";
const char kComment[] = "version=3.9.0";
const char kLib[] = "libRQMessageCenter.so";
const char kPackagePath[] = "/pkg/mc.zip";
const char kPackageFile[] = "package.zip";
const char kKeyFile[] = "trusted.key.line";
constexpr qint64 kMiB = 1024 * 1024;
// A zip bomb: zeros shrink about a thousandfold.
constexpr qint64 kEntryBytes = 250 * kMiB;
constexpr qint64 kSlackBytes = 64 * kMiB;
constexpr int kChildTimeoutMs = 240000;

// A field of /proc/self/status in bytes, or -1.
qint64 StatusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak afresh at the present size (Linux 4.0 and later); the growth is measured
// from the present size either way, so without it the figure can only come out higher.
void ResetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    if (clearRefs.open(QIODevice::WriteOnly))
        clearRefs.write("5");
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The child: installs the package in folder through a manager, as a host would run it,
// and prints what it measured as one JSON object.
int RunChild(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    qputenv("TMPDIR", QFile::encodeName(folder + QLatin1String("/tmp")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder + QLatin1String("/cache")));
    QDir().mkpath(folder + QLatin1String("/tmp"));

    FakeHost host;
    LoopbackServer server;
    if (!server.start() || !host.writeUrlConfig(server.baseUrl()))
        return 2;
    ScriptedReply package;
    package.body = ReadAll(folder + QLatin1Char('/') + QLatin1String(kPackageFile));
    package.contentType = "application/zip";
    server.setReply(kPackagePath, package);
    ScriptedReply offer;
    const QJsonObject data{{QStringLiteral("ver"), QLatin1String(kVersion)},
                           {QStringLiteral("url"), server.baseUrl() + QLatin1String(kPackagePath)}};
    offer.body = QJsonDocument(QJsonObject{{QStringLiteral("code"), 1}, {QStringLiteral("data"), data}}).toJson();
    server.setReply(FakeHost::kUpdatePath, offer);

    CPluginInstaller::Options options = CPluginInstaller::Options::Defaults();
    options.trustedKey = QString::fromLatin1(ReadAll(folder + QLatin1Char('/') + QLatin1String(kKeyFile)).trimmed());
    CMessageManager manager;
    ResetPeak();
    const qint64 before = StatusBytes("VmRSS");
    manager.InitDir(host.workDir());
    CPluginUpdater *updater = manager.findChild<CPluginUpdater *>();
    if (!updater)
        return 3;
    CPluginUpdaterTestAccess::SetInstallOptions(*updater, options);
    QSignalSpy checked(updater, &CPluginUpdater::signalCheckFinished);
    QSignalSpy finished(updater, &CPluginUpdater::signalInstallFinished);
    const auto ended = [&] {
        return !finished.isEmpty()
            || (!checked.isEmpty() && checked.at(0).at(0).value<CPluginUpdater::CheckOutcome>()
                    != CPluginUpdater::CheckOutcome::Offered);
    };
    if (!QTest::qWaitFor(ended, kChildTimeoutMs) || finished.isEmpty())
        return 4;
    const qint64 peak = StatusBytes("VmHWM");
    const QString installed = manager.GetCurrentNewPluginDir() + QLatin1Char('/') + QLatin1String(kLib);
    const QJsonObject report{{QStringLiteral("outcome"), int(finished.at(0).at(0).value<Outcome>())},
                             {QStringLiteral("installedBytes"), double(QFileInfo(installed).size())},
                             {QStringLiteral("growthBytes"), double(before < 0 || peak < 0 ? -1 : peak - before)}};
    QTextStream(stdout) << QJsonDocument(report).toJson(QJsonDocument::Compact) << '\n';
    return 0;
}

bool WriteZeros(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(int(kMiB), '\0');
    for (qint64 written = 0; written < size; written += chunk.size()) {
        if (file.write(chunk.constData(), qMin<qint64>(chunk.size(), size - written)) < 0)
            return false;
    }
    return file.flush();
}
}

class tst_InstallPeak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void bomb_data();
    void bomb();

private:
    PackageFactory m_factory;
};

void tst_InstallPeak::initTestCase()
{
    QVERIFY(m_factory.Init());
}

void tst_InstallPeak::bomb_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::addColumn<qint64>("bound");
    // The library is written out as it is inflated, and hashed as it is read back.
    QTest::newRow("prehashed signature") << false << kSlackBytes;
    // The legacy form signs the library itself, so the check holds it: once.
    QTest::newRow("legacy signature") << true << kEntryBytes + kSlackBytes;
}

// A signed 250 MiB library that compresses to some 255 KB: the install's peak memory
// stays within its bound, and the library is installed whole.
void tst_InstallPeak::bomb()
{
    QFETCH(bool, legacy);
    QFETCH(qint64, bound);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString tree = folder.filePath(QStringLiteral("tree"));
    const QString library = tree + QLatin1Char('/') + QLatin1String(kLib);
    QVERIFY(QDir().mkpath(tree));
    QVERIFY(WriteZeros(library, kEntryBytes));
    QVERIFY(m_factory.SignFile(library, QLatin1String(kComment), PackageFactory::Signer::Trusted, legacy));
    const QString package = folder.filePath(QLatin1String(kPackageFile));
    QVERIFY(PackageFactory::ZipFiles(tree, {QLatin1String(kLib), QLatin1String(kLib) + QLatin1String(".minisig")},
                                     package));
    QVERIFY(QFile::remove(library));
    QVERIFY(QFileInfo(package).size() < kMiB);
    QFile key(folder.filePath(QLatin1String(kKeyFile)));
    QVERIFY(key.open(QIODevice::WriteOnly) && key.write(m_factory.TrustedKey().toLatin1()) > 0);
    key.close();

    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChildSwitch), folder.path()});
    QVERIFY(child.waitForFinished(kChildTimeoutMs + 10000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QJsonObject report = QJsonDocument::fromJson(child.readAllStandardOutput().trimmed()).object();
    QCOMPARE(Outcome(report.value(QStringLiteral("outcome")).toInt(-1)), Outcome::Installed);
    QCOMPARE(qint64(report.value(QStringLiteral("installedBytes")).toDouble()), kEntryBytes);
    const qint64 growth = qint64(report.value(QStringLiteral("growthBytes")).toDouble(-1));
    QVERIFY(growth >= 0);
    qInfo("peak growth %.1f MiB for a %lld MiB library from a %.0f KB package (bound %lld MiB)", double(growth) / kMiB,
          kEntryBytes / kMiB, double(QFileInfo(package).size()) / 1000, bound / kMiB);
    QVERIFY2(growth < bound, qPrintable(QStringLiteral("peak growth %1 MiB").arg(double(growth) / kMiB)));
}

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kChildSwitch) == 0)
        return RunChild(argc, argv);
    QCoreApplication app(argc, argv);
    tst_InstallPeak test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_installpeak.moc"
