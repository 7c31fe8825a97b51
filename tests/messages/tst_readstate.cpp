#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "LoadHarness.h"
#include "platform/MacHelper.h"
#include "plugin/CMessageManager.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;
using mctest::sorted;

namespace {

const QString kMsg = QStringLiteral("msg");
const QString kId = QStringLiteral("id");
const char kOtherUser[] = "nobody";

QJsonArray listOf(const QList<int> &ids)
{
    QJsonArray list;
    for (int id : ids)
        list.append(LoadHarness::message(id, id * 10));
    return list;
}

bool markRead(CMessageManager &manager, int id)
{
    for (int i = 0; STMessageInfo *message = manager.messageAt(i); ++i) {
        if (message->id == id) {
            message->is_read = true;
            return true;
        }
    }
    return false;
}

uid_t ownerOf(const QString &path, bool followLink)
{
    struct stat info{};
    const QByteArray name = QFile::encodeName(path);
    const int rc = followLink ? ::stat(name.constData(), &info) : ::lstat(name.constData(), &info);
    return rc == 0 ? info.st_uid : uid_t(-1);
}

uid_t uidOf(const char *user)
{
    const passwd *entry = ::getpwnam(user);
    return entry ? entry->pw_uid : uid_t(-1);
}

} // namespace

class tst_ReadState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mergesWithStored_data();
    void mergesWithStored();
    void deferredDuringReload_data();
    void deferredDuringReload();
    void pendingMarksSurviveDestruction();
    void memberKeyHoldsGuestIds();
    void ownerChange_data();
    void ownerChange();
    void ownerChangeGivesFileAway();
};

void tst_ReadState::mergesWithStored_data()
{
    QTest::addColumn<QList<int>>("stored");
    QTest::addColumn<int>("loadState");
    QTest::addColumn<QList<int>>("marked");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("window closed before any load") << QList<int>{1, 2} << -1 << QList<int>() << QList<int>{1, 2};
    QTest::newRow("after a failed first load") << QList<int>{1, 2} << 2 << QList<int>() << QList<int>{1, 2};
    QTest::newRow("after a load, one more read") << QList<int>{1} << 1 << QList<int>{2} << QList<int>{1, 2};
    QTest::newRow("read again") << QList<int>{1, 2} << 1 << QList<int>{1} << QList<int>{1, 2};
    QTest::newRow("nothing stored") << QList<int>() << 1 << QList<int>{3} << QList<int>{3};
}

// The stored read ids never shrink, whatever the manager holds when the window closes.
void tst_ReadState::mergesWithStored()
{
    QFETCH(QList<int>, stored);
    QFETCH(int, loadState);
    QFETCH(QList<int>, marked);
    QFETCH(QList<int>, expected);
    LoadHarness h;
    QVERIFY(h.isReady());
    if (!stored.isEmpty())
        h.writeIds(kMsg, kId, stored);
    h.setList(listOf({1, 2, 3}));
    if (loadState == 2)
        h.server().setReply(FakeHost::kMsgPath, ScriptedReply{500, {}, LoadHarness::envelope(listOf({1, 2, 3}))});
    CMessageManager &manager = h.startManager();
    if (loadState != -1) {
        QVERIFY(h.load());
        QCOMPARE(manager.loadState(), loadState);
    }
    for (int id : marked)
        QVERIFY(markRead(manager, id));

    manager.UpdateLocalReadedMessageId();
    QCOMPARE(sorted(h.readIds(kMsg, kId)), expected);
    manager.UpdateLocalReadedMessageId();
    QCOMPARE(sorted(h.readIds(kMsg, kId)), expected);
}

void tst_ReadState::deferredDuringReload_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("loadState");
    QTest::newRow("reload succeeds") << 200 << 1;
    QTest::newRow("reload fails") << 500 << 2;
}

// Marks saved while a reload rebuilds the list are written once its result is in,
// and the new list shows them read.
void tst_ReadState::deferredDuringReload()
{
    QFETCH(int, status);
    QFETCH(int, loadState);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.writeIds(kMsg, kId, {1});
    h.setList(listOf({1, 2, 3}));
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QVERIFY(markRead(manager, 2));

    ScriptedReply slow{status, {}, LoadHarness::envelope(listOf({2, 4}))};
    slow.delayMs = 1500;
    h.server().setReply(FakeHost::kMsgPath, slow);
    const int before = h.statusCount();
    manager.LoadMessage();
    QCOMPARE(manager.loadState(), 0);
    manager.UpdateLocalReadedMessageId();
    QCOMPARE(h.readIds(kMsg, kId), QList<int>{1});

    QVERIFY(h.waitForStatus(before));
    QCOMPARE(manager.loadState(), loadState);
    QCOMPARE(sorted(h.readIds(kMsg, kId)), (QList<int>{1, 2}));
    QVERIFY(manager.readMsgIds().contains(2));
    for (const STMessageInfo &message : manager.messages())
        QCOMPARE(message.is_read, message.id == 1 || message.id == 2);
}

void tst_ReadState::pendingMarksSurviveDestruction()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList(listOf({1, 2}));
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QVERIFY(markRead(manager, 2));
    ScriptedReply silent;
    silent.neverAnswer = true;
    h.server().setReply(FakeHost::kMsgPath, silent);
    manager.LoadMessage();
    QVERIFY(mctest::waitUntil([&h] { return h.server().requestCount(FakeHost::kMsgPath) == 2; }, 5000));
    manager.UpdateLocalReadedMessageId();
    QVERIFY(!h.readState(kMsg, kId).isValid());
    h.destroyManager();
    QCOMPARE(h.readIds(kMsg, kId), QList<int>{2});
}

// The member's key holds what was read as a guest as well; the guest key stays.
void tst_ReadState::memberKeyHoldsGuestIds()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.writeIds(kMsg, kId, {1});
    h.host().setMember(42, QStringLiteral("token"));
    h.setList(listOf({1, 2, 3}));
    CMessageManager &manager = h.startManager(QLatin1String(LoadHarness::kLanguage), 1);
    QVERIFY(h.load());
    QVERIFY(markRead(manager, 3));
    manager.UpdateLocalReadedMessageId();
    QCOMPARE(sorted(h.readIds(kMsg, QStringLiteral("id_42"))), (QList<int>{1, 3}));
    QCOMPARE(h.readIds(kMsg, kId), QList<int>{1});
}

void tst_ReadState::ownerChange_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("user");
    QTest::newRow("symbolic link") << QStringLiteral("link") << QString::fromLatin1(kOtherUser);
    QTest::newRow("directory") << QStringLiteral("dir") << QString::fromLatin1(kOtherUser);
    QTest::newRow("missing file") << QStringLiteral("missing") << QString::fromLatin1(kOtherUser);
    QTest::newRow("no console user") << QStringLiteral("file") << QString();
    QTest::newRow("unknown user") << QStringLiteral("file") << QStringLiteral("no-such-user-mc");
}

// Each of these is refused and changes no owner; a link never hands over its target.
void tst_ReadState::ownerChange()
{
    QFETCH(QString, kind);
    QFETCH(QString, user);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("target.ini"));
    const QString path = dir.filePath(QStringLiteral("version.ini"));
    {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[msg]\n");
    }
    if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(target, path));
    else if (kind == QLatin1String("dir"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("file"))
        QVERIFY(QFile::copy(target, path));
    const uid_t targetOwner = ownerOf(target, false);
    const uid_t pathOwner = ownerOf(path, false);

    QVERIFY(!MacHelper::changeFileOwner(user, path));
    QCOMPARE(ownerOf(target, false), targetOwner);
    QCOMPARE(ownerOf(path, false), pathOwner);
}

// Only a process allowed to change owners can show the change itself.
void tst_ReadState::ownerChangeGivesFileAway()
{
    if (::geteuid() != 0)
        QSKIP("changing a file's owner needs root");
    const uid_t other = uidOf(kOtherUser);
    if (other == uid_t(-1))
        QSKIP("no account 'nobody' on this system");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("version.ini"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[msg]\n");
    }
    QVERIFY(ownerOf(path, false) != other);
    QVERIFY(MacHelper::changeFileOwner(QString::fromLatin1(kOtherUser), path));
    QCOMPARE(ownerOf(path, false), other);

    // Through a link to another file: refused, the target keeps its owner.
    const QString target = dir.filePath(QStringLiteral("secret"));
    QVERIFY(QFile::copy(path, target));
    QVERIFY(::chown(QFile::encodeName(target).constData(), 0, gid_t(-1)) == 0);
    const QString link = dir.filePath(QStringLiteral("linked.ini"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(!MacHelper::changeFileOwner(QString::fromLatin1(kOtherUser), link));
    QCOMPARE(ownerOf(target, true), uid_t(0));
}

QTEST_MAIN(tst_ReadState)
#include "tst_readstate.moc"
