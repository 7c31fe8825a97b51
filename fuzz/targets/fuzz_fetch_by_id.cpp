// The fetch-by-id reply: a real synchronous request to a loopback server that answers
// with the fuzzed body, judged and parsed by the load job as in a real load. The list
// reply is fixed; what varies is the server's answer about the messages received earlier.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>

#include "FuzzEnvironment.h"
#include "ListReply.h"
#include "LoopbackServer.h"
#include "config/PathConfig.h"
#include "messages/CMessageLoadJob.h"
#include "messages/CStateStore.h"
#include "messages/StateFile.h"
#include "server/SyncHttpClient.h"

namespace {
const char kLanguage[] = "English";
const char kByIdPath[] = "/by_id";
const char kByIdTarget[] = "/by_id?information_sources=7";
constexpr uint kDaySecs = 24 * 60 * 60;

mctest::LoopbackServer &server()
{
    static mctest::LoopbackServer instance;
    return instance;
}

// One fresh message, so that a fetched message with the same id is skipped.
QJsonObject listReply()
{
    mctest::ListReply::Message fresh;
    fresh.id = 5;
    fresh.push = 50;
    fresh.title = QStringLiteral("fresh");
    fresh.effective = 1700000000;
    fresh.pop = true;
    return mctest::ListReply().add(fresh).object();
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    StateFile::RegisterIntListType();
    // Points the plug-in's work path at the fuzz folder.
    FuzzEnvironment::WorkDir();
    // Millions of requests: none is kept.
    server().setRecording(false);
    if (!server().start())
        qFatal("fuzz_fetch_by_id: the loopback server did not start");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QJsonObject list = listReply();
    const QByteArray answer(reinterpret_cast<const char *>(data), int(size));
    server().setReply(kByIdPath, mctest::ScriptedReply{200, {}, answer});
    QFile::remove(PathConfig::GetVersionConfigPath());

    const uint now = uint(QDateTime::currentSecsSinceEpoch());
    LoadSnapshot snapshot;
    snapshot.msgByIdUrl = server().baseUrl() + QLatin1String(kByIdTarget);
    snapshot.language = QLatin1String(kLanguage);
    snapshot.memberKey = QStringLiteral("42");
    snapshot.stateFilePath = PathConfig::GetVersionConfigPath();
    snapshot.stateStore = FuzzEnvironment::StateStore();
    snapshot.memberReceived = {{1, 10, now - kDaySecs}, {2, 20, now - 40 * kDaySecs}};
    snapshot.guestReceived = {{3, 30, now}, {5, 49, now - 2 * kDaySecs}};

    SyncHttpClient http;
    CMessageLoadJob job(snapshot, &http);
    job.ParseMessageItem(list);
    const LoadResult result = job.TakeResult();
    Q_UNUSED(result);
    return 0;
}
