#include "ui/CPictureStore.h"

#include <algorithm>
#include <memory>
#include <utility>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "ui/CPictureCheck.h"
#include "ui/CPictureFit.h"

namespace {
constexpr char kGifFormat[] = "gif";
constexpr qint64 kCostUnitBytes = 1024;
constexpr int kBytesPerPixel = 4;
// A GIF decoder keeps the whole canvas and the frame it is building.
constexpr int kFramesPerDecoder = 2;

QString UrlSuffix(const QString &address)
{
    const QString fileName = QUrl(address, QUrl::TolerantMode).fileName();
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
}

bool IsGifData(const QByteArray &data)
{
    return QMimeDatabase().mimeTypeForData(data).preferredSuffix().toLower() == QLatin1String(kGifFormat);
}

qint64 PixelBytes(const QSize &size)
{
    return qint64(size.width()) * size.height() * kBytesPerPixel;
}

/// The first frame, decoded at the device size that fits the target: a large picture is
/// never kept, or held whole, at its own size.
QPixmap ReadStill(const QByteArray &data, const CPictureStore::Target &target, CPictureFit::Scaling scaling)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize source = reader.size();
    const QSize device = CPictureFit::DeviceSize(source, target.box, target.ratio, scaling);
    if (device.isEmpty())
        return QPixmap();
    if (device != source)
        reader.setScaledSize(device);
    QPixmap pixmap = QPixmap::fromImage(reader.read());
    pixmap.setDevicePixelRatio(CPictureFit::PixelRatio(pixmap.size(), target.box));
    return pixmap;
}

/// An animation that plays from its own copy of the bytes (never more than the download cap).
QMovie *NewMovie(const QByteArray &data, QObject *parent)
{
    auto *movie = new QMovie(parent);
    auto *buffer = new QBuffer(movie);
    buffer->setData(data);
    movie->setFormat(QByteArray(kGifFormat));
    movie->setDevice(buffer);
    return movie;
}

/// An icon's animation decodes each frame at the icon's device size: every row showing it
/// draws the same frame unscaled.
QMovie *NewIconMovie(const QByteArray &data, const CPictureStore::Target &target, QObject *parent)
{
    QMovie *movie = NewMovie(data, parent);
    const QSize device = CPictureFit::DeviceSize(CPictureCheck::CanvasSize(data), target.box, target.ratio, CPictureFit::Scaling::UpOrDown);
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
    const Download download = m_downloads.take(address);
    QByteArray data = download.bounded->isCompleted() ? download.bounded->takeBody() : QByteArray();
    download.bounded->reply()->deleteLater();
    if (!CPictureCheck::IsWithinLimits(data))
        data.clear();
    // Decoded once per use, for the first waiter of that use, then shared by all of them.
    const auto first = [&download](Use use) {
        return std::find_if(download.waiters.cbegin(), download.waiters.cend(),
                            [use](const Waiter &waiter) { return waiter.use == use; });
    };
    const auto firstIcon = first(Use::Icon);
    if (firstIcon != download.waiters.cend()) {
        const Picture icon = data.isEmpty() ? Picture() : MakeIcon(address, data, firstIcon->targetOf());
        m_icons.insert(address, icon);
        if (!icon.isNull())
            DeliverAll(download.waiters, Use::Icon, icon);
    }
    const auto firstDetail = first(Use::Detail);
    if (firstDetail != download.waiters.cend())
        DeliverAll(download.waiters, Use::Detail, data.isEmpty() ? Picture() : MakeDetail(address, data, firstDetail->targetOf()));
}

void CPictureStore::DeliverAll(const QVector<Waiter> &waiters, Use use, const Picture &picture)
{
    for (const Waiter &waiter : waiters) {
        if (waiter.use == use)
            Deliver(waiter, picture);
    }
}

CPictureStore::Picture CPictureStore::MakeIcon(const QString &address, const QByteArray &data, const Target &target)
{
    // Rows go by the address: an icon named .gif animates, one movie for every row showing it.
    if (UrlSuffix(address) == QLatin1String(kGifFormat)) {
        const qint64 cost = PixelBytes(CPictureCheck::CanvasSize(data)) * kFramesPerDecoder;
        if (m_nAnimationBytes + cost <= kAnimationBudgetBytes) {
            m_nAnimationBytes += cost;
            Picture icon;
            icon.movie = NewIconMovie(data, target, this);
            return icon;
        }
    }
    Picture icon;
    icon.still = CPictureFit::CentredInBox(ReadStill(data, target, CPictureFit::Scaling::DownOnly), target.box, target.ratio);
    return icon;
}

CPictureStore::Picture CPictureStore::MakeDetail(const QString &address, const QByteArray &data, const Target &target)
{
    // The detail goes by the content: only GIF data animates.
    auto detail = std::make_unique<Detail>();
    if (IsGifData(data))
        detail->gif = data;
    else
        detail->still = ReadStill(data, target, CPictureFit::Scaling::DownOnly);
    if (detail->gif.isEmpty() && detail->still.isNull())
        return Picture();
    const Picture picture = ShowDetail(*detail);
    const qint64 bytes = detail->gif.isEmpty() ? PixelBytes(detail->still.size()) : detail->gif.size();
    m_details.insert(address, detail.release(), int(qMax<qint64>(1, bytes / kCostUnitBytes)));
    return picture;
}

CPictureStore::Picture CPictureStore::ShowDetail(const Detail &detail)
{
    Picture picture;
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
    if (waiter.context)
        waiter.handler(picture);
}

qint64 CPictureStore::detailBytes() const
{
    return qint64(m_details.totalCost()) * kCostUnitBytes;
}
