#include "ui/CPictureDecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>

#include "ui/CPictureCheck.h"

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
    connect(this, &CPictureDecoder::decodesFinished, this, &CPictureDecoder::DeliverFinished, Qt::QueuedConnection);
}

CPictureDecoder::~CPictureDecoder()
{
    AbortAll();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_bStopping = true;
    }
    m_wake.notify_all();
    for (const std::unique_ptr<CWorkerThread> &thread : m_threads)
        thread->join();
}

void CPictureDecoder::Decode(const QByteArray &data, const QSize &box, qreal ratio, CPictureFit::Scaling scaling, Done done)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back({m_nGeneration, data, box, ratio, scaling, m_pCancelled, std::move(done)});
    }
    // Started on the first picture: a window without pictures costs no thread.
    if (m_threads.size() < size_t(kDecoderThreads)) {
        m_threads.push_back(std::make_unique<CWorkerThread>([this] { RunJobs(); }));
        m_threads.back()->start();
    } else {
        m_wake.notify_one();
    }
}

void CPictureDecoder::AbortAll()
{
    m_pCancelled->store(true);
    m_pCancelled = std::make_shared<std::atomic_bool>(false);
    ++m_nGeneration;
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.clear();
}

void CPictureDecoder::RunJobs()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_bStopping || !m_jobs.empty(); });
        if (m_bStopping)
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        QImage image = DecodeStill(job.data, job.box, job.ratio, job.scaling, *job.cancelled);
        lock.lock();
        if (job.cancelled->load())
            continue;
        m_finished.push_back({job.generation, std::move(job.done), std::move(image)});
        lock.unlock();
        // The destructor joins this thread before the object goes.
        Q_EMIT decodesFinished(QPrivateSignal());
        lock.lock();
    }
}

void CPictureDecoder::DeliverFinished()
{
    std::vector<Finished> finished;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        finished.swap(m_finished);
    }
    // A handler may abort the rest or destroy the decoder's owner, so both are checked for each.
    const QPointer<CPictureDecoder> self(this);
    for (const Finished &result : finished) {
        if (!self)
            return;
        if (result.generation == m_nGeneration)
            result.done(result.image);
    }
}

QImage CPictureDecoder::DecodeStill(const QByteArray &data, const QSize &box, qreal ratio, CPictureFit::Scaling scaling,
                                    const std::atomic_bool &cancelled)
{
    // Checked here too, so that no caller can hand the decoder what the check refuses.
    const CPictureCheck::Result check = CPictureCheck::Check(data);
    if (!check.isAccepted())
        return QImage();
    CancellableBuffer buffer(data, cancelled);
    buffer.open(QIODevice::ReadOnly);
    // Held to the format the check read: no other plug-in gets to claim the data.
    QImageReader reader(&buffer, CPictureHeader::QtFormat(check.header.format));
    reader.setAutoDetectImageFormat(false);
    const QSize source = check.header.first;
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
