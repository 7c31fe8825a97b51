/*
 * Builds the DEB package with cpack in a temporary directory, then examines the result with
 * dpkg-deb and readelf. initTestCase leaves three results that the tests share: the package path,
 * its content listing and its unpacked tree. QtTest runs it before the other slots and skips them
 * if it fails. The tests only read these results, so they do not depend on each other's order.
 */
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "ToolRun.h"

// The DEB package of the kit: what it holds, that its module is stripped, and that it asks
// for exactly the Qt release the module was built with (the module uses Qt's private zip
// reader, whose binary interface holds only within one release).

namespace {
constexpr int kToolTimeoutMs = 240000;
} // namespace

class tst_Package : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void holdsTheKit_data();
    void holdsTheKit();
    void moduleIsStripped();
    void requiresTheQtReleaseItWasBuiltWith();

private:
    // Holds every file the tests produce; it is removed together with the test object, so the
    // paths below are good only for that long.
    QTemporaryDir m_dir;
    QString m_deb;
    QString m_contents;
    QString m_extracted;
};

void tst_Package::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString out = m_dir.filePath(QStringLiteral("out"));
    const ToolRun cpack = runTool(QStringLiteral(MC_CPACK_COMMAND), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out},
                                  kToolTimeoutMs, QStringLiteral(MC_BUILD_DIR));
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.output));
    const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files);
    // Exactly one package must come out: with none, first() below would run on an empty list, and
    // with several the tests might examine the wrong one.
    QCOMPARE(debs.size(), 1);
    m_deb = out + QLatin1Char('/') + debs.first();
    const ToolRun contents = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_deb}, kToolTimeoutMs);
    QVERIFY2(contents.exitCode == 0, qPrintable(contents.output));
    m_contents = contents.output;
    m_extracted = m_dir.filePath(QStringLiteral("root"));
    const ToolRun extract = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), m_deb, m_extracted}, kToolTimeoutMs);
    QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
}

void tst_Package::holdsTheKit_data()
{
    QTest::addColumn<QString>("suffix");
    // The paths are suffixes, so the directories between /usr and them may differ from system to
    // system.
    for (const char *path : {"/messagecenter/libRQMessageCenter.so", "/include/messagecenter/MessageCenterInterface.h",
                             "/cmake/MessageCenter/MessageCenterConfig.cmake",
                             "/cmake/MessageCenter/MessageCenterConfigVersion.cmake", "/share/messagecenter/default.qss",
                             "/Resources/MessageCenter/conf/url_config.ini", "/Resources/MessageCenter/language/English.ini",
                             "/Resources/MessageCenter/skin/loading.gif", "/Resources/MessageCenter/skin/failed.png",
                             "/Resources/MessageCenter/skin/empty.png", "/share/doc/MessageCenter/host-guide.md"})
        QTest::newRow(path) << QString::fromLatin1(path);
}

void tst_Package::holdsTheKit()
{
    QFETCH(QString, suffix);
    // The pattern walks the columns of one listing line: mode, owner, size, date, time, then a
    // path under ./usr that ends in the suffix. The suffix is escaped because its dots would
    // otherwise match any character, and MultilineOption makes ^ and $ anchor at each line rather
    // than at the whole listing.
    const QRegularExpression entry(QStringLiteral("^\\S+ \\S+\\s+\\d+ \\S+ \\S+ \\./usr\\S*") + QRegularExpression::escape(suffix) + QLatin1Char('$'),
                                   QRegularExpression::MultilineOption);
    QVERIFY2(entry.match(m_contents).hasMatch(), qPrintable(m_contents));
}

void tst_Package::moduleIsStripped()
{
    QString module;
    QDirIterator it(m_extracted, {QStringLiteral("libRQMessageCenter.so")}, QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext())
        module = it.next();
    QVERIFY(!module.isEmpty());
    const ToolRun sections = runTool(QStringLiteral("readelf"), {QStringLiteral("--section-headers"), QStringLiteral("--wide"), module}, kToolTimeoutMs);
    QCOMPARE(sections.exitCode, 0);
    QVERIFY2(!sections.output.contains(QLatin1String(".symtab")), "the module keeps its symbol table");
    QVERIFY2(!sections.output.contains(QLatin1String(".debug_")), "the module keeps debug sections");
    // Stripping must stop short of .dynsym, through which the dynamic linker resolves exports.
    // This check also proves that readelf listed sections at all, as the two checks above would
    // pass on empty output.
    QVERIFY(sections.output.contains(QLatin1String(".dynsym")));
}

void tst_Package::requiresTheQtReleaseItWasBuiltWith()
{
    const ToolRun depends = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), m_deb, QStringLiteral("Depends")}, kToolTimeoutMs);
    QCOMPARE(depends.exitCode, 0);
    const QStringList version = QStringLiteral(QT_VERSION_STR).split(QLatin1Char('.'));
    QCOMPARE(version.size(), 3);
    // The last part is raised as a number: 5.15.2 gives 5.15.3, and 5.15.9 gives 5.15.10.
    const QString next = QStringLiteral("%1.%2.%3").arg(version.at(0), version.at(1)).arg(version.at(2).toInt() + 1);
    for (const char *package : {"libqt5core5a", "libqt5gui5", "libqt5widgets5", "libqt5network5"}) {
        const QString name = QLatin1String(package);
        QVERIFY2(depends.output.contains(QStringLiteral("%1 (>= %2)").arg(name, QStringLiteral(QT_VERSION_STR))), qPrintable(depends.output));
        // Debian sorts a tilde before the end of a version, so "<< 5.15.3~" shuts out pre-releases
        // of 5.15.3 too.
        QVERIFY2(depends.output.contains(QStringLiteral("%1 (<< %2~)").arg(name, next)), qPrintable(depends.output));
    }
    // For Qt 5.15.2 this looks for qtbase-abi-5-15-2, the virtual package that Debian's Qt
    // provides for users of its private interfaces.
    QVERIFY2(depends.output.contains(QStringLiteral("qtbase-abi-") + version.join(QLatin1Char('-'))), qPrintable(depends.output));
}

QTEST_GUILESS_MAIN(tst_Package)
#include "tst_package.moc"
