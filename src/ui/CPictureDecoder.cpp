#include "ui/CPictureDecoder.h"

#include <QBuffer>
#include <QImageReader>

namespace {
// Two at a time: a detail picture chosen by the reader need not wait behind every icon.
constexpr int kDecoderThreads = 2;

/// The picture's bytes, read by the image reader; they run out once the decode is cancelled.
class CancellableBuffer : public QBuffer
{
public:
    CancellableBuffer(const QByteArray &data, const std::atomic_bool &cancelled)
        : m_cancelled(cancelled)
    {
        setData(data);
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_cancelled.load(std::memory_order_relaxed))
            return -1;
        return QBuffer::readData(data, maxSize);
    }

private:
    const std::atomic_bool &m_cancelled;
};
} // namespace

CPictureDecoder::CPictureDecoder(QObject *parent)
    : QObject(parent)
    , m_pCancelled(std::make_shared<std::atomic_bool>(false))
{
    m_pool.setMaxThreadCount(kDecoderThreads);
}

CPictureDecoder::~CPictureDecoder()
{
    AbortAll();
    m_pool.waitForDone();
}

void CPictureDecoder::Decode(const QByteArray &data, const QSize &box, qreal ratio, CPictureFit::Scaling scaling, Done done)
{
    const quint64 generation = m_nGeneration;
    const std::shared_ptr<std::atomic_bool> cancelled = m_pCancelled;
    m_pool.start([this, data, box, ratio, scaling, cancelled, generation, done = std::move(done)] {
        const QImage image = DecodeStill(data, box, ratio, scaling, *cancelled);
        if (cancelled->load())
            return;
        // This object outlives the job: its destruction waits for the pool.
        QMetaObject::invokeMethod(this, [this, generation, done, image] { Deliver(generation, done, image); },
                                  Qt::QueuedConnection);
    });
}

void CPictureDecoder::AbortAll()
{
    m_pCancelled->store(true);
    m_pCancelled = std::make_shared<std::atomic_bool>(false);
    m_pool.clear();
    ++m_nGeneration;
}

void CPictureDecoder::Deliver(quint64 generation, const Done &done, const QImage &image)
{
    if (generation == m_nGeneration)
        done(image);
}

QImage CPictureDecoder::DecodeStill(const QByteArray &data, const QSize &box, qreal ratio, CPictureFit::Scaling scaling,
                                    const std::atomic_bool &cancelled)
{
    CancellableBuffer buffer(data, cancelled);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize source = reader.size();
    // A large picture is never held whole at its own size: it is decoded at the size it is shown at.
    const QSize device = CPictureFit::DeviceSize(source, box, ratio, scaling);
    if (device.isEmpty())
        return QImage();
    if (device != source)
        reader.setScaledSize(device);
    QImage image = reader.read();
    image.setDevicePixelRatio(CPictureFit::PixelRatio(image.size(), box));
    return image;
}
