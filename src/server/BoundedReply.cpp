#include "server/BoundedReply.h"

#include <array>
#include <mutex>
#include <optional>
#include <utility>

#include <QIODevice>
#include <QNetworkReply>
#include <QThread>

#include "server/BoundedReply_p.h"

namespace {
constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr int kSecondMs = 1000;
constexpr int kMinuteMs = 60 * kSecondMs;

// The limits of every reply the plug-in reads. The idle bounds end a server that has gone
// quiet; the overall bounds are generous, so that a slow link that is still delivering
// gets its reply.
constexpr BoundedReply::Limits kListLimits{32 * kMiB, 30 * kSecondMs, 10 * kMinuteMs};
constexpr BoundedReply::Limits kFetchByIdLimits{32 * kMiB, 30 * kSecondMs, 10 * kMinuteMs};
// The binding answer is a few bytes, and the load waits for it: 5 s in all.
constexpr BoundedReply::Limits kBindCheckLimits{64 * kKiB, 5 * kSecondMs, 5 * kSecondMs};
constexpr BoundedReply::Limits kUpdateCheckLimits{64 * kKiB, 30 * kSecondMs, 2 * kMinuteMs};
constexpr BoundedReply::Limits kPictureLimits{10 * kMiB, 30 * kSecondMs, 5 * kMinuteMs};
constexpr BoundedReply::Limits kPackageLimits{256 * kMiB, kMinuteMs, 60 * kMinuteMs};

// Flow control: with this much unread, Qt stops reading the socket instead of queueing
// more for the reply's thread, which may be busy. Qt 5.15 does so for a GET only; for a
// POST its network thread reads on until the abort reaches it, so the plug-in's POSTs go
// over a socket of their own (SocketHttpRequest) instead.
constexpr qint64 kReadBufferBytes = 256 * kKiB;

constexpr int kKindCount = int(BoundedReply::Kind::Package) + 1;

// Test overrides; replies start on several threads, so the table is read under a lock.
std::mutex g_overrideMutex;
std::array<std::optional<BoundedReply::Limits>, kKindCount> g_overrides;

BoundedReply::Limits DefaultLimits(BoundedReply::Kind kind)
{
    switch (kind) {
    case BoundedReply::Kind::List:
        return kListLimits;
    case BoundedReply::Kind::FetchById:
        return kFetchByIdLimits;
    case BoundedReply::Kind::BindCheck:
        return kBindCheckLimits;
    case BoundedReply::Kind::UpdateCheck:
        return kUpdateCheckLimits;
    case BoundedReply::Kind::Picture:
        return kPictureLimits;
    case BoundedReply::Kind::Package:
        return kPackageLimits;
    }
    return kBindCheckLimits;
}

qint64 AnnouncedLength(const QNetworkReply *reply)
{
    bool ok = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok ? length : -1;
}
}

BoundedReply::Limits BoundedReply::LimitsOf(Kind kind)
{
    const std::lock_guard<std::mutex> lock(g_overrideMutex);
    return g_overrides.at(size_t(kind)).value_or(DefaultLimits(kind));
}

void BoundedReplyLimits::Override(BoundedReply::Kind kind, const BoundedReply::Limits &limits)
{
    const std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_overrides.at(size_t(kind)) = limits;
}

void BoundedReplyLimits::Reset()
{
    const std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_overrides.fill(std::nullopt);
}

BoundedReply::BoundedReply(QNetworkReply *reply, Kind kind, QIODevice *sink)
    : QObject(reply)
    , m_pReply(reply)
    , m_pSink(sink)
    , m_limits(LimitsOf(kind))
{
    Q_ASSERT(reply->thread() == QThread::currentThread());
    m_pReply->setReadBufferSize(kReadBufferBytes);
    m_idle.setSingleShot(true);
    m_overall.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { Stop(End::Idle); });
    connect(&m_overall, &QTimer::timeout, this, [this] { Stop(End::Overall); });
    // readyRead, not downloadProgress: progress signals are throttled, and a fast
    // transfer may be far past the cap before the first one.
    connect(m_pReply, &QNetworkReply::metaDataChanged, this, &BoundedReply::OnMetaData);
    connect(m_pReply, &QNetworkReply::readyRead, this, &BoundedReply::OnReadyRead);
    connect(m_pReply, &QNetworkReply::finished, this, &BoundedReply::OnFinished);
    if (m_pReply->isFinished()) {
        Conclude();
        // Whoever connects next still hears of the end.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(m_end); }, Qt::QueuedConnection);
        return;
    }
    m_idle.start(m_limits.idleMs);
    m_overall.start(m_limits.overallMs);
}

QByteArray BoundedReply::takeBody()
{
    return std::exchange(m_baBody, QByteArray());
}

void BoundedReply::OnMetaData()
{
    const qint64 announced = AnnouncedLength(m_pReply);
    if (announced > m_limits.maxBytes)
        Stop(End::TooLarge);
    else if (announced > 0 && !m_pSink && m_baBody.isEmpty())
        m_baBody.reserve(int(announced));
}

void BoundedReply::OnReadyRead()
{
    if (m_end != End::Running)
        return;
    m_idle.start(m_limits.idleMs);
    const End refusal = Drain();
    if (refusal != End::Running)
        Stop(refusal);
}

// Running while the bytes fit; a refusal keeps none of them.
BoundedReply::End BoundedReply::Drain()
{
    const QByteArray bytes = m_pReply->readAll();
    if (bytes.isEmpty())
        return End::Running;
    m_nReceived += bytes.size();
    if (m_nReceived > m_limits.maxBytes)
        return End::TooLarge;
    if (!m_pSink) {
        m_baBody += bytes;
        return End::Running;
    }
    return m_pSink->write(bytes) == bytes.size() ? End::Running : End::SinkFailed;
}

// Decides before aborting: the abort finishes the reply at once, and OnFinished keeps
// the reason set here.
void BoundedReply::Stop(End why)
{
    if (m_end != End::Running)
        return;
    m_end = why;
    m_idle.stop();
    m_overall.stop();
    if (!m_pReply->isFinished())
        m_pReply->abort();
}

void BoundedReply::OnFinished()
{
    Conclude();
    Q_EMIT finished(m_end);
}

void BoundedReply::Conclude()
{
    m_idle.stop();
    m_overall.stop();
    if (m_end == End::Running)
        m_end = EndOfFinished();
    // Only a whole reply is handed on.
    if (m_end != End::Completed)
        m_baBody.clear();
}

BoundedReply::End BoundedReply::EndOfFinished()
{
    if (m_pReply->error() == QNetworkReply::OperationCanceledError)
        return End::Cancelled;
    if (m_pReply->error() != QNetworkReply::NoError)
        return End::NetworkError;
    // The last bytes may come with the end, without a readyRead of their own.
    const End refusal = Drain();
    return refusal == End::Running ? End::Completed : refusal;
}
