#include <QPluginLoader>
#include <QSignalSpy>
#include <QTest>

#include "FakeHost.h"
#include "LogCapture.h"
#include "LoopbackServer.h"
#include "MessageCenterInterface.h"

// A host that forgot its url_config.ini, or left its message server URLs empty, gets one
// clear warning naming the file, even with the diagnostic log off; a configuration with
// every message server URL gets none, with or without an update URL.

namespace {
const char kUrlConfig[] = "MessageCenter/conf/url_config.ini";

QStringList configWarnings(const mctest::LogCapture &log)
{
    // Filters by file name because a load may log other warnings, which must not count here.
    QStringList found;
    const QStringList warnings = log.textsOf(QtWarningMsg);
    for (const QString &text : warnings) {
        if (text.contains(QLatin1String("url_config.ini")))
            found << text;
    }
    return found;
}
} // namespace

class tst_ConfigWarning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void oneWarning_data();
    void oneWarning();

private:
    QPluginLoader m_loader{QStringLiteral(MC_PLUGIN_FILE)};
};

void tst_ConfigWarning::initTestCase()
{
    QVERIFY2(m_loader.load(), qPrintable(m_loader.errorString()));
}

void tst_ConfigWarning::oneWarning_data()
{
    QTest::addColumn<QByteArray>("config"); // "-" for no file; "{base}" becomes the server's address
    QTest::addColumn<bool>("testMarker");
    QTest::addColumn<QStringList>("named"); // what the warning names; empty for no warning

    const QByteArray complete = "[url]\nmsg={base}/msg?pid=1\nmsg_by_id={base}/msg_by_id?pid=1\n"
                                "check_bind_member={base}/check_bind?information_sources=7\nupdate={base}/update?pid=1\n";
    QTest::newRow("no file") << QByteArray("-") << false << QStringList{QStringLiteral("missing")};
    QTest::newRow("empty file") << QByteArray() << false
                                << QStringList{QStringLiteral("[url]"), QStringLiteral("msg"), QStringLiteral("check_bind_member")};
    QTest::newRow("only the list") << QByteArray("[url]\nmsg={base}/msg?pid=1\n") << false
                                   << QStringList{QStringLiteral("msg_by_id"), QStringLiteral("check_bind_member")};
    QTest::newRow("test marker, no test group") << complete << true
                                                << QStringList{QStringLiteral("[url_test]"), QStringLiteral("msg")};
    QTest::newRow("complete") << complete << false << QStringList();
    // A host may leave updates out on purpose.
    QTest::newRow("no update URL") << QByteArray(complete).replace("update={base}/update?pid=1\n", "") << false
                                   << QStringList();
}

void tst_ConfigWarning::oneWarning()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, testMarker);
    QFETCH(QStringList, named);

    mctest::LoopbackServer server;
    QVERIFY(server.start());
    mctest::FakeHost host;
    if (config != "-")
        QVERIFY(host.writeFile(QLatin1String(kUrlConfig), config.replace("{base}", server.baseUrl().toUtf8())));
    if (testMarker)
        QVERIFY(host.writeTestMarker());
    host.setGuest(QStringLiteral("guest-1"));

    // A fresh manager for each row: the configuration is read on the first InitDir only.
    QObject *root = m_loader.instance();
    auto *iface = qobject_cast<MessageCenterInterface *>(root);
    QVERIFY(iface);
    mctest::LogCapture log;
    QSignalSpy status(root, SIGNAL(signalUpdateStatusChanged()));
    iface->InitDir(host.workDir());
    iface->UpdateLanguage(QStringLiteral("English"));
    iface->UpdateRegisterState(0);
    iface->LoadMessage();
    QVERIFY(status.wait(15000));
    delete root;

    const QStringList warnings = configWarnings(log);
    if (named.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
        return;
    }
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(host.resourcesDir().section(QLatin1Char('/'), -2)), qPrintable(warnings.first()));
    for (const QString &word : qAsConst(named))
        QVERIFY2(warnings.first().contains(word), qPrintable(warnings.first() + QStringLiteral(" lacks ") + word));
    QVERIFY2(!warnings.first().contains(QLatin1String("update")), qPrintable(warnings.first()));
}

QTEST_MAIN(tst_ConfigWarning)
#include "tst_configwarning.moc"
