/*
 * Checks how paths are put together as plain text. Working paths hang off a static base folder
 * that the test sets first; resource paths start from the folder of the running executable and do
 * not depend on that base.
 */
#include <QCoreApplication>
#include <QTest>

#include "config/PathConfig.h"

class tst_PathConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void workPath_data();
    void workPath();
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

void tst_PathConfig::resourcePaths()
{
    // The ".." stays in the text: nothing is normalised or touched on disk.
    const QString app = QCoreApplication::applicationDirPath();
    QCOMPARE(PathConfig::GetUrlConfigPath(), app + QLatin1String("/../Resources/MessageCenter/conf/url_config.ini"));
    QCOMPARE(PathConfig::GetLanguageConfigPath(), app + QLatin1String("/../Resources/MessageCenter/language/"));
    QCOMPARE(PathConfig::GetSkinPath(), app + QLatin1String("/../Resources/MessageCenter/skin/"));
    QCOMPARE(PathConfig::GetMemberTestPath(), app + QLatin1String("/../Resources/Member/temp.dat"));
    QCOMPARE(PathConfig::GetRequestHeadPath(), app + QLatin1String("/../Resources/Member/testEx.ini"));
}

// The folder of the executable is known only once an application object exists; this macro creates
// one without needing a display.
QTEST_GUILESS_MAIN(tst_PathConfig)
#include "tst_pathconfig.moc"
