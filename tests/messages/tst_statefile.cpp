#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "LoadHarness.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::LoadHarness;

namespace {

// Qt's INI form of lists of ints, spelled out byte for byte: "@Variant(" and the data
// stream (version Qt 4.0) of the variant: type 127, the type name with its length 11
// and its zero byte, the count, the elements, all big-endian 32-bit. Control bytes are
// escaped; after "\0" or "\xNN" a following hex digit character is escaped as well, so
// that it cannot be read as part of the escape; a comma puts the value in quotes.
const QByteArray kIdsOneTwo = R"ini(@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\x2\0\0\0\x1\0\0\0\x2))ini";

// A state file as another build of the plug-in leaves it: sections in name order,
// keys in name order, an empty line between sections.
const QByteArray kFixture = "[lastOpen]\n"
                            "date=1700000000\n"
                            "id=" + kIdsOneTwo + "\n"
                            "\n"
                            "[msg]\n"
                            R"ini(id=@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\x3\0\0\0\x2\0\0\0\x41\0\0\x1\x31))ini" "\n"
                            "\n"
                            "[receivedMsg_noMember]\n"
                            "English=1_1700000000_10, 2_1700000000_20\n";

const QString kGroupMsg = QStringLiteral("msg");
const QString kGroupLastOpen = QStringLiteral("lastOpen");
const QString kGroupGuest = QStringLiteral("receivedMsg_noMember");
const QString kKeyId = QStringLiteral("id");

QStringList describe(const QList<STReceivedMsgInfo> &list)
{
    QStringList out;
    for (const STReceivedMsgInfo &info : list)
        out << QStringLiteral("%1/%2/%3").arg(info.id).arg(info.push_message_id).arg(info.receive_time);
    return out;
}

// Root ignores permission bits, so a read-only file needs the immutable flag there.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

bool makeReadOnly(const QString &path)
{
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther))
        return false;
    return ::geteuid() != 0 || setImmutable(path, true);
}

void undoReadOnly(const QString &path)
{
    if (::geteuid() == 0)
        setImmutable(path, false);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

// Gives the file back its write permission however the test ends, so the folder can go.
class ReadOnlyFile
{
public:
    explicit ReadOnlyFile(const QString &path) : m_path(path), m_ok(makeReadOnly(path)) {}
    ~ReadOnlyFile() { undoReadOnly(m_path); }
    bool isReadOnly() const { return m_ok; }

private:
    QString m_path;
    bool m_ok;
};

enum class Damage { Bytes, ReadOnly, Directory };

} // namespace

Q_DECLARE_METATYPE(Damage)

class tst_StateFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void intListForm_data();
    void intListForm();
    void fixtureReadsBack();
    void writingFixtureValuesGivesFixtureBytes();
    void receivedEntry_data();
    void receivedEntry();
    void receivedGroups_data();
    void receivedGroups();
    void plainTextIds_data();
    void plainTextIds();
    void damagedFile_data();
    void damagedFile();
};

void tst_StateFile::intListForm_data()
{
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("two ids") << QList<int>{1, 2} << kIdsOneTwo;
    QTest::newRow("empty") << QList<int>() << QByteArray(R"ini(@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\0))ini");
    QTest::newRow("hex digit after an escape")
        << QList<int>{65, 305, 12336}
        << QByteArray(R"ini(@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\x3\0\0\0\x41\0\0\x1\x31\0\0\x30\x30))ini");
    QTest::newRow("named escapes and plain letters")
        << QList<int>{7, 71, 10, 13, 9, 8, 12}
        << QByteArray(R"ini(@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\a\0\0\0\a\0\0\0G\0\0\0\n\0\0\0\r\0\0\0\t\0\0\0\b\0\0\0\f))ini");
    QTest::newRow("negative and largest")
        << QList<int>{-1, 2147483647}
        << QByteArray(R"ini(@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\x2\xff\xff\xff\xff\x7f\xff\xff\xff))ini");
    QTest::newRow("backslash and quote")
        << QList<int>{92, 34} << QByteArray(R"ini(@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\x2\0\0\0\\\0\0\0\"))ini");
    QTest::newRow("comma quotes the value")
        << QList<int>{44} << QByteArray(R"ini("@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\x1\0\0\0,)")ini");
}

// Both directions against bytes written by hand: they read back to the ids, and a
// write of the ids gives those bytes.
void tst_StateFile::intListForm()
{
    QFETCH(QList<int>, ids);
    QFETCH(QByteArray, text);
    LoadHarness h;
    QVERIFY(h.isReady());
    const QByteArray file = "[msg]\nid=" + text + "\n";
    QVERIFY(h.writeStateBytes(file));
    QCOMPARE(h.readIds(kGroupMsg, kKeyId), ids);

    QVERIFY(QFile::remove(h.statePath()));
    h.writeIds(kGroupMsg, kKeyId, ids);
    QCOMPARE(h.stateBytes(), file);
}

void tst_StateFile::fixtureReadsBack()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    QVERIFY(h.writeStateBytes(kFixture));
    QCOMPARE(h.readIds(kGroupLastOpen, kKeyId), (QList<int>{1, 2}));
    QCOMPARE(h.readIds(kGroupMsg, kKeyId), (QList<int>{2, 65, 305}));
    QCOMPARE(h.readState(kGroupLastOpen, QStringLiteral("date")).toUInt(), 1700000000u);

    CMessageManager &manager = h.startManager();
    manager.GetReceivedMsgId();
    QCOMPARE(describe(CMessageManagerTestAccess::guestReceived(manager)),
             (QStringList{QStringLiteral("1/10/1700000000"), QStringLiteral("2/20/1700000000")}));
    QVERIFY(CMessageManagerTestAccess::memberReceived(manager).isEmpty());
    // Closed in 2023: an earlier day.
    QVERIFY(manager.CheckDateIsNew());
}

void tst_StateFile::writingFixtureValuesGivesFixtureBytes()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    // Written in an order other than the file's, as the plug-in's parts do.
    h.writeReceived(kGroupGuest, QStringLiteral("English"),
                    StateFile::FormatReceivedList({{1, 10, 1700000000u}, {2, 20, 1700000000u}}));
    h.writeIds(kGroupMsg, kKeyId, {2, 65, 305});
    h.writeIds(kGroupLastOpen, kKeyId, {1, 2});
    h.writeState(kGroupLastOpen, QStringLiteral("date"), 1700000000u);
    QCOMPARE(h.stateBytes(), kFixture);
}

void tst_StateFile::receivedEntry_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QStringList>("expected");
    const QString last = QStringLiteral("9/90/1700000000");
    QTest::newRow("three parts") << QByteArray("1_1700000000_10") << QStringList{QStringLiteral("1/10/1700000000"), last};
    QTest::newRow("two parts") << QByteArray("1_1700000000") << QStringList{last};
    QTest::newRow("four parts") << QByteArray("1_1700000000_10_5") << QStringList{last};
    QTest::newRow("one part") << QByteArray("1") << QStringList{last};
    QTest::newRow("empty middle") << QByteArray("1__10") << QStringList{QStringLiteral("1/10/0"), last};
    QTest::newRow("id not a number") << QByteArray("x_1700000000_10") << QStringList{QStringLiteral("0/10/1700000000"), last};
    QTest::newRow("negative ids") << QByteArray("-5_1700000000_-7") << QStringList{QStringLiteral("-5/-7/1700000000"), last};
    QTest::newRow("largest time") << QByteArray("1_4294967295_10") << QStringList{QStringLiteral("1/10/4294967295"), last};
    QTest::newRow("negative time") << QByteArray("1_-1_10") << QStringList{QStringLiteral("1/10/0"), last};
    QTest::newRow("hex is not decimal") << QByteArray("0x10_1700000000_10") << QStringList{QStringLiteral("0/10/1700000000"), last};
    QTest::newRow("empty entry") << QByteArray("\"\"") << QStringList{last};
}

// One malformed entry is skipped; the entries after it are still read.
void tst_StateFile::receivedEntry()
{
    QFETCH(QByteArray, entry);
    QFETCH(QStringList, expected);
    LoadHarness h;
    QVERIFY(h.isReady());
    QVERIFY(h.writeStateBytes("[receivedMsg_noMember]\nEnglish=" + entry + ", 9_1700000000_90\n"));
    CMessageManager &manager = h.startManager();
    manager.GetReceivedMsgId();
    QCOMPARE(describe(CMessageManagerTestAccess::guestReceived(manager)), expected);
}

void tst_StateFile::receivedGroups_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("member");
    QTest::addColumn<QStringList>("guest");
    QTest::addColumn<QStringList>("memberList");
    QTest::newRow("guest reads only the guest group")
        << QStringLiteral("English") << -1 << QStringList{QStringLiteral("1/10/100")} << QStringList();
    QTest::newRow("member 42 in Arabic")
        << QStringLiteral("Arabic") << 42 << QStringList{QStringLiteral("2/20/200")}
        << QStringList{QStringLiteral("4/40/400")};
    QTest::newRow("member without a group of its own")
        << QStringLiteral("English") << 7 << QStringList{QStringLiteral("1/10/100")} << QStringList();
    QTest::newRow("only another language")
        << QStringLiteral("French") << 42 << QStringList() << QStringList();
    QTest::newRow("language keys are case-sensitive")
        << QStringLiteral("english") << 42 << QStringList() << QStringList();
}

void tst_StateFile::receivedGroups()
{
    QFETCH(QString, language);
    QFETCH(int, member);
    QFETCH(QStringList, guest);
    QFETCH(QStringList, memberList);
    LoadHarness h;
    QVERIFY(h.isReady());
    QVERIFY(h.writeStateBytes("[receivedMsg_42]\nArabic=4_400_40\nEnglish=3_300_30\n\n"
                              "[receivedMsg_noMember]\nArabic=2_200_20\nEnglish=1_100_10\n"));
    if (member >= 0)
        h.host().setMember(member, QStringLiteral("token"));
    CMessageManager &manager = h.startManager(language, member >= 0 ? 1 : 0);
    manager.GetMemberInfo();
    manager.GetReceivedMsgId();
    QCOMPARE(describe(CMessageManagerTestAccess::guestReceived(manager)), guest);
    QCOMPARE(describe(CMessageManagerTestAccess::memberReceived(manager)), memberList);
}

void tst_StateFile::plainTextIds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("refused");
    QTest::newRow("word") << QByteArray("hello") << false;
    QTest::newRow("number") << QByteArray("42") << false;
    QTest::newRow("text list") << QByteArray("42, 43") << false;
    QTest::newRow("invalid") << QByteArray("@Invalid()") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("byte array") << QByteArray("@ByteArray(\\0\\0\\0*)") << false;
    // A stored variant of another type is not handed to the settings layer at all, nor
    // one that only starts like a list of ints: the file is neither read nor rewritten.
    QTest::newRow("other variant") << QByteArray("@Variant(\\0\\0\\0\\n\\0\\0\\0\\x4\\0\\x34\\0\\x32)") << true;
    QTest::newRow("unclosed variant") << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQList<in") << true;
}

// Text where a list of ints belongs reads as an empty list: nothing counts as read or
// as seen before. The parse never writes "msg", so the value stays as it was.
void tst_StateFile::plainTextIds()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, refused);
    LoadHarness h;
    QVERIFY(h.isReady());
    QVERIFY(h.writeStateBytes("[lastOpen]\nid=" + text + "\n\n[msg]\nid=" + text + "\n"));
    const QByteArray before = h.stateBytes();
    QVERIFY(h.readIds(kGroupMsg, kKeyId).isEmpty());
    const QVariant stored = h.readState(kGroupMsg, kKeyId);

    h.setList({LoadHarness::message(42, 1)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(int(manager.messages().size()), 1);
    QCOMPARE(manager.messages().front().is_read, false);
    QVERIFY(CMessageManagerTestAccess::readMsgIds(manager).isEmpty());
    QVERIFY(CMessageManagerTestAccess::hasNewMessage(manager));
    if (refused)
        QCOMPARE(h.damagedCopies(), QList<QByteArray>{before});
    else
        QCOMPARE(h.readState(kGroupMsg, kKeyId), stored);
    QCOMPARE(h.readIds(kGroupLastOpen, kKeyId), QList<int>{42});
}

void tst_StateFile::damagedFile_data()
{
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<QList<int>>("readIds");
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<bool>("movedAside");

    const QStringList both{QStringLiteral("1/10/1700000000"), QStringLiteral("2/20/1700000000")};
    // Cut inside the second received entry, which is then two parts and skipped.
    QTest::newRow("truncated") << Damage::Bytes << kFixture.left(kFixture.size() - 12)
                               << QStringList{QStringLiteral("1/10/1700000000")} << QList<int>{2, 65, 305} << true
                               << false;
    // Starts like a stored list of ints but is cut off: refused like any foreign variant.
    QTest::newRow("truncated inside a list of ints")
        << Damage::Bytes << QByteArray("[msg]\nid=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQList<in") << QStringList()
        << QList<int>() << true << true;
    QTest::newRow("count beyond the data")
        << Damage::Bytes << QByteArray(R"ini([msg]
id=@Variant(\0\0\0\x7f\0\0\0\vQList<int>\0\0\0\0\xff\0\0\0\x5\0\0))ini")
        << QStringList() << QList<int>{5} << true << false;
    QTest::newRow("binary garbage")
        << Damage::Bytes
        << QByteArray::fromHex("00ff5b6d73675d0a69643d40566172696100fe0d0d0a5b5b5d3d3d3d2c2c22ffffff0001020304")
        << QStringList() << QList<int>() << true << false;
    QTest::newRow("read-only") << Damage::ReadOnly << kFixture << both << QList<int>{2, 65, 305} << false << false;
    // Moved aside as a stranger in the file's place; the state starts afresh.
    QTest::newRow("directory") << Damage::Directory << QByteArray() << QStringList() << QList<int>() << true
                               << false;
}

// A damaged state file never stops a load: what is readable is used, the reply's
// messages are shown, a file that cannot be written is left exactly as it was, and one the
// settings layer must not read is moved aside so that the state starts afresh.
void tst_StateFile::damagedFile()
{
    QFETCH(Damage, damage);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, received);
    QFETCH(QList<int>, readIds);
    QFETCH(bool, rewritten);
    QFETCH(bool, movedAside);
    LoadHarness h;
    QVERIFY(h.isReady());
    if (damage == Damage::Directory) {
        QVERIFY(QDir().mkpath(h.statePath()));
    } else {
        QVERIFY(h.writeStateBytes(bytes));
    }
    std::unique_ptr<ReadOnlyFile> readOnly;
    if (damage == Damage::ReadOnly) {
        readOnly.reset(new ReadOnlyFile(h.statePath()));
        if (!readOnly->isReadOnly())
            QSKIP("this file system cannot make the file read-only for this user");
    }
    const QByteArray before = h.stateBytes();

    h.setList({LoadHarness::message(5, 50)});
    CMessageManager &manager = h.startManager();
    manager.GetReceivedMsgId();
    QCOMPARE(describe(CMessageManagerTestAccess::guestReceived(manager)), received);
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(int(manager.messages().size()), 1);
    QCOMPARE(manager.messages().front().id, 5);
    QCOMPARE(manager.messages().front().is_read, readIds.contains(5));
    QCOMPARE(mctest::sorted(CMessageManagerTestAccess::readMsgIds(manager)), readIds);
    QCOMPARE(h.server().requestCount(mctest::FakeHost::kMsgByIdPath), received.isEmpty() ? 0 : 1);

    // A file the settings layer must not read is kept aside, bytes intact.
    QCOMPARE(h.damagedCopies(), movedAside ? QList<QByteArray>{before} : QList<QByteArray>());
    if (rewritten) {
        // The file was rewritten in Qt's form: the new receipt reads back.
        const QStringList entries = h.readReceived(kGroupGuest);
        QVERIFY(!entries.isEmpty());
        QVERIFY2(entries.last().startsWith(QLatin1String("5_")), qPrintable(entries.join(QLatin1Char(' '))));
        QCOMPARE(entries.size(), received.size() + 1);
    } else {
        QCOMPARE(QFileInfo(h.statePath()).isDir(), damage == Damage::Directory);
        QCOMPARE(h.stateBytes(), before);
    }
}

QTEST_MAIN(tst_StateFile)
#include "tst_statefile.moc"
