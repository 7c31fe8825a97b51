// The message list reply, as the list worker hands it on: the envelope check, then the
// parse with a real state file. The fetch by id runs too, without an address, so it
// builds its request but never reaches the network.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QSettings>

#include "FuzzEnvironment.h"
#include "config/PathConfig.h"
#include "messages/CMessageLoadJob.h"
#include "messages/CStateStore.h"
#include "messages/StateFile.h"
#include "server/ServerRequest.h"
#include "server/SyncHttpClient.h"

namespace {
const char kLanguage[] = "English";
const char kMemberKey[] = "42";
constexpr uint kDaySecs = 24 * 60 * 60;

QList<STReceivedMsgInfo> receivedEarlier(uint now)
{
    return {{1, 10, now - kDaySecs}, {2, 20, now - 40 * kDaySecs}, {3, 30, now}};
}

// The state a few earlier loads leave: read ids, the last list, received entries.
QByteArray makeStateFile()
{
    const QString path = PathConfig::GetVersionConfigPath();
    QFile::remove(path);
    {
        const uint now = uint(QDateTime::currentSecsSinceEpoch());
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(StateFile::kGroupMsg);
        settings.setValue(StateFile::kKeyId, StateFile::IntListValue({1, 4}));
        settings.setValue(StateFile::MemberIdKey(QLatin1String(kMemberKey)), StateFile::IntListValue({2}));
        settings.endGroup();
        settings.beginGroup(StateFile::kGroupLastOpen);
        settings.setValue(StateFile::kKeyId, StateFile::IntListValue({1, 2, 3}));
        settings.endGroup();
        settings.beginGroup(StateFile::kGroupGuestReceived);
        settings.setValue(QLatin1String(kLanguage), StateFile::FormatReceivedList(receivedEarlier(now)));
        settings.endGroup();
    }
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void parse(const QJsonObject &root, const QString &memberKey, const QByteArray &state)
{
    FuzzEnvironment::WriteFile(PathConfig::GetVersionConfigPath(), state);
    LoadSnapshot snapshot;
    snapshot.language = QLatin1String(kLanguage);
    snapshot.memberKey = memberKey;
    snapshot.stateFilePath = PathConfig::GetVersionConfigPath();
    snapshot.stateStore = FuzzEnvironment::StateStore();
    const uint now = uint(QDateTime::currentSecsSinceEpoch());
    (memberKey.isEmpty() ? snapshot.guestReceived : snapshot.memberReceived) = receivedEarlier(now);
    // Without a fetch-by-id address the request fails at once, as an unknown protocol.
    SyncHttpClient http;
    CMessageLoadJob job(snapshot, &http);
    job.ParseMessageItem(root);
    const LoadResult result = job.TakeResult();
    Q_UNUSED(result);
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    StateFile::RegisterIntListType();
    // Points the plug-in's work path at the fuzz folder.
    FuzzEnvironment::WorkDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QByteArray state = makeStateFile();
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(QNetworkReply::NoError, body);
    if (!envelope.ok())
        return 0;
    parse(envelope.root, QString(), state);
    parse(envelope.root, QLatin1String(kMemberKey), state);
    return 0;
}
