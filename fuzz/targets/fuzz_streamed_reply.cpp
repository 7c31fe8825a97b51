// A reply as it arrives: the input is a chunk sequence that a loopback server sends piece
// by piece, some pieces after a pause, in chunked encoding or under a Content-Length that
// may lie. The client side is the plug-in's own for the kind the input names: the
// synchronous client of the list and the fetch by id, the binding check's bound with its
// reader, the updater's check, the window's picture check and the package install. Every
// kind runs under small bounds, so that the cap, the idle bound and the overall bound are
// all within the fuzzer's reach.
//
// Input: byte 0 the kind (modulo 6), byte 1 the flags (bit 0: a Content-Length instead of
// chunks; bit 1: announce more than is sent; bit 2: HTTP status 500), then pieces, each a
// two-byte big-endian header and its data: the low 15 bits give the length, the top bit a
// pause before the piece. What remains after the last whole header is one last piece.
#include <cstddef>
#include <cstdint>

#include <QByteArray>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>

#include "FuzzEnvironment.h"
#include "LoopbackServer.h"
#include "config/PathConfig.h"
#include "server/BoundedReply_p.h"
#include "server/ServerRequest.h"
#include "server/SyncHttpClient.h"
#include "ui/CPictureCheck.h"
#include "update/CPackageFolder.h"
#include "update/CPluginInstaller.h"
#include "update/CPluginUpdater.h"

namespace {
using Kind = BoundedReply::Kind;
using Piece = mctest::ScriptedReply::Piece;

constexpr int kKindCount = int(Kind::Package) + 1;
constexpr uint8_t kFlagLength = 0x01;
constexpr uint8_t kFlagAnnounceMore = 0x02;
constexpr uint8_t kFlagServerError = 0x04;
constexpr quint16 kPauseBit = 0x8000;
constexpr int kPauseMs = 30;
// A few pauses reach the idle bound; more would only slow the run down.
constexpr int kMaxPauses = 3;
constexpr int kAnnouncedExtra = 100;
// Within -max_len, so that inputs can pass the cap.
constexpr BoundedReply::Limits kLimits{4096, 20, 400};
constexpr int kWaitMs = 5000;
const char kPath[] = "/reply";
const char kTarget[] = "/reply?information_sources=7";
const char kVersion[] = "3.9.0";

mctest::LoopbackServer &server()
{
    static mctest::LoopbackServer instance;
    return instance;
}

QUrl address()
{
    return QUrl(server().baseUrl() + QLatin1String(kTarget));
}

QNetworkRequest request()
{
    QNetworkRequest request(address());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    return request;
}

mctest::ScriptedReply streamOf(const uint8_t *data, size_t size)
{
    mctest::ScriptedReply stream;
    // Not a type the server library compresses, so every piece goes out as it is written.
    stream.contentType = "application/octet-stream";
    const uint8_t flags = size > 1 ? data[1] : 0;
    stream.chunked = !(flags & kFlagLength);
    stream.status = (flags & kFlagServerError) ? 500 : 200;
    size_t at = 2;
    int pauses = 0;
    qint64 total = 0;
    while (at + 2 <= size) {
        const quint16 header = quint16((data[at] << 8) | data[at + 1]);
        at += 2;
        const size_t length = std::min<size_t>(header & ~kPauseBit, size - at);
        const bool pause = (header & kPauseBit) && pauses < kMaxPauses;
        pauses += pause ? 1 : 0;
        stream.pieces.append({QByteArray(reinterpret_cast<const char *>(data + at), int(length)), pause ? kPauseMs : 0});
        at += length;
        total += qint64(length);
    }
    if (at < size) {
        stream.pieces.append({QByteArray(reinterpret_cast<const char *>(data + at), int(size - at)), 0});
        total += qint64(size - at);
    }
    // With no piece at all the server would send the body instead: an empty one keeps the form.
    if (stream.pieces.isEmpty())
        stream.pieces.append(Piece());
    stream.announcedLength = total + ((flags & kFlagAnnounceMore) ? kAnnouncedExtra : 0);
    return stream;
}

// The list and the fetch by id, as the worker thread reads them.
void readSynchronously(Kind kind)
{
    SyncHttpClient http;
    const SyncHttpClient::Reply reply = kind == Kind::List ? http.get(request(), kind) : http.post(request(), "{}", kind);
    const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(reply.error, reply.body);
    if (reply.end != BoundedReply::End::Completed && envelope.ok())
        qFatal("fuzz_streamed_reply: a reply that broke a bound was accepted");
}

// The binding check and a picture, as the host's thread reads them.
void readOnThisThread(Kind kind)
{
    static QNetworkAccessManager network;
    QNetworkReply *reply = kind == Kind::BindCheck ? network.post(request(), QByteArray("{}")) : network.get(request());
    const auto release = qScopeGuard([reply] { delete reply; });
    BoundedReply *bounded = new BoundedReply(reply, kind);
    if (!FuzzEnvironment::SpinUntil([bounded] { return bounded->end() != BoundedReply::End::Running; }, kWaitMs))
        qFatal("fuzz_streamed_reply: a bounded reply outlived its bounds");
    const QByteArray body = bounded->takeBody();
    if (body.size() > kLimits.maxBytes)
        qFatal("fuzz_streamed_reply: a reply kept more than its cap");
    if (kind == Kind::Picture) {
        volatile bool shown = CPictureCheck::IsWithinLimits(body);
        Q_UNUSED(shown);
        return;
    }
    const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(reply->error(), body);
    volatile int member = envelope.ok() ? ServerRequest::BoundMemberOf(envelope.root) : ServerRequest::kNoBoundMember;
    Q_UNUSED(member);
}

void checkForUpdate()
{
    static QNetworkAccessManager network;
    CPluginUpdater updater(FuzzEnvironment::StateStore(), nullptr);
    bool checked = false;
    QObject::connect(&updater, &CPluginUpdater::signalCheckFinished, &updater, [&checked] { checked = true; });
    updater.StartCheck(&network, address().toString());
    if (!FuzzEnvironment::SpinUntil([&checked] { return checked; }, kWaitMs))
        qFatal("fuzz_streamed_reply: the update check outlived its bounds");
}

void installPackage()
{
    QDir(PathConfig::GetDownloadPath()).removeRecursively();
    CPluginInstaller::Options options;
    options.trustedKey = QLatin1String(FuzzEnvironment::kPackageTestKey);
    const CPluginInstaller installer({address().toString(), QLatin1String(kVersion), CPackageFolder::Path(),
                                      PathConfig::GetDownloadPath(), PathConfig::GetVersionConfigPath(),
                                      FuzzEnvironment::StateStore()},
                                     options);
    const CPluginInstaller::Outcome outcome = installer.Run();
    if (outcome != CPluginInstaller::Outcome::Installed
        && QFileInfo::exists(CPackageFolder::PackagePath(CPackageFolder::Path(), QLatin1String(kVersion))))
        qFatal("fuzz_streamed_reply: a refused package stayed on disk");
}
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::EnsureApplication(FuzzEnvironment::AppKind::Core);
    // Points the plug-in's work path at the fuzz folder.
    FuzzEnvironment::WorkDir();
    // Millions of requests: none is kept.
    server().setRecording(false);
    if (!server().start())
        qFatal("fuzz_streamed_reply: the loopback server did not start");
    for (int kind = 0; kind < kKindCount; ++kind)
        BoundedReplyLimits::Override(Kind(kind), kLimits);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    server().setReply(kPath, streamOf(data, size));
    const Kind kind = Kind(data[0] % kKindCount);
    switch (kind) {
    case Kind::List:
    case Kind::FetchById:
        readSynchronously(kind);
        break;
    case Kind::BindCheck:
    case Kind::Picture:
        readOnThisThread(kind);
        break;
    case Kind::UpdateCheck:
        checkForUpdate();
        break;
    case Kind::Package:
        installPackage();
        break;
    }
    return 0;
}
