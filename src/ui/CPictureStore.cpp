/*
 * Answers requests for icons and detail pictures from what is kept, by joining a decode or
 * download under way for the address, or by starting a download. When a download ends, its bytes
 * are checked once and offered to an icon path and a detail path, which keep separate decodes and
 * caches. Each path builds an animation from the bytes or hands them to the decoder, whose result
 * returns through OnDecoded. Waiters move along with the bytes, and OnDownloadEnded and OnDecoded
 * take the entry out of its table before any handler runs.
 */
#include "ui/CPictureStore.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QBuffer>
#include <QImage>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "ui/CPictureCheck.h"
#include "ui/CPictureFit.h"

namespace {
constexpr char kGifFormat[] = "gif";
// QCache counts cost in int, so bytes are counted in units of 1024: the 48 MiB detail budget
// becomes 49152 units.
constexpr qint64 kCostUnitBytes = 1024;
constexpr int kBytesPerPixel = 4;
// A GIF decoder keeps the whole canvas and the frame it is building.
constexpr int kFramesPerDecoder = 2;

// The query is not part of the file name, so "pics/A.GIF?v=2" gives "gif"; a name without a dot
// gives an empty string.
QString UrlSuffix(const QString &address)
{
    const QString fileName = QUrl(address, QUrl::TolerantMode).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

qint64 PixelBytes(const QSize &size)
{
    return qint64(size.width()) * size.height() * kBytesPerPixel;
}

/// An animation that plays from its own copy of the bytes (never more than the download cap).
QMovie *NewMovie(const QByteArray &data, QObject *parent)
{
    auto *movie = new QMovie(parent);
    // QMovie does not own its device, so the buffer is made its child and goes with it.
    auto *buffer = new QBuffer(movie);
    buffer->setData(data);
    movie->setFormat(QByteArray(kGifFormat));
    movie->setDevice(buffer);
    return movie;
}

/// An icon's animation decodes each frame at the icon's device size: every row showing it
/// draws the same frame unscaled.
QMovie *NewIconMovie(const QByteArray &data, const QSize &canvas, const CPictureStore::Target &target, QObject *parent)
{
    QMovie *movie = NewMovie(data, parent);
    const QSize device = CPictureFit::DeviceSize(canvas, target.box, target.ratio, CPictureFit::Scaling::UpOrDown);
    if (!device.isEmpty())
        movie->setScaledSize(device);
    return movie;
}
} // namespace

CPictureStore::CPictureStore(QNetworkAccessManager *network, QObject *parent)
    : QObject(parent)
    , m_pNetwork(network)
    , m_details(int(kDetailBudgetBytes / kCostUnitBytes))
{
}

CPictureStore::~CPictureStore()
{
    AbortDownloads();
}

void CPictureStore::FetchIcon(const QString &address, const Target &target, QObject *context, Handler handler)
{
    const auto known = m_icons.constFind(address);
    if (known != m_icons.constEnd()) {
        if (!known->isNull())
            handler(*known);
        return;
    }
    Wait(address, Waiter{Use::Icon, [target] { return target; }, context, std::move(handler)});
}

void CPictureStore::FetchPicture(const QString &address, TargetOf targetOf, QObject *context, Handler handler)
{
    if (const Detail *detail = m_details.object(address)) {
        handler(ShowDetail(*detail));
        return;
    }
    Wait(address, Waiter{Use::Detail, std::move(targetOf), context, std::move(handler)});
}

void CPictureStore::Wait(const QString &address, Waiter waiter)
{
    // Decodes are looked up before downloads, because a download has left its table by the time
    // its decode runs; without this, a request in between would download again.
    QHash<QString, Decode> &decodes = DecodesFor(waiter.use);
    const auto decoding = decodes.find(address);
    if (decoding != decodes.end()) {
        decoding->waiters.append(std::move(waiter));
        return;
    }
    // A start that fails is handled by use: an icon is recorded as failed and its handler stays
    // uncalled, while a detail gets a null picture at once and leaves no record, so the next
    // request tries again.
    if (!m_downloads.contains(address) && !StartDownload(address)) {
        if (waiter.use == Use::Icon)
            m_icons.insert(address, Picture());
        else
            Deliver(waiter, Picture());
        return;
    }
    m_downloads[address].waiters.append(std::move(waiter));
}

bool CPictureStore::StartDownload(const QString &address)
{
    const QUrl url(address, QUrl::TolerantMode);
    if (!m_pNetwork || !CPictureCheck::IsWebUrl(url))
        return false;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);
    auto *bounded = new BoundedReply(m_pNetwork->get(request), BoundedReply::Kind::Picture);
    m_downloads.insert(address, Download{bounded, {}});
    connect(bounded, &BoundedReply::finished, this, [this, address] { OnDownloadEnded(address); });
    return true;
}

void CPictureStore::AbortDownloads()
{
    m_decoder.AbortAll();
    m_iconDecodes.clear();
    m_detailDecodes.clear();
    // The table is emptied before the loop, and each reply is disconnected before abort(), which
    // emits finished: OnDownloadEnded would find no entry for the address and follow a null
    // bounded pointer.
    const QHash<QString, Download> downloads = std::exchange(m_downloads, {});
    for (const Download &download : downloads) {
        disconnect(download.bounded, nullptr, this, nullptr);
        QNetworkReply *reply = download.bounded->reply();
        reply->abort();
        reply->deleteLater();
    }
}

void CPictureStore::OnDownloadEnded(const QString &address)
{
    // Taken out first, so a handler that asks for the same address again does not join the list of
    // a download already over.
    const Download download = m_downloads.take(address);
    QByteArray data = download.bounded->isCompleted() ? download.bounded->takeBody() : QByteArray();
    download.bounded->reply()->deleteLater();
    const CPictureCheck::Result check = CPictureCheck::Check(data);
    if (!check.isAccepted()) {
        // Once per download, however many rows and panes wait for it; the address stays out of the log.
        if (!data.isEmpty())
            qWarning("message center: a picture was refused: %s", CPictureCheck::Reason(check.verdict));
        data.clear();
    }
    ServeIcon(address, data, check.header, download.waiters);
    ServeDetail(address, data, check.header, download.waiters);
}

void CPictureStore::ServeIcon(const QString &address, const QByteArray &data, const CPictureHeader::Info &header,
                              const QVector<Waiter> &waiters)
{
    // Decoded once, for the first waiter, then shared by all of them.
    const auto first = FirstOf(waiters, Use::Icon);
    if (first == waiters.cend())
        return;
    if (data.isEmpty()) {
        m_icons.insert(address, Picture());
        return;
    }
    // Rows go by the address: an icon named .gif animates, one movie for every row showing it.
    // One whose frames would hold the GUI thread too long shows its first frame instead.
    if (UrlSuffix(address) == QLatin1String(kGifFormat) && CPictureCheck::AnimatesWithinBudget(header)) {
        // Counted at the canvas size, not the scaled one: a 100 x 100 GIF costs 100 * 100 * 4 * 2
        // = 80000 bytes. Nothing is given back, since animated icons stay in m_icons as long as
        // the store lives; one that does not fit falls through to the still decode.
        const qint64 cost = PixelBytes(header.first) * kFramesPerDecoder;
        if (m_nAnimationBytes + cost <= kAnimationBudgetBytes) {
            m_nAnimationBytes += cost;
            Picture icon;
            icon.movie = NewIconMovie(data, header.first, first->targetOf(), this);
            m_icons.insert(address, icon);
            DeliverAll(waiters, Use::Icon, icon);
            return;
        }
    }
    StartDecode(address, data, Use::Icon, first->targetOf(), waiters);
}

void CPictureStore::ServeDetail(const QString &address, const QByteArray &data, const CPictureHeader::Info &header,
                                const QVector<Waiter> &waiters)
{
    const auto first = FirstOf(waiters, Use::Detail);
    if (first == waiters.cend())
        return;
    if (data.isEmpty()) {
        DeliverAll(waiters, Use::Detail, Picture());
        return;
    }
    // The detail goes by the content: only GIF data animates, and only within the frame work.
    if (CPictureCheck::AnimatesWithinBudget(header)) {
        auto detail = std::make_unique<Detail>();
        detail->gif = data;
        DeliverAll(waiters, Use::Detail, KeepDetail(address, std::move(detail)));
        return;
    }
    // Asked now, so that a window laid out meanwhile is measured as shown.
    StartDecode(address, data, Use::Detail, first->targetOf(), waiters);
}

void CPictureStore::StartDecode(const QString &address, const QByteArray &data, Use use, const Target &target,
                                const QVector<Waiter> &waiters)
{
    // The entry and its waiters are in place before the decoder is called, so OnDecoded finds them
    // whenever the result comes, and Wait can add later requests.
    Decode &decode = DecodesFor(use)[address];
    for (const Waiter &waiter : waiters) {
        if (waiter.use == use)
            decode.waiters.append(waiter);
    }
    m_decoder.Decode(data, target.box, target.ratio, CPictureFit::Scaling::DownOnly,
                     [this, address, use, target](const QImage &image) { OnDecoded(address, use, target, image); });
}

void CPictureStore::OnDecoded(const QString &address, Use use, const Target &target, const QImage &image)
{
    const Decode decode = DecodesFor(use).take(address);
    const QPixmap pixmap = QPixmap::fromImage(image);
    if (use == Use::Icon) {
        Picture icon;
        icon.still = CPictureFit::CentredInBox(pixmap, target.box, target.ratio);
        m_icons.insert(address, icon);
        if (!icon.isNull())
            DeliverAll(decode.waiters, Use::Icon, icon);
        return;
    }
    // Stays null when the decode failed: nothing is cached, yet the waiters are still told.
    Picture picture;
    if (!pixmap.isNull()) {
        auto detail = std::make_unique<Detail>();
        detail->still = pixmap;
        picture = KeepDetail(address, std::move(detail));
    }
    DeliverAll(decode.waiters, Use::Detail, picture);
}

QVector<CPictureStore::Waiter>::const_iterator CPictureStore::FirstOf(const QVector<Waiter> &waiters, Use use)
{
    // The iterator points into the caller's vector, so it holds only while that vector is alive
    // and unchanged; cend() means no waiter of this use.
    return std::find_if(waiters.cbegin(), waiters.cend(), [use](const Waiter &waiter) { return waiter.use == use; });
}

QHash<QString, CPictureStore::Decode> &CPictureStore::DecodesFor(Use use)
{
    return use == Use::Icon ? m_iconDecodes : m_detailDecodes;
}

void CPictureStore::DeliverAll(const QVector<Waiter> &waiters, Use use, const Picture &picture)
{
    for (const Waiter &waiter : waiters) {
        if (waiter.use == use)
            Deliver(waiter, picture);
    }
}

CPictureStore::Picture CPictureStore::KeepDetail(const QString &address, std::unique_ptr<Detail> detail)
{
    // Must come before the insert: QCache owns the object from then on and deletes it at once when
    // its cost exceeds the whole budget. The picture is then still delivered, just not kept.
    const Picture picture = ShowDetail(*detail);
    // An 800 x 600 still is 1920000 bytes, or 1875 units; a GIF counts by its compressed size. One
    // of 500 bytes would round down to 0 and escape the budget, hence the minimum of 1.
    const qint64 bytes = detail->gif.isEmpty() ? PixelBytes(detail->still.size()) : detail->gif.size();
    m_details.insert(address, detail.release(), int(qMax<qint64>(1, bytes / kCostUnitBytes)));
    return picture;
}

CPictureStore::Picture CPictureStore::ShowDetail(const Detail &detail)
{
    Picture picture;
    // The old movie outlives this call, since deleteLater waits for the event loop; a Picture
    // still pointing to it then reads null through its QPointer.
    if (!detail.gif.isEmpty()) {
        // One detail animation at a time: the one shown before stops with its decoder.
        if (m_pDetailMovie)
            m_pDetailMovie->deleteLater();
        // Scaled by the label that shows it, once per frame, to the size it has then.
        m_pDetailMovie = NewMovie(detail.gif, this);
        picture.movie = m_pDetailMovie;
    } else {
        picture.still = detail.still;
    }
    return picture;
}

void CPictureStore::Deliver(const Waiter &waiter, const Picture &picture)
{
    // Null once the context object is destroyed, so the handler is skipped; a waiter queued with a
    // null context is never answered.
    if (waiter.context)
        waiter.handler(picture);
}

qint64 CPictureStore::detailBytes() const
{
    return qint64(m_details.totalCost()) * kCostUnitBytes;
}
