// Figures of the message window's pictures:
//
//   bench_pictures [runs]
//
// 1. CPU time per frame of a 300-frame GIF played as the detail picture of the real window,
//    against a plain QLabel playing the same GIF at its own size in a window of the same size,
//    for a GIF of the pane's size and for a larger one, with the paints each label gets per frame.
// 2. Time from opening a window of 1,000 rows whose icons come from 20 addresses until every
//    row shows its icon, against opening the same rows without icon addresses; and the icon
//    requests the server saw.
// 3. The longest stall of the GUI thread from opening a window whose message has a large
//    picture (2400 x 1600 PNG) until the picture shows, against decoding that picture at the
//    pane's size on the GUI thread.
// 4. The longest stall of the GUI thread while the window plays an animated detail picture,
//    for the largest frames the check lets play and for a GIF whose second frame is
//    20000 x 20000 (refused), against the window playing a banner of the pane's size; and
//    that second frame decoded by a plain QMovie, as the window did before the check.
// 5. (Run first: peak memory only grows.) Peak memory of an icon file that lists 256 x 256 and
//    carries a 20000 x 20000 PNG, through the plug-in's decoder, against decoding the largest
//    picture the check accepts (4096 x 4096) whole; and the same icon decoded as Qt's reader
//    would without the check.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include <QAbstractButton>
#include <QBuffer>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QTest>
#include <QTimer>

#include "BenchSupport.h"
#include "GifWriter.h"
#include "PictureFiles.h"
#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageItem.h"
#include "ui/CPictureDecoder.h"
#include "ui/ClickableLabel.h"

namespace {

using bench::median;

constexpr int kDefaultRuns = 3;
constexpr int kGifFrames = 300;
constexpr int kGifFrameDelayMs = 20;
constexpr int kRows = 1000;
constexpr int kIconAddresses = 20;
constexpr int kWaitMs = 60000;
constexpr double kGifTarget = 1.2;
const QSize kLargePicture(2400, 1600);
const QSize kSmallPicture(240, 160);
constexpr int kProbeIntervalMs = 1;

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3)
        + (double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
}

QByteArray bannerGif(const QSize &size)
{
    QVector<QImage> frames;
    for (int i = 0; i < kGifFrames; ++i) {
        QImage frame(size, QImage::Format_RGB32);
        frame.fill(QColor::fromHsv((i * 7) % 360, 160, 230));
        QPainter painter(&frame);
        painter.fillRect((i * 3) % size.width(), size.height() / 6, 60, size.height() * 2 / 3, Qt::black);
        frames.append(frame);
    }
    return GifWriter::encode(frames, kGifFrameDelayMs);
}

/// CPU time of the process while the movie shows `frames` frames.
double cpuPerFrame(QMovie *movie, int frames)
{
    int seen = 0;
    QEventLoop loop;
    const QMetaObject::Connection connection = QObject::connect(movie, &QMovie::frameChanged, &loop, [&] {
        if (++seen >= frames)
            loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    const double start = cpuMs();
    loop.exec();
    const double spent = cpuMs() - start;
    QObject::disconnect(connection);
    return seen >= frames ? spent / seen : -1;
}

/// Counts the paint events a widget receives.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget)
        : QObject(widget)
    {
        widget->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct FrameCost
{
    double cpuMs = -1;
    double paints = 0;
};

/// CPU time of the process and paints of the label while the movie shows `frames` frames.
FrameCost costPerFrame(QMovie *movie, QWidget *label, int frames)
{
    auto *counter = new PaintCounter(label);
    const double cpu = cpuPerFrame(movie, frames);
    const FrameCost cost{cpu, double(counter->paints) / frames};
    delete counter;
    return cost;
}

FrameCost floorGifPerFrame(const QByteArray &gif)
{
    QWidget window;
    window.resize(749, 395);
    auto *label = new QLabel(&window);
    label->setGeometry(311, 76, 408, 288);
    QByteArray data = gif;
    QBuffer buffer(&data);
    QMovie movie(&buffer, "gif");
    label->setMovie(&movie);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return FrameCost();
    movie.start();
    return costPerFrame(&movie, label, kGifFrames);
}

FrameCost windowGifPerFrame(const QByteArray &gif)
{
    uitest::UiTestHost host;
    if (!host.start())
        return FrameCost();
    uitest::TestMessage message;
    message.id = 1;
    message.push = 10;
    message.title = QStringLiteral("Animated banner");
    message.content = QStringLiteral("A banner that moves.");
    message.effective = 1700000000u;
    message.image = host.url("/banner.gif");
    host.server.setFile("/banner.gif", gif, "image/gif");
    if (!host.load({message}))
        return FrameCost();
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return FrameCost();
    RQUI::ClickableLabel *picture = dialog.ui().m_pLabelImage;
    QElapsedTimer timer;
    timer.start();
    while (!picture->movie() || picture->movie() == picture->loadingMovie()) {
        if (timer.elapsed() > kWaitMs)
            return FrameCost();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return costPerFrame(picture->movie(), picture, kGifFrames);
}

void benchGif(int runs, const QSize &size)
{
    const QByteArray gif = bannerGif(size);
    std::vector<double> floor;
    std::vector<double> window;
    FrameCost floorCost;
    FrameCost windowCost;
    for (int run = 0; run < runs; ++run) {
        floorCost = floorGifPerFrame(gif);
        windowCost = windowGifPerFrame(gif);
        floor.push_back(floorCost.cpuMs);
        window.push_back(windowCost.cpuMs);
    }
    const double ratio = median(window) / median(floor);
    std::printf("animated detail picture (%d frames of %dx%d, %d bytes; median of %d runs)\n", kGifFrames,
                size.width(), size.height(), int(gif.size()), runs);
    std::printf("  window's picture label:  %8.3f ms CPU per frame, %.2f paints per frame\n", median(window),
                windowCost.paints);
    std::printf("  floor, plain QLabel:     %8.3f ms CPU per frame, %.2f paints per frame\n", median(floor),
                floorCost.paints);
    std::printf("  window / floor:          %8.2f     (target <= %.1f) %s\n", ratio, kGifTarget,
                ratio <= kGifTarget ? "met" : "MISSED");
}

bool rowShowsIcon(const CMessageItem *row)
{
    const QLabel *icon = row->ui().m_pLabelIcon;
    return icon->movie() || !icon->pixmap(Qt::ReturnByValue).isNull();
}

/// Milliseconds from building the window until every row shows its icon (or, without icons, until it is shown).
double openRows(bool withIcons, int *iconRequests)
{
    uitest::UiTestHost host;
    if (!host.start())
        return -1;
    QList<uitest::TestMessage> messages;
    for (int i = 0; i < kRows; ++i) {
        uitest::TestMessage message;
        message.id = i + 1;
        message.push = (i + 1) * 10;
        message.title = QStringLiteral("Offer %1").arg(i + 1);
        message.content = QStringLiteral("Text of offer %1").arg(i + 1);
        message.effective = 1700000000u + uint(i);
        if (withIcons)
            message.thumbnail = host.url("/icon/" + QByteArray::number(i % kIconAddresses) + ".png");
        messages.append(message);
    }
    for (int i = 0; i < kIconAddresses; ++i)
        host.server.setFile("/icon/" + QByteArray::number(i) + ".png",
                            uitest::pngBytes(QSize(80, 40), QColor::fromHsv(i * 17, 200, 200)), "image/png");
    if (!host.load(messages))
        return -1;
    host.server.clearRequests();

    QElapsedTimer timer;
    timer.start();
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return -1;
    const QList<QAbstractButton *> rows = dialog.buttonGroup().buttons();
    auto allShown = [&rows] {
        return std::all_of(rows.begin(), rows.end(),
                           [](QAbstractButton *row) { return rowShowsIcon(qobject_cast<CMessageItem *>(row)); });
    };
    while (withIcons && !allShown()) {
        if (timer.elapsed() > kWaitMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    int requests = 0;
    for (int i = 0; i < kIconAddresses; ++i)
        requests += host.server.requestCount("/icon/" + QByteArray::number(i) + ".png");
    *iconRequests = requests;
    return ms;
}

void benchIcons(int runs)
{
    std::vector<double> floor;
    std::vector<double> icons;
    int requests = 0;
    int none = 0;
    for (int run = 0; run < runs; ++run) {
        floor.push_back(openRows(false, &none));
        icons.push_back(openRows(true, &requests));
    }
    std::printf("row icons (%d rows, %d icon addresses; median of %d runs)\n", kRows, kIconAddresses, runs);
    std::printf("  until every icon shows:  %8.1f ms, %d icon requests\n", median(icons), requests);
    std::printf("  floor, rows without:     %8.1f ms\n", median(floor));
    std::printf("  icons / floor:           %8.2f\n", median(icons) / median(floor));
}

/// Decoding the picture at the pane's size on this thread, as a window that did not hand it off would.
double decodeHereMs(const QByteArray &png)
{
    QElapsedTimer timer;
    timer.start();
    QBuffer buffer;
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(reader.size().scaled(QSize(408, 272), Qt::KeepAspectRatio));
    const QPixmap pixmap = QPixmap::fromImage(reader.read());
    return pixmap.isNull() ? -1 : double(timer.nsecsElapsed()) / 1e6;
}

/// The longest gap between ticks of a 1 ms timer from opening the window until its picture shows:
/// the window's own opening is in it, so the floor is what decoding alone would add.
double pictureStallMs(const QByteArray &png)
{
    uitest::UiTestHost host;
    if (!host.start())
        return -1;
    host.server.setFile("/image/1", png, "image/png");
    if (!host.load({host.message(1)}))
        return -1;
    double longest = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(kProbeIntervalMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
        sinceTick.restart();
    });
    probe.start();
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    dialog.show();
    QElapsedTimer timer;
    timer.start();
    while (dialog.ui().m_pLabelImage->image().isNull()) {
        if (timer.elapsed() > kWaitMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The turn that showed the picture ends the wait before the next tick could count it.
    return std::max(longest, double(sinceTick.nsecsElapsed()) / 1e6);
}

void benchLargePicture(int runs)
{
    const QByteArray png = uitest::busyPngBytes(kLargePicture);
    const QByteArray smallPng = uitest::busyPngBytes(kSmallPicture);
    std::vector<double> floor;
    std::vector<double> stalls;
    std::vector<double> smallStalls;
    for (int run = 0; run < runs; ++run) {
        floor.push_back(decodeHereMs(png));
        stalls.push_back(pictureStallMs(png));
        smallStalls.push_back(pictureStallMs(smallPng));
    }
    std::printf("large detail picture (%dx%d PNG, %d KiB; median of %d runs)\n", kLargePicture.width(),
                kLargePicture.height(), int(png.size() / 1024), runs);
    std::printf("  longest GUI stall until it shows: %8.1f ms\n", median(stalls));
    std::printf("  the same with a %dx%d picture:    %7.1f ms\n", kSmallPicture.width(), kSmallPicture.height(),
                median(smallStalls));
    std::printf("  floor, decoding it on this thread: %7.1f ms\n", median(floor));
    std::printf("  stall / floor:            %8.2f\n", median(stalls) / median(floor));
}

/// Measures the longest gap between ticks of a 1 ms timer while it lives.
class StallProbe
{
public:
    StallProbe()
    {
        m_probe.setTimerType(Qt::PreciseTimer);
        m_probe.setInterval(kProbeIntervalMs);
        QObject::connect(&m_probe, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6);
            m_sinceTick.restart();
        });
        m_sinceTick.start();
        m_probe.start();
    }
    void reset()
    {
        m_longest = 0;
        m_sinceTick.restart();
    }
    double longest() const { return std::max(m_longest, double(m_sinceTick.nsecsElapsed()) / 1e6); }

private:
    QTimer m_probe;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

/// The longest GUI stall while the window plays the GIF as its detail picture for a few frames
/// (from the first frame on); for a refused GIF, while the window shows that it failed.
double animationStallMs(const QByteArray &gif, int frames, const char **shownAs)
{
    uitest::UiTestHost host;
    if (!host.start())
        return -1;
    host.server.setFile("/image/1", gif, "image/gif");
    if (!host.load({host.message(1)}))
        return -1;
    CAdvPushDialog dialog(&host.manager, QPoint(), nullptr);
    dialog.show();
    if (!QTest::qWaitForWindowExposed(&dialog))
        return -1;
    RQUI::ClickableLabel *picture = dialog.ui().m_pLabelImage;
    QElapsedTimer timer;
    timer.start();
    auto playing = [picture] { return picture->movie() && picture->movie() != picture->loadingMovie(); };
    while (!playing() && !picture->isFailed() && picture->image().isNull() && timer.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    StallProbe probe;
    *shownAs = playing() ? "plays" : picture->isFailed() ? "refused" : "shown still";
    if (!playing()) {
        QTest::qWait(200);
        return probe.longest();
    }
    // Frames are counted as they change: a short animation loops.
    int shown = 0;
    const QMetaObject::Connection counting = QObject::connect(picture->movie(), &QMovie::frameChanged, [&shown] { ++shown; });
    probe.reset();
    while (shown < frames && timer.elapsed() < kWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QObject::disconnect(counting);
    return shown < frames ? -1 : probe.longest();
}

/// The longest single frame of the GIF as a plain QMovie decodes it on this thread.
double plainMovieFrameMs(const QByteArray &gif, int frames)
{
    QByteArray data = gif;
    QBuffer buffer(&data);
    QMovie movie(&buffer, "gif");
    double longest = 0;
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!movie.jumpToNextFrame())
            break;
        longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
    }
    return longest;
}

QByteArray noisyGif(const QSize &size, int frames)
{
    QVector<QImage> images;
    quint32 noise = 0x9e3779b9u;
    for (int i = 0; i < frames; ++i) {
        QImage frame(size, QImage::Format_RGB32);
        for (int y = 0; y < size.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                noise = noise * 1664525u + 1013904223u;
                line[x] = qRgb((x + i * 9) & 0xff, (y * 3) & 0xff, int(noise >> 24));
            }
        }
        images.append(frame);
    }
    return GifWriter::encode(images, kGifFrameDelayMs);
}

void benchAnimationStall(int runs)
{
    constexpr int kFrames = 12;
    constexpr double kFrameBudgetMs = 16.0;
    QList<QSize> flatFrames;
    for (int i = 0; i < 2000; ++i)
        flatFrames.append(QSize(1000, 1000));
    const QByteArray banner = bannerGif(QSize(408, 204));
    const QByteArray flat = uitest::flatGif(QSize(1000, 1000), flatFrames);
    const QByteArray noisy = noisyGif(QSize(1000, 1000), 2);
    const QByteArray smallFramesOnLargeCanvas = uitest::flatGif(QSize(2048, 2048), {QSize(512, 512), QSize(512, 256)});
    const QByteArray hostile = uitest::flatGif(QSize(100, 100), {QSize(100, 100), QSize(20000, 20000)});
    struct Case
    {
        const char *name;
        const QByteArray &gif;
        std::vector<double> stalls;
        const char *shownAs = "";
    };
    std::vector<Case> cases{{"floor, banner of the pane's size", banner, {}},
                            {"2000 flat frames of 1000x1000", flat, {}},
                            {"barely compressible frames of 1000x1000", noisy, {}},
                            {"512x512 frames on a 2048x2048 canvas", smallFramesOnLargeCanvas, {}},
                            {"second frame 20000x20000", hostile, {}}};
    std::vector<double> before;
    for (int run = 0; run < runs; ++run) {
        for (Case &c : cases)
            c.stalls.push_back(animationStallMs(c.gif, kFrames, &c.shownAs));
        before.push_back(plainMovieFrameMs(hostile, 2));
    }
    const double floor = median(cases.front().stalls);
    std::printf("GUI stall while an animated detail picture plays (%d frames; median of %d runs; budget %.0f ms)\n",
                kFrames, runs, kFrameBudgetMs);
    for (const Case &c : cases)
        std::printf("  %-40s %7.1f ms, %5.2f x floor, %s, %s\n", c.name, median(c.stalls), median(c.stalls) / floor,
                    c.shownAs, median(c.stalls) <= kFrameBudgetMs ? "within budget" : "OVER BUDGET");
    std::printf("  before: that second frame in QMovie      %7.1f ms, %5.2f x floor (%d KiB GIF)\n", median(before),
                median(before) / floor, int(hostile.size() / 1024));
}

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

enum class Decode { Checked, Unchecked };

/// Peak memory growth of one decode, in MB: through the plug-in's decoder at the pane's size,
/// or as Qt's reader would at that size without the check.
double decodeGrowthMb(const QByteArray &data, Decode decode)
{
    const double before = peakRssMb();
    const std::atomic_bool running(false);
    if (decode == Decode::Checked) {
        CPictureDecoder::DecodeStill(data, QSize(408, 300), 1.0, CPictureFit::Scaling::DownOnly, running);
    } else {
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        reader.setDecideFormatFromContent(true);
        reader.setScaledSize(reader.size().scaled(QSize(408, 300), Qt::KeepAspectRatio));
        reader.read();
    }
    return peakRssMb() - before;
}

void benchLyingIcon()
{
    const QByteArray icon = uitest::iconFile({{QSize(0, 0), uitest::hugePngBytes(QSize(20000, 20000))}});
    const QByteArray honest = uitest::busyPngBytes(QSize(4096, 4096));
    const double after = decodeGrowthMb(icon, Decode::Checked);
    // The anchor is what the largest accepted picture holds decoded whole: its making already raised the peak.
    const double anchor = double(QImage::fromData(honest, "png").sizeInBytes()) / (1024.0 * 1024.0);
    QElapsedTimer timer;
    timer.start();
    const double before = decodeGrowthMb(icon, Decode::Unchecked);
    const double beforeMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("icon file listing 256x256 with a 20000x20000 PNG (%d KiB)\n", int(icon.size() / 1024));
    std::printf("  anchor, largest accepted: 4096x4096 PNG  %8.1f MB, decoded whole\n", anchor);
    std::printf("  the icon through the plug-in's decoder:  %8.1f MB, %5.2f x anchor (refused)\n", after, after / anchor);
    std::printf("  before: decoded as Qt's reader would:    %8.1f MB, %5.2f x anchor, %.0f ms\n", before,
                before / anchor, beforeMs);
}

} // namespace

int main(int argc, char *argv[])
{
    bench::prepareProcess();
    QApplication app(argc, argv);
    bench::discardMessages();
    const int runs = bench::runsFrom(argc, argv, kDefaultRuns);
    // First: peak memory only grows, and the other phases raise it.
    benchLyingIcon();
    // One banner made for the pane at the window's own size, one that must be scaled down.
    benchGif(runs, QSize(408, 204));
    benchGif(runs, QSize(600, 300));
    benchIcons(runs);
    benchLargePicture(runs);
    std::fflush(stdout);
    benchAnimationStall(runs);
    return 0;
}
