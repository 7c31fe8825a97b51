/*
 * Tests CPackageArchive, which reads a zip held in memory, with archives from PackageFactory:
 * Zip() for ordinary ones and Craft() for headers that disagree with their contents. Most cases go
 * through entries(), which picks the first library entry and checks its shown path, whether that
 * path is acceptable, whether it is a regular file, and what reading it gives. Archives that must
 * be refused as a whole go through malformed(). The library bytes are built once in initTestCase()
 * and shared by the rows and the comparisons.
 */
#include <QTest>

#include "PackageFactory.h"
#include "update/CPackageArchive.h"

using Entry = PackageFactory::Entry;
using ReadError = CPackageArchive::ReadError;
using Kind = PackageFactory::Kind;

namespace {
const char kLib[] = "libx.so";
// 256 MiB, the limit entries() and malformed() pass to ReadFile(); only a row declaring 300 MiB
// goes beyond it.
constexpr qint64 kCap = 256LL * 1024 * 1024;

// The remaining fields keep their defaults, so a crafted archive tells the truth unless Edited()
// changes something.
Entry File(const QString &name, const QByteArray &data)
{
    Entry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

Entry Folder(const QString &name)
{
    Entry entry;
    entry.name = name;
    entry.kind = Kind::Dir;
    entry.mode = 0755;
    return entry;
}

// For a link the data is its target, which Zip() turns into a real symbolic link on disk.
Entry Link(const QString &name, const QByteArray &target)
{
    Entry entry = File(name, target);
    entry.kind = Kind::Symlink;
    entry.mode = 0777;
    return entry;
}

// Takes the entry by value, so the shared plain entry stays as it was and each row alters its own
// copy.
template <typename Edit>
Entry Edited(Entry entry, Edit edit)
{
    edit(entry);
    return entry;
}
}

class tst_PackageArchive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void safeRelativePath_data();
    void safeRelativePath();
    void entries_data();
    void entries();
    void malformed_data();
    void malformed();
    void sizeCap();

private:
    PackageFactory m_factory;
    QByteArray m_baLib;
};

void tst_PackageArchive::initTestCase()
{
    QVERIFY(m_factory.Init());
    m_baLib = PackageFactory::LibraryBytes("archive");
}

void tst_PackageArchive::safeRelativePath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("safe");
    QTest::newRow("file") << "libx.so" << true;
    QTest::newRow("in a folder") << "lib/libx.so" << true;
    // Two dots matter only as a complete step between slashes, not inside a longer name.
    QTest::newRow("dots inside a name") << "lib..x/libx.so" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("absolute") << "/libx.so" << false;
    QTest::newRow("parent step") << "../libx.so" << false;
    // Goes one folder down and two up, ending outside the starting folder although the path does
    // not begin with dots.
    QTest::newRow("parent step inside") << "lib/../../libx.so" << false;
    QTest::newRow("current step") << "./libx.so" << false;
    QTest::newRow("empty step") << "lib//libx.so" << false;
    QTest::newRow("trailing slash") << "libx.so/" << false;
    QTest::newRow("backslash") << "..\\libx.so" << false;
    QTest::newRow("control character") << "lib\nx.so" << false;
    // The explicit length of 8 carries the text past the nul; without it the string would end
    // after "lib" and test nothing.
    QTest::newRow("nul") << QString::fromLatin1("lib\0x.so", 8) << false;
}

void tst_PackageArchive::safeRelativePath()
{
    QFETCH(QString, path);
    QFETCH(bool, safe);
    QCOMPARE(CPackageArchive::IsSafeRelativePath(path), safe);
}

// The safe and file columns are independent: a link can have a good path without being a file, and
// a real file can have a bad path. The read column is the error ReadFile() must report for the
// same entry.
void tst_PackageArchive::entries_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("library");
    QTest::addColumn<bool>("safe");
    QTest::addColumn<bool>("file");
    QTest::addColumn<ReadError>("read");

    const QByteArray lib = m_baLib;
    const Entry plain = File(QLatin1String(kLib), lib);

    QTest::newRow("deflated by zip") << m_factory.Zip({plain}) << kLib << true << true << ReadError::None;
    // Kept uncompressed, so the data is read without any inflating.
    QTest::newRow("stored") << m_factory.Craft({Edited(plain, [](Entry &e) { e.deflate = false; })}) << kLib << true
                            << true << ReadError::None;
    // The folder has an entry of its own ahead of the library, which must not be picked.
    QTest::newRow("in a folder by zip") << m_factory.Zip({Folder("lib"), File("lib/libx.so", lib)}) << "lib/libx.so"
                                        << true << true << ReadError::None;
    // The expected entry is at index 1: the text file before it is passed over and the later
    // library is not considered.
    QTest::newRow("first library wins")
        << m_factory.Zip({File("readme.txt", "r"), File("liba.so", "a"), File("libb.so", "b")}) << "liba.so" << true
        << true << ReadError::None;
    // The first name contains .so but does not end in it, so the search has to go on to the second
    // entry.
    QTest::newRow("signature is no library")
        << m_factory.Zip({File("libx.so.minisig", "sig"), plain}) << kLib << true << true << ReadError::None;
    // With no library, the path is expected to be empty and both checks false, so the accessors
    // must cope with the index returned for "nothing found".
    QTest::newRow("no library") << m_factory.Zip({File("readme.txt", "r")}) << "" << false << false << ReadError::NotAFile;

    // The reader strips leading dots and slashes; the stored name gives it away.
    // It also looks data up by the stored name, so it finds none under the name it shows.
    QTest::newRow("parent step") << m_factory.Craft({File("../libx.so", lib)}) << kLib << false << true << ReadError::Unreadable;
    QTest::newRow("current step") << m_factory.Craft({File("./libx.so", lib)}) << kLib << false << true << ReadError::Unreadable;
    QTest::newRow("absolute") << m_factory.Craft({File("/tmp/libx.so", lib)}) << "tmp/libx.so" << false << true
                              << ReadError::Unreadable;
    // This name does not start with dots or slashes, so it is kept whole and the data can be read.
    // Only the path check stands between it and the caller.
    QTest::newRow("parent steps inside") << m_factory.Craft({File("a/../../libx.so", lib)}) << "a/../../libx.so"
                                         << false << true << ReadError::None;
    QTest::newRow("empty step") << m_factory.Craft({File("a//libx.so", lib)}) << "a//libx.so" << false << true << ReadError::None;
    // The path itself is fine, but the repeated name makes it ambiguous, so it is reported as not
    // safe. Reading returns the first entry's bytes, not "second".
    QTest::newRow("same name twice")
        << m_factory.Craft({plain, File(QLatin1String(kLib), "second")}) << kLib << false << true << ReadError::None;

    // The path passes; the entry is refused for its type.
    QTest::newRow("symbolic link by zip") << m_factory.Zip({Link(QLatin1String(kLib), "/etc/hostname")}) << kLib << true
                                          << false << ReadError::NotAFile;
    // The stored name ends in a slash, which the path check rejects, while the path shown to
    // callers comes without it.
    QTest::newRow("folder by zip") << m_factory.Zip({Folder(QLatin1String(kLib))}) << kLib << false << false << ReadError::NotAFile;
    QTest::newRow("folder, crafted") << m_factory.Craft({Folder("libx.so/")}) << kLib << false << false << ReadError::NotAFile;

    // Sizes and checksums the reader would believe.
    QTest::newRow("declares more than it holds")
        << m_factory.Craft({Edited(plain, [&](Entry &e) { e.declaredSize = lib.size() + 1000; })}) << kLib << true
        << true << ReadError::NotAsDeclared;
    // Declares a quarter of the real size, so inflating yields more than announced and must be
    // reported rather than cut off silently.
    QTest::newRow("inflates beyond its size")
        << m_factory.Craft({Edited(plain, [&](Entry &e) { e.declaredSize = lib.size() / 4; })}) << kLib << true << true
        << ReadError::NotAsDeclared;
    // Eight MiB of zeros deflate to a tiny fraction of that, while the header admits to only 1024
    // bytes.
    QTest::newRow("bomb") << m_factory.Craft({Edited(File(QLatin1String(kLib), QByteArray(8 * 1024 * 1024, '\0')),
                                                     [](Entry &e) { e.declaredSize = 1024; })})
                          << kLib << true << true << ReadError::NotAsDeclared;
    // The size is also untrue, but the cap has to win: 300 MiB is over 256 MiB, so TooLarge is
    // expected instead of NotAsDeclared.
    QTest::newRow("declared beyond the cap")
        << m_factory.Craft({Edited(plain, [](Entry &e) { e.declaredSize = 300LL * 1024 * 1024; })}) << kLib << true
        << true << ReadError::TooLarge;
    QTest::newRow("stored size differs")
        << m_factory.Craft({Edited(plain, [&](Entry &e) {
               // Without compression the held and declared sizes should be equal; here they differ
               // by a single byte.
               e.deflate = false;
               e.declaredSize = lib.size() - 1;
           })})
        << kLib << true << true << ReadError::NotAsDeclared;
    // Both sizes are right, so nothing but the checksum can give this entry away.
    QTest::newRow("wrong CRC") << m_factory.Craft({Edited(plain, [](Entry &e) { e.crc = 0x12345678; })}) << kLib << true
                               << true << ReadError::CrcMismatch;
    // Bit 0 of a zip entry's flags marks it as encrypted. The reader has to go by the flag, as the
    // rest of the entry is ordinary.
    QTest::newRow("encrypted") << m_factory.Craft({Edited(plain, [](Entry &e) { e.flags = 1; })}) << kLib << true
                               << true << ReadError::Unsupported;
}

void tst_PackageArchive::entries()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, library);
    QFETCH(bool, safe);
    QFETCH(bool, file);
    QFETCH(ReadError, read);
    // An empty archive means the factory's tool failed, which is reported here instead of as a
    // fault of the reader.
    QVERIFY(!archive.isEmpty());

    const CPackageArchive package(archive);
    QVERIFY(package.IsValid());
    const int index = package.FirstLibraryEntry();
    QCOMPARE(package.EntryPath(index), library);
    QCOMPARE(package.HasSafePath(index), safe);
    QCOMPARE(package.IsFile(index), file);
    const CPackageArchive::FileData data = package.ReadFile(index, kCap);
    QCOMPARE(data.error, read);
    // The library's bytes; the first of several libraries holds "a".
    const QByteArray bytes = library == QLatin1String("liba.so") ? QByteArray("a") : m_baLib;
    // After an error the data must be empty, so that a caller never receives part of a file.
    QCOMPARE(data.data, read == ReadError::None ? bytes : QByteArray());
}

void tst_PackageArchive::malformed_data()
{
    QTest::addColumn<QByteArray>("archive");
    const QList<Entry> entries{File(QLatin1String(kLib), m_baLib)};
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not a zip") << QByteArray("<html><body>Not Found</body></html>");
    QTest::newRow("cut short") << m_factory.Craft(entries, 10);
    const QByteArray whole = m_factory.Zip(entries);
    // The end record takes 22 bytes when it has no comment, so dropping 30 removes it and the last
    // 8 bytes of the directory before it.
    QTest::newRow("directory cut off") << whole.left(whole.size() - 30);
    QTest::newRow("bytes after the end record") << m_factory.Craft(entries, 0, "junk");
}

void tst_PackageArchive::malformed()
{
    QFETCH(QByteArray, archive);
    const CPackageArchive package(archive);
    QVERIFY(!package.IsValid());
    // A refused archive behaves like one without entries: the accessors can still be called and
    // report nothing found.
    QCOMPARE(package.Count(), 0);
    QCOMPARE(package.FirstLibraryEntry(), -1);
    QCOMPARE(package.ReadFile(0, kCap).error, ReadError::NotAFile);
}

void tst_PackageArchive::sizeCap()
{
    const CPackageArchive package(m_factory.Zip({File(QLatin1String(kLib), m_baLib)}));
    QVERIFY(package.IsValid());
    // The cap is inclusive: a file of exactly that size is read, and one byte less refuses it.
    QCOMPARE(package.ReadFile(0, m_baLib.size()).data, m_baLib);
    QCOMPARE(package.ReadFile(0, m_baLib.size() - 1).error, ReadError::TooLarge);
}

QTEST_GUILESS_MAIN(tst_PackageArchive)
#include "tst_packagearchive.moc"
