#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QtGlobal>

class QIODevice;
class QNetworkReply;

/**
 * Holds one network reply to the bounds of its kind while it arrives: a byte cap checked
 * on every readyRead against everything received so far, an idle bound (no byte for that
 * long ends the transfer) and an overall bound. Past a bound the transfer is aborted and
 * nothing beyond the cap is kept.
 *
 * Every byte is drained from the reply as it arrives, into the sink when one is given (a
 * download to disk), otherwise into a buffer of this object that the reader takes with
 * takeBody(); the reply itself never holds much, so a busy thread cannot let unread data
 * pile up in it.
 *
 * A child of the reply: create it on the reply's thread right after sending the request,
 * before that thread returns to its event loop. finished() follows the reply's own
 * finished(), once the last bytes have gone to the sink, and end() then says why the
 * transfer ended.
 */
class BoundedReply : public QObject
{
    Q_OBJECT

public:
    /// Every reply the plug-in reads, each with limits of its own (LimitsOf()).
    enum class Kind { List, FetchById, BindCheck, UpdateCheck, Picture, Package };
    Q_ENUM(Kind)

    enum class End {
        Running,
        /// Ended without error and within every bound.
        Completed,
        /// The reply failed on its own: connection, HTTP status, protocol.
        NetworkError,
        /// Announced or received more than the cap.
        TooLarge,
        /// No byte arrived within the idle bound.
        Idle,
        /// Still arriving at the overall bound.
        Overall,
        /// The sink refused a write.
        SinkFailed,
        /// Aborted by its owner.
        Cancelled
    };
    Q_ENUM(End)

    struct Limits
    {
        qint64 maxBytes = 0;
        int idleMs = 0;
        int overallMs = 0;
    };

    static Limits LimitsOf(Kind kind);

    BoundedReply(QNetworkReply *reply, Kind kind, QIODevice *sink = nullptr);

    QNetworkReply *reply() const { return m_pReply; }
    End end() const { return m_end; }
    bool isCompleted() const { return m_end == End::Completed; }
    /// Bytes received so far.
    qint64 received() const { return m_nReceived; }
    /// The body received without a sink; empty when a bound ended the transfer.
    QByteArray takeBody();

Q_SIGNALS:
    void finished(BoundedReply::End end);

private:
    void OnMetaData();
    void OnReadyRead();
    void OnFinished();
    End Drain();
    void Stop(End why);
    void Conclude();
    End EndOfFinished();

    QNetworkReply *m_pReply;
    QIODevice *m_pSink;
    const Limits m_limits;
    QTimer m_idle;
    QTimer m_overall;
    QByteArray m_baBody;
    qint64 m_nReceived = 0;
    End m_end = End::Running;
};
