#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>

#include "platform/CWorkerThread.h"
#include "ui/CPictureFit.h"

/**
 * Decodes still pictures on threads of its own: a large picture takes tens of milliseconds
 * to decode, which the host's GUI thread must not wait for. Results come back on the
 * decoder's thread. Aborting drops every result still to come and stops the decodes
 * running; destruction aborts, then joins the threads.
 */
class CPictureDecoder : public QObject
{
    Q_OBJECT

public:
    using Done = std::function<void(const QImage &image)>;

    explicit CPictureDecoder(QObject *parent = nullptr);
    ~CPictureDecoder() override;

    /// Decodes the first frame of data at the device size that fits box on a screen of
    /// that pixel ratio, then calls done here; a picture that cannot be read gives a null image.
    void Decode(const QByteArray &data, const QSize &box, qreal ratio, CPictureFit::Scaling scaling, Done done);
    /// No result of a decode started before comes back.
    void AbortAll();

    /// The decode itself, on whatever thread calls it; it gives up when cancelled turns true.
    /// Data that CPictureCheck refuses gives a null image without being decoded.
    static QImage DecodeStill(const QByteArray &data, const QSize &box, qreal ratio, CPictureFit::Scaling scaling,
                              const std::atomic_bool &cancelled);

Q_SIGNALS:
    /// From a decoder thread: results wait in the finished queue.
    void decodesFinished(QPrivateSignal);

private:
    struct Job
    {
        quint64 generation = 0;
        QByteArray data;
        QSize box;
        qreal ratio = 1.0;
        CPictureFit::Scaling scaling = CPictureFit::Scaling::DownOnly;
        std::shared_ptr<std::atomic_bool> cancelled;
        Done done;
    };
    struct Finished
    {
        quint64 generation = 0;
        Done done;
        QImage image;
    };

    void RunJobs();
    void DeliverFinished();

    // Standard locks rather than QThreadPool's and QMutex's: ThreadSanitizer sees their ordering.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Finished> m_finished;
    bool m_bStopping = false;
    std::vector<std::unique_ptr<CWorkerThread>> m_threads;
    // Read and replaced on the thread the decoder lives in; each job holds the flag it started with.
    std::shared_ptr<std::atomic_bool> m_pCancelled;
    quint64 m_nGeneration = 0;
};
