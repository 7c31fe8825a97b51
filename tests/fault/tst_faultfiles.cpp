#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/file.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <cstring>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QFile>
#include <QTest>

#include "FileSizeLimit.h"
#include "FrozenFolder.h"
#include "LoadHarness.h"
#include "LogCapture.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::FileSizeLimit;
using mctest::FrozenFolder;
using mctest::LoadHarness;
using mctest::LogCapture;
using mctest::ScriptedReply;
using mctest::sorted;
using mctest::sortedIds;

namespace {

enum class Refusal { FrozenFolder, FullDisk };
enum class Foreign { Fifo, Socket, Device, FileLink, HardLink, Folder, DataFolderLink, ParentFolderLink };
enum class Replacement { Valid, Unsafe };
enum class LockEntry { Fifo, DevZeroLink, FileLink, Folder };

const QString kGuestGroup = QStringLiteral("receivedMsg_noMember");
const QString kLastChecked = QStringLiteral("3.8.9");
// Far below what a state file with two receipts needs.
constexpr rlim_t kTinyFileLimit = 64;
// Holds the list reply back long enough for the test to see the request arrive and rename the file
// before the load can finish.
constexpr int kListDelayMs = 1500;
constexpr int kRequestSeenTimeoutMs = 5000;
// QSettings takes @DateTime(...) as a serialised value to decode, not as text. The test expects
// such a file to be set aside with its bytes unchanged.
const QByteArray kUnsafeState = "[plugin]\nlast_checked=@DateTime(junk)\n";

/// Writes the replacement beside the state file and renames it over, as an editor or a sync tool does.
bool replaceByRename(const QString &path, const QByteArray &bytes)
{
    // The new file lies in the same folder, hence on the same file system, where rename() swaps
    // the name atomically: a reader opens the old file or the new one, both whole.
    const QString fresh = path + QStringLiteral(".new");
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closing flushes QFile's buffer. Renaming earlier could put a file in place that still lacks
    // its last bytes.
    file.close();
    return std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

// Lets QSettings write a scratch file, so that the bytes have its own format, then returns them
// and deletes the file. The result is empty if the file cannot be read back, which the caller
// checks. The contents differ from the original state in ways the test can recognise:
// last_checked, other/kept and message 2 marked as read.
QByteArray validReplacement(const QString &folder, const QString &earlier)
{
    const QString path = folder + QStringLiteral("/replacement.ini");
    {
        // The block ends the life of the QSettings object, whose destructor writes the values out.
        // Reading before that could find no file.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("plugin/last_checked"), kLastChecked);
        settings.setValue(QStringLiteral("other/kept"), QStringLiteral("yes"));
        settings.setValue(kGuestGroup + QLatin1Char('/') + QLatin1String(LoadHarness::kLanguage), QStringList{earlier});
        settings.setValue(QStringLiteral("msg/id"), StateFile::IntListValue({2}));
    }
    QFile file(path);
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.remove();
    return bytes;
}

// Far more than two loads and a close take; a FIFO opened for reading blocks for ever.
constexpr int kForeignBoundMs = 3000;
const char kMergeLockSuffix[] = ".merge.lock";
// The merge waits this long for another host's lock before it writes without it.
constexpr int kMergeLockWaitMs = 2000;
// The longest the host's quit waits for the state writer.
constexpr int kWriterJoinBoundMs = 5000;

/// Holds the merge lock as another host would, through an open file description of its own.
class HeldLock
{
public:
    explicit HeldLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isHeld() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

/// The messages of the last load marked read in the window, then the window closed.
void markAllReadAndClose(CMessageManager &manager)
{
    for (int i = 0; CMessageManagerTestAccess::messageAt(manager, i); ++i)
        CMessageManagerTestAccess::messageAt(manager, i)->is_read = true;
    manager.UpdateLocalReadedMessageId();
}

bool makeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // The name must leave room for its terminating zero, which the zeroed struct supplies. A
    // longer path is refused instead of being cut, since a cut one would bind somewhere else.
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    // Closing the descriptor does not remove the entry that bind() made, and that entry is what
    // the test needs.
    if (fd >= 0)
        ::close(fd);
    return bound;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

/// Opens the FIFO's other end once the bound has passed, so that a reader blocked in
/// open() comes back and the test can fail instead of hanging.
class FifoWatchdog
{
public:
    explicit FifoWatchdog(const QString &path)
        : m_path(QFile::encodeName(path))
        , m_thread([this] { run(); })
    {
    }
    // Returns after at most about one 50 ms nap of the thread. The path and the flag outlive the
    // thread because of the join.
    ~FifoWatchdog()
    {
        m_done = true;
        m_thread.join();
    }

private:
    // Until the bound has passed this only naps. After that it retries on every turn, since a
    // reader may block again on a later open of the same FIFO.
    void run()
    {
        QElapsedTimer timer;
        timer.start();
        while (!m_done) {
            struct stat info{};
            // The type is checked without following links, so once the manager has put a regular
            // file in place, the watchdog leaves it alone.
            if (timer.elapsed() > kForeignBoundMs && ::lstat(m_path.constData(), &info) == 0 && S_ISFIFO(info.st_mode)) {
                // Without a reader a non-blocking open for writing fails at once, so the watchdog
                // cannot get stuck itself. With a blocked reader it succeeds, the reader's open()
                // returns, and the close then gives it end of file.
                const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    const QByteArray m_path;
    std::atomic<bool> m_done{false};
    // Must stay the last member: members are initialised in declaration order, and run() uses the
    // path and the flag as soon as the thread starts.
    std::thread m_thread;
};

} // namespace

Q_DECLARE_METATYPE(Refusal)
Q_DECLARE_METATYPE(Foreign)
Q_DECLARE_METATYPE(Replacement)
Q_DECLARE_METATYPE(LockEntry)

class tst_FaultFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedWrite_data();
    void refusedWrite();
    void replacedDuringLoad_data();
    void replacedDuringLoad();
    void foreignEntries_data();
    void foreignEntries();
    void foreignMergeLock_data();
    void foreignMergeLock();
    void mergeLockHeldElsewhere();
    void writerStuckAtQuit_data();
    void writerStuckAtQuit();
};

void tst_FaultFiles::refusedWrite_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::newRow("state folder read-only") << Refusal::FrozenFolder;
    QTest::newRow("disk full (file size limit)") << Refusal::FullDisk;
}

// A state file that cannot be rewritten costs the load nothing and is never cut short:
// settings write through a temporary file and a rename, and neither happens here.
void tst_FaultFiles::refusedWrite()
{
    QFETCH(Refusal, refusal);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({LoadHarness::message(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(h.readReceived(kGuestGroup).size(), 1);
    const QByteArray stateBefore = h.stateBytes();
    // A state file that fits into 64 bytes could be rewritten in spite of the limit, and the disk
    // full row would then test nothing.
    QVERIFY(stateBefore.size() > int(kTinyFileLimit));

    // Message 2 is new to the manager, so the next load has a receipt to record and must try to
    // write.
    h.setList({LoadHarness::message(1, 10), LoadHarness::message(2, 20)});
    h.setById({LoadHarness::message(1, 10)});
    {
        // Both guards live only in this block. Their destructors also run when a check or a skip
        // returns early, so later rows and the harness's cleanup find a writable folder and the
        // old limit.
        std::unique_ptr<FrozenFolder> frozen;
        std::unique_ptr<FileSizeLimit> limit;
        if (refusal == Refusal::FrozenFolder) {
            frozen = std::make_unique<FrozenFolder>(QFileInfo(h.statePath()).absolutePath());
            if (!frozen->isFrozen())
                QSKIP(qPrintable(frozen->reason()));
        } else {
            limit = std::make_unique<FileSizeLimit>(kTinyFileLimit);
            QVERIFY(limit->isActive());
        }
        QVERIFY(h.load());
        // The load counts as successful and shows both messages although its receipts could not be
        // saved. The file must match its earlier bytes exactly.
        QCOMPARE(manager.loadState(), 1);
        QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
        QCOMPARE(h.stateBytes(), stateBefore);
    }
    // A leftover temporary file from the refused write would appear here as a second entry.
    QVERIFY(QDir(QFileInfo(h.statePath()).absolutePath()).entryList(QDir::Files) == QStringList{QStringLiteral("version.ini")});

    // Writable again, the next load records what the refused one could not.
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(h.readReceived(kGuestGroup).size(), 2);
}

void tst_FaultFiles::replacedDuringLoad_data()
{
    QTest::addColumn<Replacement>("replacement");
    QTest::newRow("valid file") << Replacement::Valid;
    QTest::newRow("file the settings layer must not read") << Replacement::Unsafe;
}

// The state file renamed over while the list request waits: the load reads and writes
// whatever file is there at the end, never a mix of the two.
void tst_FaultFiles::replacedDuringLoad()
{
    QFETCH(Replacement, replacement);
    LoadHarness h;
    QVERIFY(h.isReady());
    // A receipt for message 1, dated yesterday. The list offers only message 2, so message 1 can
    // appear only through its receipt and the by-id reply.
    const QString earlier = QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1));
    h.writeReceived(kGuestGroup, QLatin1String(LoadHarness::kLanguage), {earlier});
    // The valid replacement holds "yes" under the same key, so the value found at the end tells
    // which of the two files survived.
    h.writeState(QStringLiteral("other"), QStringLiteral("kept"), QStringLiteral("old"));
    ScriptedReply delayed{200, {}, LoadHarness::envelope({LoadHarness::message(2, 20)})};
    delayed.delayMs = kListDelayMs;
    h.server().setReply(FakeHost::kMsgPath, delayed);
    h.setById({LoadHarness::message(1, 10)});

    CMessageManager &manager = h.startManager();
    // Taken before the load starts, so that the status change it causes counts as a new one.
    const int before = h.statusCount();
    manager.LoadMessage();
    // Waiting for the request puts the rename inside the reply's delay: the load has begun and
    // cannot yet have its list.
    QVERIFY(mctest::waitUntil([&] { return h.server().requestCount(FakeHost::kMsgPath) == 1; }, kRequestSeenTimeoutMs));
    const QByteArray replacementBytes = replacement == Replacement::Valid
        ? validReplacement(QFileInfo(h.statePath()).absolutePath(), earlier)
        : kUnsafeState;
    QVERIFY(!replacementBytes.isEmpty());
    QVERIFY(replaceByRename(h.statePath(), replacementBytes));
    // Proves that the load was still running when the file was swapped. Without this check a fast
    // load would pass the test for the wrong reason.
    QCOMPARE(manager.loadState(), 0);
    QVERIFY(h.waitForStatus(before));

    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
    if (replacement == Replacement::Unsafe) {
        // The unreadable replacement is kept aside, bytes intact; the load's state starts afresh.
        QCOMPARE(h.damagedCopies(), QList<QByteArray>{replacementBytes});
        QCOMPARE(h.readReceived(kGuestGroup),
                 StateFile::FormatReceivedList(CMessageManagerTestAccess::guestReceived(manager)));
        return;
    }
    // Values that only the replacement holds must survive the load's own write, so the load has to
    // merge into the file that is there now.
    QCOMPARE(h.readState(QStringLiteral("plugin"), QStringLiteral("last_checked")).toString(), kLastChecked);
    QCOMPARE(h.readState(QStringLiteral("other"), QStringLiteral("kept")).toString(), QStringLiteral("yes"));
    QCOMPARE(h.readReceived(kGuestGroup),
             StateFile::FormatReceivedList(CMessageManagerTestAccess::guestReceived(manager)));
    // One receipt came with the replacement for message 1, and the load added the one for message
    // 2.
    QCOMPARE(h.readReceived(kGuestGroup).size(), 2);
    const QList<int> readIds = h.readIds(QStringLiteral("msg"), QStringLiteral("id"));
    // The replacement marks message 2 as read after the load had begun. Memory and file must still
    // agree for each message shown.
    for (const STMessageInfo &message : manager.messages())
        QCOMPARE(message.is_read, readIds.contains(message.id));
}

void tst_FaultFiles::foreignEntries_data()
{
    QTest::addColumn<Foreign>("foreign");
    QTest::newRow("FIFO as the state file") << Foreign::Fifo;
    QTest::newRow("socket as the state file") << Foreign::Socket;
    QTest::newRow("device as the state file") << Foreign::Device;
    QTest::newRow("symbolic link as the state file") << Foreign::FileLink;
    QTest::newRow("hard link as the state file") << Foreign::HardLink;
    QTest::newRow("folder as the state file") << Foreign::Folder;
    QTest::newRow("symbolic link as the data folder") << Foreign::DataFolderLink;
    QTest::newRow("symbolic link above the data folder") << Foreign::ParentFolderLink;
}

// Whatever stands where the state file or its folders belong, loads and a close run
// within the bound, nothing is written through a link, the entry is moved aside with
// one warning, and the state starts afresh in a file of our own.
void tst_FaultFiles::foreignEntries()
{
    QFETCH(Foreign, foreign);
    LoadHarness h;
    QVERIFY(h.isReady());
    const QString path = h.statePath();
    const QString dataFolder = QFileInfo(path).absolutePath();
    const QString parentFolder = QFileInfo(dataFolder).absolutePath();
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    // Stands for someone else's file behind the links. Its bytes and its folder's listing are
    // compared at the end to show that nothing was written there.
    const QString target = elsewhere.filePath(QStringLiteral("target.ini"));
    const QByteArray targetBytes = "[other]\nkept=yes\n";
    QVERIFY(writeBytes(target, targetBytes));
    QVERIFY(QDir().mkpath(dataFolder));
    const QByteArray encoded = QFile::encodeName(path);
    // The path the warning is expected to name: the state file itself, or in the last two cases
    // the folder that was replaced by a link.
    QString moved = path;
    switch (foreign) {
    case Foreign::Fifo:
        QVERIFY(::mkfifo(encoded.constData(), 0600) == 0);
        break;
    case Foreign::Socket:
        QVERIFY(makeSocket(path));
        break;
    case Foreign::Device:
        // Creating a device node usually takes root, so this row is skipped for an ordinary user.
        if (::mknod(encoded.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0)
            QSKIP("making a device node needs privileges");
        break;
    case Foreign::FileLink:
        QVERIFY(QFile::link(target, path));
        break;
    case Foreign::HardLink:
        QVERIFY(::link(QFile::encodeName(target).constData(), encoded.constData()) == 0);
        break;
    case Foreign::Folder:
        QVERIFY(QDir().mkpath(path));
        break;
    case Foreign::DataFolderLink:
        // The real folder has to go first, since a link cannot be created under a name that
        // exists.
        QVERIFY(QDir(dataFolder).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), dataFolder));
        moved = dataFolder;
        break;
    case Foreign::ParentFolderLink:
        QVERIFY(QDir(parentFolder).removeRecursively());
        QVERIFY(QFile::link(elsewhere.path(), parentFolder));
        moved = parentFolder;
        break;
    }
    // Taken after the entry is in place, so the later comparison sees just what the manager does.
    const QStringList elsewhereBefore = QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Must exist before the manager starts, because the first open of the FIFO could already block
    // this thread.
    FifoWatchdog watchdog(path);
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    h.setList({LoadHarness::message(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), 1);
    QVERIFY(CMessageManagerTestAccess::messageAt(manager, 0));
    // Gives the manager a read mark to save, so the test also covers a write that starts outside a
    // load.
    CMessageManagerTestAccess::messageAt(manager, 0)->is_read = true;
    manager.UpdateLocalReadedMessageId();
    // The second load gets no message from the list. Message 1 has to come back through the
    // receipt and read mark kept in the fresh state file.
    h.setList({});
    h.setById({LoadHarness::message(1, 10)});
    QVERIFY(h.load());
    // The watchdog frees a blocked reader only after this same bound, so a load that had to be
    // rescued fails here.
    QVERIFY2(timer.elapsed() < kForeignBoundMs, qPrintable(QString::number(timer.elapsed())));

    const QStringList warnings = log.textsOf(QtWarningMsg).filter(moved);
    // One warning for two loads: the first moves the entry aside, and the second finds an ordinary
    // file.
    QCOMPARE(warnings.size(), 1);
    struct stat info{};
    // lstat() does not follow a link at the end of the path, so a link to a regular file would
    // fail the next check.
    QVERIFY(::lstat(encoded.constData(), &info) == 0);
    QVERIFY(S_ISREG(info.st_mode));
    QCOMPARE(h.readIds(QStringLiteral("msg"), QStringLiteral("id")), QList<int>{1});
    QCOMPARE(h.readReceived(kGuestGroup).size(), 1);
    QCOMPARE(sortedIds(manager.messages()), QList<int>{1});
    // Nothing was written through a link.
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    QCOMPARE(targetFile.readAll(), targetBytes);
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), elsewhereBefore);
}

void tst_FaultFiles::foreignMergeLock_data()
{
    QTest::addColumn<LockEntry>("entry");
    QTest::newRow("FIFO as the merge lock") << LockEntry::Fifo;
    QTest::newRow("link to /dev/zero as the merge lock") << LockEntry::DevZeroLink;
    QTest::newRow("link to another file as the merge lock") << LockEntry::FileLink;
    QTest::newRow("folder as the merge lock") << LockEntry::Folder;
}

// Whatever stands where the merge lock belongs, the close's read-id write takes the lock
// within the bound and the mark reaches the file: the entry is looked at without being
// opened, moved aside with one warning, and nothing is written through a link.
void tst_FaultFiles::foreignMergeLock()
{
    QFETCH(LockEntry, entry);
    LoadHarness h;
    QVERIFY(h.isReady());
    const QString lockPath = h.statePath() + QLatin1String(kMergeLockSuffix);
    QVERIFY(QDir().mkpath(QFileInfo(lockPath).absolutePath()));
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString target = elsewhere.filePath(QStringLiteral("notes.txt"));
    const QByteArray targetBytes = "the user's own\n";
    QVERIFY(writeBytes(target, targetBytes));
    const QByteArray encoded = QFile::encodeName(lockPath);
    switch (entry) {
    case LockEntry::Fifo:
        QVERIFY(::mkfifo(encoded.constData(), 0600) == 0);
        break;
    case LockEntry::DevZeroLink:
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), lockPath));
        break;
    case LockEntry::FileLink:
        QVERIFY(QFile::link(target, lockPath));
        break;
    case LockEntry::Folder:
        QVERIFY(QDir().mkpath(lockPath));
        break;
    }

    FifoWatchdog watchdog(lockPath);
    h.setList({LoadHarness::message(1, 10), LoadHarness::message(2, 20)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    markAllReadAndClose(manager);
    CMessageManagerTestAccess::waitForStateWrites(manager);
    QVERIFY2(timer.elapsed() < kForeignBoundMs, qPrintable(QString::number(timer.elapsed())));

    QCOMPARE(sorted(h.readIds(QStringLiteral("msg"), QStringLiteral("id"))), (QList<int>{1, 2}));
    QCOMPARE(log.textsOf(QtWarningMsg).filter(lockPath).size(), 1);
    // What stood there is kept aside, as it was.
    const QStringList aside = QDir(QFileInfo(lockPath).absolutePath())
                                  .entryList({QFileInfo(lockPath).fileName() + QStringLiteral(".moved-aside-*")},
                                             QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    QCOMPARE(aside.size(), 1);
    struct stat info{};
    QVERIFY(::lstat(encoded.constData(), &info) != 0 || S_ISREG(info.st_mode));
    QFile targetFile(target);
    QVERIFY(targetFile.open(QIODevice::ReadOnly));
    QCOMPARE(targetFile.readAll(), targetBytes);

    // The next close takes the lock of its own without a word.
    log.clear();
    markAllReadAndClose(manager);
    CMessageManagerTestAccess::waitForStateWrites(manager);
    QCOMPARE(log.textsOf(QtWarningMsg), QStringList());
}

// Another host holding the merge lock past its wait costs the close one warning and
// the wait; the mark is written all the same.
void tst_FaultFiles::mergeLockHeldElsewhere()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    const QString lockPath = h.statePath() + QLatin1String(kMergeLockSuffix);
    QVERIFY(QDir().mkpath(QFileInfo(lockPath).absolutePath()));
    h.setList({LoadHarness::message(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    const HeldLock held(lockPath);
    QVERIFY(held.isHeld());
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    markAllReadAndClose(manager);
    CMessageManagerTestAccess::waitForStateWrites(manager);
    QVERIFY2(timer.elapsed() >= kMergeLockWaitMs - 100, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(timer.elapsed() < kMergeLockWaitMs + kForeignBoundMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(h.readIds(QStringLiteral("msg"), QStringLiteral("id")), QList<int>{1});
    QCOMPARE(log.textsOf(QtWarningMsg).size(), 1);
}

// A writer that cannot finish holds the host's quit no longer than the bound: the manager
// goes with one warning, and the writer ends on its own once it can.
void tst_FaultFiles::writerStuckAtQuit_data()
{
    QTest::addColumn<bool>("quitFirst");
    QTest::newRow("destroyed") << false;
    QTest::newRow("quit, then destroyed") << true;
}

void tst_FaultFiles::writerStuckAtQuit()
{
    QFETCH(bool, quitFirst);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({LoadHarness::message(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    std::atomic<bool> ran{false};
    // Released by the test, or at the latest long after the bound, so that a writer that
    // is waited for without one fails the test instead of hanging it.
    CMessageManagerTestAccess::queueStateJob(manager, [&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            released.wait_for(lock, std::chrono::milliseconds(2 * kWriterJoinBoundMs), [&] { return release; });
        }
        ran = true;
    });
    LogCapture log;
    QElapsedTimer timer;
    timer.start();
    if (quitFirst)
        QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    h.destroyManager();
    const qint64 elapsed = timer.elapsed();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    released.notify_all();
    QVERIFY2(elapsed >= kWriterJoinBoundMs - 100, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < kWriterJoinBoundMs + 2000, qPrintable(QString::number(elapsed)));
    QCOMPARE(log.textsOf(QtWarningMsg).size(), 1);
    QVERIFY(mctest::waitUntil([&] { return ran.load(); }, kForeignBoundMs));
}

QTEST_MAIN(tst_FaultFiles)
#include "tst_faultfiles.moc"
