#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

#include "MessageCenterInterface.h"

// The module's dynamic symbol table is its contract with the loader and the host: Qt's two
// plug-in entry points and the window-chrome functions a host may call. Anything else of
// ours there could be bound to a same-named symbol of the host.

namespace {

QSet<QString> expectedSymbols()
{
    return {
        QStringLiteral("qt_plugin_instance"),
        QStringLiteral("qt_plugin_query_metadata"),
        QStringLiteral("fixTitleBar(unsigned long long, int)"),
        QStringLiteral("enableCloseBtn(unsigned long long, bool)"),
        QStringLiteral("enableZoomButton(unsigned long long, bool)"),
        QStringLiteral("enableMiniaturizeButton(unsigned long long, bool)"),
        QStringLiteral("enableResize(unsigned long long, bool)"),
        QStringLiteral("MacHelper::hideTitlebar(unsigned long long)"),
        QStringLiteral("MacHelper::setSysButtonsTopPadding(unsigned long long, int)"),
        QStringLiteral("MacHelper::fixStyleMask(unsigned long long, bool)"),
        QStringLiteral("MacHelper::enableResize(unsigned long long, bool)"),
        QStringLiteral("MacHelper::enableCloseBtn(unsigned long long, bool)"),
        QStringLiteral("MacHelper::enableZoomButton(unsigned long long, bool)"),
        QStringLiteral("MacHelper::enableMiniaturizeButton(unsigned long long, bool)"),
        QStringLiteral("MacHelper::simulateMiniaturizeButtonClick(unsigned long long)"),
        QStringLiteral("MacHelper::simulateZoomButtonClick(unsigned long long)"),
        QStringLiteral("MacHelper::getSystemLanguage()"),
    };
}

// Not ours: the linker's section markers, and weak (vague-linkage) objects of the standard
// library's and Qt's own types, which their headers give default visibility so that every
// library using them shares one copy (the undefined-behaviour sanitizer adds Qt's typeinfo).
bool isOurs(char type, const QString &symbol)
{
    static const QStringList linkerMarkers = {QStringLiteral("__bss_start"), QStringLiteral("_edata"), QStringLiteral("_end")};
    static const QRegularExpression foreignVagueObject(
        QStringLiteral("^((typeinfo for |typeinfo name for |vtable for )?std::|(typeinfo for |typeinfo name for |vtable for )Q[A-Z])"));
    if (linkerMarkers.contains(symbol))
        return false;
    const bool weak = type == 'V' || type == 'W' || type == 'u';
    return !(weak && foreignVagueObject.match(symbol).hasMatch());
}

} // namespace

class tst_ModuleExports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void exactlyTheContract();
    void headerVersionIsTheModules();
};

void tst_ModuleExports::exactlyTheContract()
{
    const QString nm = QStandardPaths::findExecutable(QStringLiteral("nm"));
    QVERIFY2(!nm.isEmpty(), "nm (binutils) is needed to read the module's symbols");
    QProcess process;
    process.start(nm, {QStringLiteral("-D"), QStringLiteral("--defined-only"), QStringLiteral("--demangle"),
                       QStringLiteral(MC_PLUGIN_FILE)});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);

    // Each line: "<value> <type> <name>"; a demangled name may contain spaces.
    QSet<QString> found;
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() < 3)
            continue;
        const QString name = QString::fromUtf8(fields.mid(2).join(' '));
        if (fields.at(1).size() == 1 && isOurs(fields.at(1).at(0), name))
            found.insert(name);
    }
    const QSet<QString> expected = expectedSymbols();
    const QSet<QString> extra = found - expected;
    const QSet<QString> missing = expected - found;
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("missing: ") + missing.values().join(QStringLiteral("; "))));
    QVERIFY2(extra.isEmpty(), qPrintable(QStringLiteral("%1 extra, e.g. ").arg(extra.size())
                                         + QStringList(extra.values().mid(0, 10)).join(QStringLiteral("; "))));
}

void tst_ModuleExports::headerVersionIsTheModules()
{
    const QPluginLoader loader(QStringLiteral(MC_PLUGIN_FILE));
    const QJsonObject meta = loader.metaData().value(QLatin1String("MetaData")).toObject();
    QCOMPARE(meta.value(QLatin1String("ver")).toString(), QStringLiteral(MESSAGECENTER_VERSION_STR));
    const QStringList parts = QStringLiteral(MESSAGECENTER_VERSION_STR).split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 3);
    QCOMPARE(MESSAGECENTER_VERSION, QT_VERSION_CHECK(parts.at(0).toInt(), parts.at(1).toInt(), parts.at(2).toInt()));
}

QTEST_GUILESS_MAIN(tst_ModuleExports)
#include "tst_moduleexports.moc"
