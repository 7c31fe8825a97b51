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

#include <sys/resource.h>

#include <algorithm>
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
#include "UiTestHost.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageItem.h"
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

} // namespace

int main(int argc, char *argv[])
{
    bench::prepareProcess();
    QApplication app(argc, argv);
    bench::discardMessages();
    const int runs = bench::runsFrom(argc, argv, kDefaultRuns);
    // One banner made for the pane at the window's own size, one that must be scaled down.
    benchGif(runs, QSize(408, 204));
    benchGif(runs, QSize(600, 300));
    benchIcons(runs);
    benchLargePicture(runs);
    return 0;
}
