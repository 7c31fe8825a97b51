#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QCache>
#include <QHash>
#include <QMovie>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVector>

#include "server/BoundedReply.h"
#include "ui/CPictureDecoder.h"
#include "ui/CPictureHeader.h"

class QNetworkAccessManager;

/**
 * The pictures of one message window: it downloads the row icons and the detail pictures,
 * once per address however many rows share it, decodes each at the size it is shown at,
 * and keeps the results for the window's life within a total bound. Everything it holds
 * goes with it, so a closed window leaves no picture behind.
 */
class CPictureStore : public QObject
{
    Q_OBJECT

public:
    /// Where a picture is shown: a box in logical pixels on a screen of that pixel ratio.
    struct Target
    {
        QSize box;
        qreal ratio = 1.0;
    };

    /// A still picture or an animation owned by the store; both empty when there is none.
    struct Picture
    {
        QPixmap still;
        QPointer<QMovie> movie;
        bool isNull() const { return still.isNull() && !movie; }
    };

    using Handler = std::function<void(const Picture &picture)>;
    /// Asked when the picture is decoded, so that a window laid out meanwhile is measured as shown.
    using TargetOf = std::function<Target()>;

    /// Decoded detail pictures and the bytes of detail animations, least recently shown dropped first.
    static constexpr qint64 kDetailBudgetBytes = 48 * 1024 * 1024;
    /// What the decoders of animated icons may hold (a decoder keeps two full frames);
    /// an animated icon beyond it shows its first frame.
    static constexpr qint64 kAnimationBudgetBytes = 64 * 1024 * 1024;

    CPictureStore(QNetworkAccessManager *network, QObject *parent);
    ~CPictureStore() override;

    /// The icon at address, fitted to target: handled at once when known, else when its
    /// download ends, while context lives. An address whose file name ends in ".gif"
    /// animates, within the animation budgets. An icon that cannot be had is never handled
    /// and never asked for again.
    void FetchIcon(const QString &address, const Target &target, QObject *context, Handler handler);
    /// The detail picture at address, at most target's size: GIF data animates, whatever
    /// the address says, unless its frames are beyond CPictureCheck's animation frame work
    /// (then its first frame shows). One that cannot be had is handled as a null picture and
    /// asked for again next time.
    void FetchPicture(const QString &address, TargetOf targetOf, QObject *context, Handler handler);
    /// Ends every download; the handlers waiting for them are dropped.
    void AbortDownloads();

    int downloadsInFlight() const { return m_downloads.size(); }
    /// Downloaded pictures whose decode has not come back yet.
    int decodesInFlight() const { return m_iconDecodes.size() + m_detailDecodes.size(); }
    /// Bytes held by the detail cache, by its own count.
    qint64 detailBytes() const;
    qint64 animationBytes() const { return m_nAnimationBytes; }

private:
    enum class Use { Icon, Detail };

    struct Waiter
    {
        Use use = Use::Icon;
        TargetOf targetOf;
        QPointer<QObject> context;
        Handler handler;
    };

    struct Download
    {
        BoundedReply *bounded = nullptr;
        QVector<Waiter> waiters;
    };

    /// The waiters of a picture being decoded.
    struct Decode
    {
        QVector<Waiter> waiters;
    };

    /// What the detail cache keeps of one address: the decoded still, or the GIF's bytes.
    struct Detail
    {
        QPixmap still;
        QByteArray gif;
    };

    void Wait(const QString &address, Waiter waiter);
    bool StartDownload(const QString &address);
    void OnDownloadEnded(const QString &address);
    void ServeIcon(const QString &address, const QByteArray &data, const CPictureHeader::Info &header,
                   const QVector<Waiter> &waiters);
    void ServeDetail(const QString &address, const QByteArray &data, const CPictureHeader::Info &header,
                     const QVector<Waiter> &waiters);
    void StartDecode(const QString &address, const QByteArray &data, Use use, const Target &target,
                     const QVector<Waiter> &waiters);
    void OnDecoded(const QString &address, Use use, const Target &target, const QImage &image);
    QHash<QString, Decode> &DecodesFor(Use use);
    Picture KeepDetail(const QString &address, std::unique_ptr<Detail> detail);
    Picture ShowDetail(const Detail &detail);
    static QVector<Waiter>::const_iterator FirstOf(const QVector<Waiter> &waiters, Use use);
    static void Deliver(const Waiter &waiter, const Picture &picture);
    static void DeliverAll(const QVector<Waiter> &waiters, Use use, const Picture &picture);

    QPointer<QNetworkAccessManager> m_pNetwork;
    QHash<QString, Download> m_downloads;
    // Icons by address, failures included: a row never asks twice for what failed.
    QHash<QString, Picture> m_icons;
    QCache<QString, Detail> m_details;
    // The one detail animation on show; made again from the cached bytes when chosen again.
    QPointer<QMovie> m_pDetailMovie;
    qint64 m_nAnimationBytes = 0;
    QHash<QString, Decode> m_iconDecodes;
    QHash<QString, Decode> m_detailDecodes;
    // Last, so that it goes first: no decode comes back to a store half gone.
    CPictureDecoder m_decoder;
};
