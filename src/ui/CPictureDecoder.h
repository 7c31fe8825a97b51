#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThreadPool>

#include "ui/CPictureFit.h"

/**
 * Decodes still pictures on threads of its own: a large picture takes tens of milliseconds
 * to decode, which the host's GUI thread must not wait for. Results come back on the
 * decoder's thread. Aborting drops every result still to come and stops the decodes
 * running; destruction aborts, then waits for the threads.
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
    static QImage DecodeStill(const QByteArray &data, const QSize &box, qreal ratio, CPictureFit::Scaling scaling,
                              const std::atomic_bool &cancelled);

private:
    void Deliver(quint64 generation, const Done &done, const QImage &image);

    QThreadPool m_pool;
    std::shared_ptr<std::atomic_bool> m_pCancelled;
    quint64 m_nGeneration = 0;
};
