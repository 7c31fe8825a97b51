#include <QCoreApplication>
#include <QTest>

#include "config/PathConfig.h"

class tst_PathConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workPath_data();
    void workPath();
    void resourcePaths_data();
    void resourcePaths();
};

void tst_PathConfig::workPath_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("base");
    QTest::newRow("no slash") << QStringLiteral("/tmp/work") << QStringLiteral("/tmp/work/");
    QTest::newRow("slash") << QStringLiteral("/tmp/work/") << QStringLiteral("/tmp/work/");
    // An empty folder also gets its slash, so the base becomes the root of the file system.
    QTest::newRow("empty") << QString() << QStringLiteral("/");
    QTest::newRow("relative") << QStringLiteral("rel") << QStringLiteral("rel/");
}

void tst_PathConfig::workPath()
{
    QFETCH(QString, dir);
    QFETCH(QString, base);
    // The base is shared by the whole process and stays set after this test.
    PathConfig::InitWorkPath(dir);
    QCOMPARE(PathConfig::baseDir, base);
    QCOMPARE(PathConfig::GetDownloadPath(), base + QLatin1String("MessageCenter/data/"));
    QCOMPARE(PathConfig::GetVersionConfigPath(), base + QLatin1String("MessageCenter/data/version.ini"));
}

void tst_PathConfig::resourcePaths_data()
{
    // The host's "messageCenter_resourcesDir" property, and the folder that takes the place of
    // <application folder>/../Resources.
    QTest::addColumn<QVariant>("property");
    QTest::addColumn<QString>("resources");
    const QString app = QCoreApplication::applicationDirPath();
    // The ".." stays in the text: nothing is normalised or touched on disk.
    QTest::newRow("unset: the bundle's folder") << QVariant() << app + QLatin1String("/../Resources");
    QTest::newRow("empty: the bundle's folder") << QVariant(QString()) << app + QLatin1String("/../Resources");
    QTest::newRow("absolute") << QVariant(QStringLiteral("/usr/share/myhost")) << QStringLiteral("/usr/share/myhost");
    QTest::newRow("absolute with a slash") << QVariant(QStringLiteral("/usr/share/myhost/")) << QStringLiteral("/usr/share/myhost");
    QTest::newRow("relative to the application folder") << QVariant(QStringLiteral("../share/myhost"))
                                                        << app + QLatin1String("/../share/myhost");
}

void tst_PathConfig::resourcePaths()
{
    QFETCH(QVariant, property);
    QFETCH(QString, resources);
    QCoreApplication::instance()->setProperty("messageCenter_resourcesDir", property);
    QCOMPARE(PathConfig::GetUrlConfigPath(), resources + QLatin1String("/MessageCenter/conf/url_config.ini"));
    QCOMPARE(PathConfig::GetLanguageConfigPath(), resources + QLatin1String("/MessageCenter/language/"));
    QCOMPARE(PathConfig::GetSkinPath(), resources + QLatin1String("/MessageCenter/skin/"));
    QCOMPARE(PathConfig::GetMemberTestPath(), resources + QLatin1String("/Member/temp.dat"));
    QCOMPARE(PathConfig::GetRequestHeadPath(), resources + QLatin1String("/Member/testEx.ini"));
    QCoreApplication::instance()->setProperty("messageCenter_resourcesDir", QVariant());
}

// The folder of the executable is known only once an application object exists; this macro creates
// one without needing a display.
QTEST_GUILESS_MAIN(tst_PathConfig)
#include "tst_pathconfig.moc"
