#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "LoadHarness.h"
#include "platform/FileOwnerSeam_p.h"
#include "platform/MacHelper.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::ScriptedReply;
using mctest::sorted;
using mctest::sortedIds;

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
    for (int i = 0; STMessageInfo *message = CMessageManagerTestAccess::messageAt(manager, i); ++i) {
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

QString ownUserName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// What the owner change after a read-id write was asked to do, and what the file held then.
struct OwnerChangeCall
{
    QString user;
    QString path;
    QByteArray bytes;
    bool changed = false;
};
QList<OwnerChangeCall> s_ownerChanges;

QString standInConsoleUser()
{
    return ownUserName();
}

bool recordOwnerChange(const QString &user, const QString &path)
{
    OwnerChangeCall call;
    call.user = user;
    call.path = path;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        call.bytes = file.readAll();
    call.changed = MacHelper::changeFileOwner(user, path);
    s_ownerChanges << call;
    return call.changed;
}

// Child mode of the cross-process test: the work directory, the ids to mark and a folder
// where each child says it is ready, from the parent.
const char kChildWorkDir[] = "MC_MERGE_CHILD_WORKDIR";
const char kChildIds[] = "MC_MERGE_CHILD_IDS";
const char kChildBarrier[] = "MC_MERGE_CHILD_BARRIER";
constexpr int kChildren = 2;
constexpr int kChildTimeoutMs = 60000;
constexpr int kCrossProcessRounds = 4;
constexpr int kListSize = 40;
// Makes the file about 5 MB, the size of a long user's history; a sanitizer build, ten
// times slower at every byte, gets a tenth of it, which still spans the merges.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kFillerBytes = 512 * 1024;
#else
constexpr int kFillerBytes = 5 * 1024 * 1024;
#endif

} // namespace

class tst_ReadState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mergesWithStored_data();
    void mergesWithStored();
    void writtenDuringReload_data();
    void writtenDuringReload();
    void openWindowMarksSurviveDestruction();
    void marksKeptAcrossReloads_data();
    void marksKeptAcrossReloads();
    void memberKeyHoldsGuestIds();
    void ownerChange_data();
    void ownerChange();
    void ownerChangeGivesFileAway();
    void ownerChangeAfterWrite_data();
    void ownerChangeAfterWrite();
    void crossProcessMerge();
    void crossProcessChild();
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
    CMessageManagerTestAccess::waitForStateWrites(manager);
    QCOMPARE(sorted(h.readIds(kMsg, kId)), expected);
    manager.UpdateLocalReadedMessageId();
    CMessageManagerTestAccess::waitForStateWrites(manager);
    QCOMPARE(sorted(h.readIds(kMsg, kId)), expected);
}

void tst_ReadState::writtenDuringReload_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("loadState");
    QTest::newRow("reload succeeds") << 200 << 1;
    QTest::newRow("reload fails") << 500 << 2;
}

// Marks saved while a reload rebuilds the list are written at once, and the new list
// shows them read.
void tst_ReadState::writtenDuringReload()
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
    CMessageManagerTestAccess::waitForStateWrites(manager);
    QCOMPARE(sorted(h.readIds(kMsg, kId)), (QList<int>{1, 2}));

    QVERIFY(h.waitForStatus(before));
    QCOMPARE(manager.loadState(), loadState);
    QCOMPARE(sorted(h.readIds(kMsg, kId)), (QList<int>{1, 2}));
    QVERIFY(CMessageManagerTestAccess::readMsgIds(manager).contains(2));
    for (const STMessageInfo &message : manager.messages())
        QCOMPARE(message.is_read, message.id == 1 || message.id == 2);
}

// A window still open when the manager goes: its marks reach the file all the same.
void tst_ReadState::openWindowMarksSurviveDestruction()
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
    QVERIFY(!h.readState(kMsg, kId).isValid());
    h.destroyManager();
    QCOMPARE(h.readIds(kMsg, kId), QList<int>{2});
}

void tst_ReadState::marksKeptAcrossReloads_data()
{
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QStringList>("steps");
    const QStringList reloadThenClose{"mark 2", "reload", "close"};
    const QStringList markDuringReload{"mark 2", "slow reload", "close"};
    const QStringList twoReloads{"mark 2", "reload", "reload", "close"};
    const QStringList secondWindow{"mark 2", "close", "reload", "mark 3", "reload", "close", "reload"};
    for (bool reported : {false, true}) {
        const char *how = reported ? "reported" : "on the record";
        QTest::addRow("%s: reload before close", how) << reported << reloadThenClose;
        QTest::addRow("%s: close while reloading", how) << reported << markDuringReload;
        QTest::addRow("%s: two reloads", how) << reported << twoReloads;
        QTest::addRow("%s: second window", how) << reported << secondWindow;
    }
}

// A mark set in the window, on its record or reported to the manager, stays on every
// list a later load brings, and the close writes it whatever ran in between.
void tst_ReadState::marksKeptAcrossReloads()
{
    QFETCH(bool, reported);
    QFETCH(QStringList, steps);
    LoadHarness h;
    QVERIFY(h.isReady());
    // From the second load on the messages come back through the fetch by id.
    h.setList(listOf({1, 2, 3}));
    h.setById(listOf({1, 2, 3}));
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QList<int> marked;
    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("mark "))) {
            const int id = step.mid(5).toInt();
            if (reported)
                manager.MarkMessageRead(id);
            else
                QVERIFY(markRead(manager, id));
            marked << id;
        } else if (step == QLatin1String("reload")) {
            QVERIFY(h.load());
        } else if (step == QLatin1String("slow reload")) {
            ScriptedReply slow{200, {}, LoadHarness::envelope(listOf({1, 2, 3}))};
            slow.delayMs = 500;
            h.server().setReply(FakeHost::kMsgPath, slow);
            const int before = h.statusCount();
            manager.LoadMessage();
            manager.UpdateLocalReadedMessageId();
            QVERIFY(h.waitForStatus(before));
        } else if (step == QLatin1String("close")) {
            manager.UpdateLocalReadedMessageId();
            CMessageManagerTestAccess::waitForStateWrites(manager);
            QCOMPARE(sorted(h.readIds(kMsg, kId)), sorted(marked));
        }
        QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2, 3}));
        for (const STMessageInfo &message : manager.messages())
            QCOMPARE(message.is_read, marked.contains(message.id));
    }
    QCOMPARE(sorted(h.readIds(kMsg, kId)), sorted(marked));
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
    CMessageManagerTestAccess::waitForStateWrites(manager);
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

void tst_ReadState::ownerChangeAfterWrite_data()
{
    QTest::addColumn<int>("member");
    QTest::addColumn<QString>("key");
    QTest::newRow("guest") << -1 << QStringLiteral("id");
    QTest::newRow("member 42") << 42 << QStringLiteral("id_42");
}

// The state file is given to the console user on its own path, once per write, after the
// write reached the disk: the bytes it holds then are the final ones, with the new mark.
void tst_ReadState::ownerChangeAfterWrite()
{
    QFETCH(int, member);
    QFETCH(QString, key);
    const QString self = ownUserName();
    QVERIFY(!self.isEmpty());
    LoadHarness h;
    QVERIFY(h.isReady());
    if (member > 0)
        h.host().setMember(member, QStringLiteral("token"));
    h.setList(listOf({1, 2}));
    CMessageManager &manager = h.startManager(QLatin1String(LoadHarness::kLanguage), member > 0 ? 1 : 0);
    QVERIFY(h.load());
    QVERIFY(markRead(manager, 2));

    s_ownerChanges.clear();
    FileOwnerSeam::SetConsoleUserLookup(standInConsoleUser);
    FileOwnerSeam::SetOwnerChange(recordOwnerChange);
    manager.UpdateLocalReadedMessageId();
    manager.UpdateLocalReadedMessageId();
    CMessageManagerTestAccess::waitForStateWrites(manager);
    FileOwnerSeam::SetConsoleUserLookup(nullptr);
    FileOwnerSeam::SetOwnerChange(nullptr);

    QCOMPARE(s_ownerChanges.size(), 2);
    for (const OwnerChangeCall &call : qAsConst(s_ownerChanges)) {
        QCOMPARE(call.user, self);
        QCOMPARE(call.path, h.statePath());
        QCOMPARE(call.bytes, h.stateBytes());
        // The process's own account: the real change succeeds without root.
        QVERIFY(call.changed);
    }
    QCOMPARE(h.readIds(kMsg, key), QList<int>{2});
}

// Two hosts on one work directory close their windows at the same moment, a few times
// over, with a large state file: every mark of both is stored.
void tst_ReadState::crossProcessMerge()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    QList<int> all;
    for (int id = 1; id <= kListSize; ++id)
        all << id;
    // The first child records the list as received; the others get it by id.
    h.setList(listOf(all));
    h.setById(listOf(all));
    // One long value: every write of the file carries it, as it carries a long history.
    h.writeState(QStringLiteral("history"), QStringLiteral("notes"), QString(kFillerBytes, QLatin1Char('x')));
    QVERIFY(QFileInfo(h.statePath()).size() > kFillerBytes);

    QList<int> expected;
    for (int round = 0; round < kCrossProcessRounds; ++round) {
        QTemporaryDir barrier;
        QVERIFY(barrier.isValid());
        QList<QProcess *> children;
        for (int child = 0; child < kChildren; ++child) {
            const QList<int> ids{round * 10 + child * 5 + 1, round * 10 + child * 5 + 2};
            expected << ids;
            auto *process = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QLatin1String(kChildWorkDir), h.host().workDir());
            env.insert(QLatin1String(kChildIds), QStringLiteral("%1,%2").arg(ids.at(0)).arg(ids.at(1)));
            env.insert(QLatin1String(kChildBarrier), barrier.path());
            process->setProcessEnvironment(env);
            process->setProcessChannelMode(QProcess::MergedChannels);
            process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("crossProcessChild")});
            children << process;
        }
        for (QProcess *process : qAsConst(children)) {
            const bool finished = process->waitForFinished(kChildTimeoutMs);
            const QByteArray output = process->readAll();
            QVERIFY2(finished, output.right(3000).constData());
            QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0, output.right(2000).constData());
            delete process;
        }
        QCOMPARE(sorted(h.readIds(kMsg, kId)), sorted(expected));
    }
    QCOMPARE(h.readState(QStringLiteral("history"), QStringLiteral("notes")).toString().size(), kFillerBytes);
}

// One host of crossProcessMerge(): loads the list, marks its ids and closes its window
// as soon as every child is ready.
void tst_ReadState::crossProcessChild()
{
    const QString workDir = qEnvironmentVariable(kChildWorkDir);
    if (workDir.isEmpty())
        QSKIP("the child of crossProcessMerge(); it runs only there");
    qApp->setProperty("guest_uuid", QLatin1String(LoadHarness::kGuest));
    qApp->setProperty("record_guest_info", QLatin1String(LoadHarness::kGuest));
    CMessageManager manager;
    QSignalSpy status(&manager, &CMessageManager::signalUpdateStatusChanged);
    manager.InitDir(workDir);
    manager.UpdateLanguage(QLatin1String(LoadHarness::kLanguage));
    manager.UpdateRegisterState(0);
    manager.LoadMessage();
    QVERIFY(status.wait(kChildTimeoutMs));
    QCOMPARE(manager.loadState(), 1);
    const QStringList ids = qEnvironmentVariable(kChildIds).split(QLatin1Char(','));
    for (const QString &id : ids)
        QVERIFY(markRead(manager, id.toInt()));
    const QDir barrier(qEnvironmentVariable(kChildBarrier));
    QFile ready(barrier.filePath(ids.join(QLatin1Char('-'))));
    QVERIFY(ready.open(QIODevice::WriteOnly));
    ready.close();
    QElapsedTimer waited;
    waited.start();
    while (barrier.entryList(QDir::Files).size() < kChildren) {
        QVERIFY(waited.elapsed() < kChildTimeoutMs);
        QThread::usleep(200);
    }
    manager.UpdateLocalReadedMessageId();
}

QTEST_MAIN(tst_ReadState)
#include "tst_readstate.moc"
