/*
 * Builds the DEB packages once with CPack and then inspects them with the Debian tools, readelf
 * and gzip. initTestCase() fills three maps keyed by package name, holding the path of each .deb,
 * its content listing and the directory it was unpacked into. The tests after it only read these
 * maps, so they depend on that setup but not on one another. Control fields, file placement, the
 * module's sections, the licence text and the changelog are compared with the source tree and with
 * values fixed at build time.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "ToolRun.h"

// The kit's DEB packages as a Debian packager meets them: split as Debian splits a library
// (the module in the runtime package, what a host builds with in the -dev package that
// depends on it), accepted by lintian without an error or a warning, with the licence and the
// changelog of the tree, a stripped module, and each Qt library asked for once, bound to the Qt
// release the module was built with (the module uses Qt's private zip reader, whose binary
// interface holds only within one release).

namespace {
// Four minutes, applied to each tool run separately and not to the whole test.
constexpr int kToolTimeoutMs = 240000;
const char kRuntimePackage[] = "libmessagecenter3";
const char kDevPackage[] = "libmessagecenter-dev";

// A file that cannot be opened gives an empty string. Callers must therefore check for content
// they expect before relying on the text, as the tests below do.
QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

class tst_Package : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot before the others, and a failure in it keeps them from running, so
    // they may take the maps as filled.
    void initTestCase();
    void splitAsDebianSplitsALibrary_data();
    void splitAsDebianSplitsALibrary();
    void devDependsOnTheExactRuntime();
    void moduleIsStripped();
    void asksForEachQtLibraryOnceAndForTheQtRelease();
    void lintianFindsNoErrorOrWarning();
    void copyrightCarriesTheLicence_data();
    void copyrightCarriesTheLicence();
    void changelogIsTheTreesChangelog_data();
    void changelogIsTheTreesChangelog();

private:
    QString field(const QString &package, const char *name) const;

    // Holds the built packages and the unpacked trees, and removes them when the test object is
    // destroyed. The paths in the maps are valid only as long as it lives.
    QTemporaryDir m_dir;
    QMap<QString, QString> m_debs;
    QMap<QString, QString> m_contents;
    QMap<QString, QString> m_extracted;
};

// Packs into the temporary directory, then asks each .deb for its name, its listing and its files.
// A tool that fails ends the setup at once, so no map is left half filled for the tests.
void tst_Package::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString out = m_dir.filePath(QStringLiteral("out"));
    // -B sends the output to the fresh temporary directory, so packages left in the build tree by
    // earlier runs cannot enter the count of two below.
    const ToolRun cpack = runTool(QStringLiteral(MC_CPACK_COMMAND), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out},
                                  kToolTimeoutMs, QStringLiteral(MC_BUILD_DIR));
    QVERIFY2(cpack.exitCode == 0, qPrintable(cpack.output));
    const QStringList debs = QDir(out).entryList({QStringLiteral("*.deb")}, QDir::Files, QDir::Name);
    QCOMPARE(debs.size(), 2);
    for (const QString &deb : debs) {
        const QString path = out + QLatin1Char('/') + deb;
        // The map key comes from the package's own control data, so the tests do not depend on how
        // CPack names the files.
        const ToolRun name = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), path, QStringLiteral("Package")}, kToolTimeoutMs);
        QCOMPARE(name.exitCode, 0);
        const QString package = name.output.trimmed();
        m_debs.insert(package, path);
        const ToolRun contents = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), path}, kToolTimeoutMs);
        QVERIFY2(contents.exitCode == 0, qPrintable(contents.output));
        m_contents.insert(package, contents.output);
        const QString root = m_dir.filePath(package);
        const ToolRun extract = runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--extract"), path, root}, kToolTimeoutMs);
        QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
        m_extracted.insert(package, root);
    }
    // QMap returns its keys sorted, and '-' sorts before '3', so the -dev package comes first. Two
    // files with the same package name would share one key and fail here.
    QCOMPARE(m_debs.keys(), (QStringList{QLatin1String(kDevPackage), QLatin1String(kRuntimePackage)}));
}

// Reads one control field of a built package. The trimming removes the newline dpkg-deb prints
// after the value, so that callers can compare it exactly.
QString tst_Package::field(const QString &package, const char *name) const
{
    return runTool(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), m_debs.value(package), QLatin1String(name)}, kToolTimeoutMs)
        .output.trimmed();
}

void tst_Package::splitAsDebianSplitsALibrary_data()
{
    // The end of a path under /usr. What lies between /usr and the suffix is left open, so the
    // CMake rows hold whichever library directory the files are installed in.
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("package");
    const QString runtime = QLatin1String(kRuntimePackage);
    const QString dev = QLatin1String(kDevPackage);
    QTest::newRow("module") << "/lib/x86_64-linux-gnu/messagecenter/libRQMessageCenter.so" << runtime;
    QTest::newRow("style sheet") << "/share/messagecenter/default.qss" << runtime;
    QTest::newRow("runtime copyright") << "/share/doc/libmessagecenter3/copyright" << runtime;
    QTest::newRow("runtime changelog") << "/share/doc/libmessagecenter3/changelog.gz" << runtime;
    QTest::newRow("header") << "/include/messagecenter/MessageCenterInterface.h" << dev;
    QTest::newRow("CMake package") << "/cmake/MessageCenter/MessageCenterConfig.cmake" << dev;
    QTest::newRow("CMake version") << "/cmake/MessageCenter/MessageCenterConfigVersion.cmake" << dev;
    QTest::newRow("pkg-config") << "/lib/x86_64-linux-gnu/pkgconfig/messagecenter.pc" << dev;
    QTest::newRow("sample url_config.ini") << "/Resources/MessageCenter/conf/url_config.ini" << dev;
    QTest::newRow("sample language file") << "/Resources/MessageCenter/language/English.ini" << dev;
    QTest::newRow("sample loading.gif") << "/Resources/MessageCenter/skin/loading.gif" << dev;
    QTest::newRow("sample failed.png") << "/Resources/MessageCenter/skin/failed.png" << dev;
    QTest::newRow("sample empty.png") << "/Resources/MessageCenter/skin/empty.png" << dev;
    QTest::newRow("host guide") << "/share/doc/MessageCenter/host-guide.md" << dev;
    QTest::newRow("dev copyright") << "/share/doc/libmessagecenter-dev/copyright" << dev;
    QTest::newRow("dev changelog") << "/share/doc/libmessagecenter-dev/changelog.gz" << dev;
}

void tst_Package::splitAsDebianSplitsALibrary()
{
    QFETCH(QString, suffix);
    QFETCH(QString, package);
    // Matches one line of the listing: mode, owner, size, date, time, then a path starting with
    // ./usr and ending in the suffix. The suffix is escaped so that its dots are literal, and the
    // multiline option ties ^ and $ to single lines, so a longer path that merely contains the
    // suffix does not count.
    const QRegularExpression entry(QStringLiteral("^\\S+ \\S+\\s+\\d+ \\S+ \\S+ \\./usr\\S*") + QRegularExpression::escape(suffix) + QLatin1Char('$'),
                                   QRegularExpression::MultilineOption);
    // The two sides must agree for every package: the file has to be in the package named by the
    // row and must not be in the other one, where Debian would see a file conflict.
    for (auto it = m_contents.constBegin(); it != m_contents.constEnd(); ++it)
        QVERIFY2(entry.match(it.value()).hasMatch() == (it.key() == package), qPrintable(it.key() + QLatin1Char('\n') + it.value()));
}

void tst_Package::devDependsOnTheExactRuntime()
{
    const QStringList depends = field(QLatin1String(kDevPackage), "Depends").split(QStringLiteral(", "));
    // The "=" relation ties the header to the module of the same version. Splitting at ", " first
    // makes this a comparison with one whole dependency, not with a part of the field.
    QVERIFY2(depends.contains(QStringLiteral("%1 (= %2)").arg(QLatin1String(kRuntimePackage), QStringLiteral(MC_VERSION))),
             qPrintable(depends.join(QLatin1Char('|'))));
    // The header includes Qt's.
    QVERIFY2(depends.contains(QStringLiteral("qtbase5-dev")), qPrintable(depends.join(QLatin1Char('|'))));
    // The dependency above can be met only if the runtime package really carries that version.
    QCOMPARE(field(QLatin1String(kRuntimePackage), "Version"), QStringLiteral(MC_VERSION));
}

void tst_Package::moduleIsStripped()
{
    QString module;
    // Searches the unpacked tree by file name, so the library directory does not matter here. If
    // nothing is found, module stays empty and the test stops before readelf runs.
    QDirIterator it(m_extracted.value(QLatin1String(kRuntimePackage)), {QStringLiteral("libRQMessageCenter.so")}, QDir::Files,
                    QDirIterator::Subdirectories);
    if (it.hasNext())
        module = it.next();
    QVERIFY(!module.isEmpty());
    const ToolRun sections = runTool(QStringLiteral("readelf"), {QStringLiteral("--section-headers"), QStringLiteral("--wide"), module}, kToolTimeoutMs);
    QCOMPARE(sections.exitCode, 0);
    // Stripping removes .symtab and the .debug_ sections, which are not needed at run time.
    QVERIFY2(!sections.output.contains(QLatin1String(".symtab")), "the module keeps its symbol table");
    QVERIFY2(!sections.output.contains(QLatin1String(".debug_")), "the module keeps debug sections");
    // The dynamic symbols must remain, because the loader resolves through them. Finding them also
    // shows that readelf did list the sections, without which the two checks above would pass on
    // empty output.
    QVERIFY(sections.output.contains(QLatin1String(".dynsym")));
}

void tst_Package::asksForEachQtLibraryOnceAndForTheQtRelease()
{
    const QString depends = field(QLatin1String(kRuntimePackage), "Depends");
    for (const char *package : {"libqt5core5a", "libqt5gui5", "libqt5widgets5", "libqt5network5"}) {
        // The name must stand at the start or after a space, comma or bar, and be followed by "
        // (", so a longer package name that contains it is not counted. A field such as
        // "libqt5gui5 (>= a), libqt5gui5 (>= b)" would count 2 and fail.
        const QRegularExpression named(QStringLiteral("(^|[ ,|])%1 \\(").arg(QLatin1String(package)));
        QCOMPARE(depends.count(named), 1);
    }
    // Only the Qt of the release the module was built with provides it.
    const QString abi = QStringLiteral("qtbase-abi-") + QStringLiteral(QT_VERSION_STR).replace(QLatin1Char('.'), QLatin1Char('-'));
    // The dots of the Qt version become dashes, so 5.15.3 would give qtbase-abi-5-15-3. Comparing
    // whole entries keeps a release ending in 1 from matching one ending in 10.
    QVERIFY2(depends.split(QStringLiteral(", ")).contains(abi), qPrintable(depends));
    QVERIFY2(depends.contains(QLatin1String("libc6 (")), qPrintable(depends));
}

void tst_Package::lintianFindsNoErrorOrWarning()
{
    const QString lintian = QStringLiteral(MC_LINTIAN_COMMAND);
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (scripts/install-deps.sh installs it)");
    // A display limit of 0 makes lintian print every occurrence of a tag. Both packages go into
    // one run, which lets it compare them with each other.
    const ToolRun run = runTool(lintian, QStringList{QStringLiteral("--tag-display-limit"), QStringLiteral("0")} + m_debs.values(), kToolTimeoutMs);
    // Errors start a line with "E: " and warnings with "W: ". The output is searched because
    // warnings alone do not make lintian's exit code nonzero by default.
    const QRegularExpression tag(QStringLiteral("^[EW]: "), QRegularExpression::MultilineOption);
    QVERIFY2(!tag.match(run.output).hasMatch(), qPrintable(run.output));
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
}

void tst_Package::copyrightCarriesTheLicence_data()
{
    QTest::addColumn<QString>("package");
    QTest::newRow("runtime") << QString::fromLatin1(kRuntimePackage);
    QTest::newRow("dev") << QString::fromLatin1(kDevPackage);
}

void tst_Package::copyrightCarriesTheLicence()
{
    QFETCH(QString, package);
    const QString copyright = readFile(m_extracted.value(package) + QStringLiteral("/usr/share/doc/") + package + QStringLiteral("/copyright"));
    QVERIFY(copyright.startsWith(QLatin1String("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")));
    QVERIFY2(copyright.contains(QLatin1String("\nCopyright: 2026 The Message Center developers\nLicense: Expat\n")), qPrintable(copyright));
    // Every line of the licence text of LICENSE, in the file's indented form.
    const QString licence = readFile(QStringLiteral(MC_SOURCE_DIR) + QStringLiteral("/LICENSE"));
    // Confirms that the file was read and has the expected head before the next line cuts that
    // head off.
    QVERIFY(licence.startsWith(QLatin1String("MIT License\n\nCopyright (c) 2026 The Message Center developers\n")));
    const QStringList lines = licence.mid(licence.indexOf(QLatin1String("Permission"))).split(QLatin1Char('\n'));
    QString indented;
    // Debian's control syntax starts each continuation line with a space and writes an empty line
    // as " .", because a truly empty line would end the paragraph.
    for (const QString &line : lines)
        indented += line.isEmpty() ? QStringLiteral(" .\n") : QLatin1Char(' ') + line + QLatin1Char('\n');
    // The newline that ends LICENSE leaves an empty last element after the split, which the loop
    // turned into an extra " .". For example "a\n\nb\n" becomes " a\n .\n b\n .\n", and cutting
    // three characters leaves " a\n .\n b\n".
    indented.chop(QStringLiteral(" .\n").size());
    // endsWith() also requires the licence to be complete and to be the last thing in the file.
    QVERIFY2(copyright.endsWith(QStringLiteral("License: Expat\n") + indented), qPrintable(copyright));
}

void tst_Package::changelogIsTheTreesChangelog_data()
{
    // Rows are added to the table of the test now being prepared, so the other data slot can be
    // called as a plain function to give the same two packages.
    copyrightCarriesTheLicence_data();
}

void tst_Package::changelogIsTheTreesChangelog()
{
    QFETCH(QString, package);
    const QString gz = m_extracted.value(package) + QStringLiteral("/usr/share/doc/") + package + QStringLiteral("/changelog.gz");
    // -dc writes the unpacked text to standard output and leaves the .gz file as it is.
    const ToolRun changelog = runTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), gz}, kToolTimeoutMs);
    QCOMPARE(changelog.exitCode, 0);
    // One entry per section of CHANGELOG.md, in its order, the package's version first.
    const QRegularExpression section(QStringLiteral("^## (\\S+) - (\\d{4}-\\d{2}-\\d{2})$"), QRegularExpression::MultilineOption);
    const QRegularExpression entry(QStringLiteral("^messagecenter \\((\\S+)\\) unstable; urgency=medium$"), QRegularExpression::MultilineOption);
    QStringList sections;
    // Keeps only the version of each heading. A heading without a date does not match, so a
    // section not yet dated needs no entry in the package.
    for (auto it = section.globalMatch(readFile(QStringLiteral(MC_SOURCE_DIR) + QStringLiteral("/CHANGELOG.md"))); it.hasNext();)
        sections.append(it.next().captured(1));
    QStringList entries;
    for (auto it = entry.globalMatch(changelog.output); it.hasNext();)
        entries.append(it.next().captured(1));
    // Two empty lists would compare equal, so a pattern that matched nothing has to be caught
    // first. It also makes the call of first() below valid.
    QVERIFY(!sections.isEmpty());
    QCOMPARE(entries, sections);
    QCOMPARE(entries.first(), QStringLiteral(MC_VERSION));
    QVERIFY2(changelog.output.contains(QLatin1String("  * The Qt plug-in libRQMessageCenter")), qPrintable(changelog.output));
    // Items are wrapped for Debian's 80 columns.
    for (const QString &line : changelog.output.split(QLatin1Char('\n')))
        QVERIFY2(!line.startsWith(QLatin1String("  ")) || line.size() <= 80, qPrintable(line));
}

// The tests only run tools and read files, so a QCoreApplication is enough and no display is
// needed.
QTEST_GUILESS_MAIN(tst_Package)
#include "tst_package.moc"
