// A damaged or hostile version.ini, read by every reader of the local state file: the
// received lists, the read ids, the last list and "lastOpen"/"date", "plugin"/"last_checked",
// and the writers that read before they write (the read ids, the last list).
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QCoreApplication>
#include <QSettings>

#include "FuzzEnvironment.h"
#include "config/IniFileCheck.h"
#include "config/PathConfig.h"
#include "messages/CMessageLoadJob.h"
#include "messages/CStateStore.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"
#include "server/SyncHttpClient.h"
#include "update/CUpdateVersion.h"

namespace {
const char kLanguage[] = "English";
const char kMemberKey[] = "42";
const char kMemberIdProperty[] = "member_id";

// The list readers take an open settings object; their callers open one only for a file
// that passes the check, as here.
void readEveryList(const QString &path)
{
    if (!IniFileCheck::IsSafeToRead(path))
        return;
    QSettings settings(path, QSettings::IniFormat);
    QList<STReceivedMsgInfo> received;
    StateFile::LoadReceivedMsgInfo(received, settings, StateFile::kGroupGuestReceived, QLatin1String(kLanguage));
    StateFile::LoadReceivedMsgInfo(received, settings, StateFile::MemberReceivedGroup(QLatin1String(kMemberKey)),
                                   QLatin1String(kLanguage));
    for (const QString &group : {StateFile::kGroupMsg, StateFile::kGroupLastOpen}) {
        settings.beginGroup(group);
        for (const QString &key : {StateFile::kKeyId, QStringLiteral("id_"),
                                   StateFile::MemberIdKey(QLatin1String(kMemberKey))})
            StateFile::ReadIntList(settings, key);
        settings.endGroup();
    }
}

void readThroughManager(CMessageManager &manager)
{
    manager.GetReceivedMsgId();
    manager.CheckDateIsNew();
    manager.GetCurrentNewPluginDir();
    manager.UpdateLocalReadedMessageId();
}

void readThroughLoad(const QString &path, const QString &memberKey)
{
    LoadSnapshot snapshot;
    snapshot.language = QLatin1String(kLanguage);
    snapshot.memberKey = memberKey;
    snapshot.stateFilePath = path;
    snapshot.stateStore = FuzzEnvironment::StateStore();
    // Without a fetch-by-id address the request fails at once, as an unknown protocol.
    SyncHttpClient http;
    CMessageLoadJob job(snapshot, &http);
    job.CheckMsgIsNew(1);
    job.ParseMessageItem(QJsonObject());
    const LoadResult result = job.TakeResult();
    Q_UNUSED(result);
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QCoreApplication *app = FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    StateFile::RegisterIntListType();
    // Points the plug-in's work path at the fuzz folder.
    FuzzEnvironment::WorkDir();
    app->setProperty(kMemberIdProperty, QString::fromLatin1(kMemberKey));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = PathConfig::GetVersionConfigPath();
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));

    FuzzEnvironment::WriteFile(path, input);
    readEveryList(path);
    CUpdateVersion::Recorded(*FuzzEnvironment::StateStore(), path);

    {
        // Gone before the file is written again: its queued writes are on disk by then.
        CMessageManager manager;
        manager.UpdateLanguage(QLatin1String(kLanguage));
        readThroughManager(manager);
        manager.UpdateRegisterState(1);
        manager.GetMemberInfo();
        readThroughManager(manager);
    }

    for (const QString &memberKey : {QString(), QString::fromLatin1(kMemberKey)}) {
        FuzzEnvironment::WriteFile(path, input);
        readThroughLoad(path, memberKey);
    }
    return 0;
}
