#include <QAtomicInt>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QTest>

#include "FakeHost.h"
#include "LoopbackServer.h"
#include "MessageCenterInterface.h"

// This host is linked with its symbols exported and defines a function of the same name as
// one inside the plug-in. Were the plug-in's own symbols interposable, the loader would bind
// the plug-in's call to this definition.

namespace {
QAtomicInt s_hostDefinitionCalls;
QString s_hostConfigPath;
const char kHijackedIni[] = "hijacked.ini";
const char kHijackedPath[] = "/hijacked";
} // namespace

class PathConfig
{
public:
    static QString GetUrlConfigPath();
};

QString PathConfig::GetUrlConfigPath()
{
    s_hostDefinitionCalls.ref();
    return s_hostConfigPath;
}

class tst_HostSymbols : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pluginKeepsItsOwnFunctions();
};

void tst_HostSymbols::pluginKeepsItsOwnFunctions()
{
    mctest::LoopbackServer server;
    QVERIFY(server.start());
    mctest::FakeHost host;
    QVERIFY(host.writeUrlConfig(server.baseUrl()));
    const QByteArray hijacked = (server.baseUrl() + QLatin1String(kHijackedPath)).toUtf8();
    QVERIFY(host.writeFile(QLatin1String(kHijackedIni),
                           "[url]\nmsg=" + hijacked + "?pid=1\nmsg_by_id=" + hijacked + "?pid=1\ncheck_bind_member="
                               + hijacked + "?information_sources=7\nupdate=" + hijacked + "?pid=1\n"));
    s_hostDefinitionCalls.storeRelaxed(0);
    s_hostConfigPath = host.resourcesDir() + QLatin1Char('/') + QLatin1String(kHijackedIni);
    // The host's definition is reachable and works when called by name from here.
    QCOMPARE(PathConfig::GetUrlConfigPath(), s_hostConfigPath);
    s_hostDefinitionCalls.storeRelaxed(0);

    QPluginLoader loader(QStringLiteral(MC_PLUGIN_FILE));
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    auto *iface = qobject_cast<MessageCenterInterface *>(loader.instance());
    QVERIFY(iface);
    QSignalSpy status(iface->GetQObjectPtr(), SIGNAL(signalUpdateStatusChanged()));
    host.setGuest(QStringLiteral("guest-1"));
    iface->InitDir(host.workDir());
    iface->UpdateLanguage(QStringLiteral("English"));
    iface->UpdateRegisterState(0);
    iface->LoadMessage();
    QVERIFY(status.wait(15000));

    QCOMPARE(s_hostDefinitionCalls.loadRelaxed(), 0);
    QCOMPARE(server.requestCount(kHijackedPath), 0);
    QCOMPARE(server.requestCount(mctest::FakeHost::kMsgPath), 1);
    delete loader.instance();
}

QTEST_MAIN(tst_HostSymbols)
#include "tst_hostsymbols.moc"
