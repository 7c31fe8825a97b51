#include <cstdio>

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QFile>
#include <QTest>

#include "FileSizeLimit.h"
#include "FrozenFolder.h"
#include "LoadHarness.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"

using mctest::FakeHost;
using mctest::FileSizeLimit;
using mctest::FrozenFolder;
using mctest::LoadHarness;
using mctest::ScriptedReply;
using mctest::sortedIds;

namespace {

enum class Refusal { FrozenFolder, FullDisk };
enum class Replacement { Valid, Unsafe };

const QString kGuestGroup = QStringLiteral("receivedMsg_noMember");
const QString kLastChecked = QStringLiteral("3.8.9");
// Far below what a state file with two receipts needs.
constexpr rlim_t kTinyFileLimit = 64;
constexpr int kListDelayMs = 1500;
constexpr int kRequestSeenTimeoutMs = 5000;
const QByteArray kUnsafeState = "[plugin]\nlast_checked=@DateTime(junk)\n";

/// Writes the replacement beside the state file and renames it over, as an editor or a sync tool does.
bool replaceByRename(const QString &path, const QByteArray &bytes)
{
    const QString fresh = path + QStringLiteral(".new");
    QFile file(fresh);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    return std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) == 0;
}

QByteArray validReplacement(const QString &folder, const QString &earlier)
{
    const QString path = folder + QStringLiteral("/replacement.ini");
    {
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

} // namespace

Q_DECLARE_METATYPE(Refusal)
Q_DECLARE_METATYPE(Replacement)

class tst_FaultFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusedWrite_data();
    void refusedWrite();
    void replacedDuringLoad_data();
    void replacedDuringLoad();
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
    QVERIFY(stateBefore.size() > int(kTinyFileLimit));

    h.setList({LoadHarness::message(1, 10), LoadHarness::message(2, 20)});
    h.setById({LoadHarness::message(1, 10)});
    {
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
        QCOMPARE(manager.loadState(), 1);
        QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
        QCOMPARE(h.stateBytes(), stateBefore);
    }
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
    const QString earlier = QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1));
    h.writeReceived(kGuestGroup, QLatin1String(LoadHarness::kLanguage), {earlier});
    h.writeState(QStringLiteral("other"), QStringLiteral("kept"), QStringLiteral("old"));
    ScriptedReply delayed{200, {}, LoadHarness::envelope({LoadHarness::message(2, 20)})};
    delayed.delayMs = kListDelayMs;
    h.server().setReply(FakeHost::kMsgPath, delayed);
    h.setById({LoadHarness::message(1, 10)});

    CMessageManager &manager = h.startManager();
    const int before = h.statusCount();
    manager.LoadMessage();
    QVERIFY(mctest::waitUntil([&] { return h.server().requestCount(FakeHost::kMsgPath) == 1; }, kRequestSeenTimeoutMs));
    const QByteArray replacementBytes = replacement == Replacement::Valid
        ? validReplacement(QFileInfo(h.statePath()).absolutePath(), earlier)
        : kUnsafeState;
    QVERIFY(!replacementBytes.isEmpty());
    QVERIFY(replaceByRename(h.statePath(), replacementBytes));
    QCOMPARE(manager.loadState(), 0);
    QVERIFY(h.waitForStatus(before));

    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(sortedIds(manager.messages()), (QList<int>{1, 2}));
    if (replacement == Replacement::Unsafe) {
        // The unreadable replacement is kept aside, bytes intact; the load's state starts afresh.
        QCOMPARE(h.damagedCopies(), QList<QByteArray>{replacementBytes});
        QCOMPARE(h.readReceived(kGuestGroup), StateFile::FormatReceivedList(manager.guestReceived()));
        return;
    }
    QCOMPARE(h.readState(QStringLiteral("plugin"), QStringLiteral("last_checked")).toString(), kLastChecked);
    QCOMPARE(h.readState(QStringLiteral("other"), QStringLiteral("kept")).toString(), QStringLiteral("yes"));
    QCOMPARE(h.readReceived(kGuestGroup), StateFile::FormatReceivedList(manager.guestReceived()));
    QCOMPARE(h.readReceived(kGuestGroup).size(), 2);
    const QList<int> readIds = h.readIds(QStringLiteral("msg"), QStringLiteral("id"));
    for (const STMessageInfo &message : manager.messages())
        QCOMPARE(message.is_read, readIds.contains(message.id));
}

QTEST_MAIN(tst_FaultFiles)
#include "tst_faultfiles.moc"
