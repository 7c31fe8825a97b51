// The window's pictures as the user sees them, at the pixel ratio the test runs at: once
// plainly and once with QT_SCALE_FACTOR=2 (a second entry of the same binary).

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTest>

#include "LogCapture.h"
#include "PictureFiles.h"
#include "UiTestHost.h"
#include "server/BoundedReply_p.h"
#include "ui/CAdvPushDialog.h"
#include "ui/CMessageItem.h"
#include "ui/CPictureStore.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

using uitest::TestMessage;
using uitest::UiTestHost;

namespace {

// Red and blue differ by 180 and 170 between the two colours, so a test with a tolerance of 40 on
// those channels cannot take one for the other, even where scaling has blended an edge.
const QColor kPictureColour(200, 30, 40);
const QColor kFrameColour(20, 40, 210);

TestMessage message(const UiTestHost &host, int id)
{
    return host.message(id);
}

// Hands back null when the window is not exposed in time, so each caller checks the pointer first.
// The dialog is given a pointer to the host's manager; callers therefore declare it after the
// host, and it is destroyed before it.
std::unique_ptr<CAdvPushDialog> openDialog(UiTestHost &host)
{
    auto dialog = std::make_unique<CAdvPushDialog>(&host.manager, QPoint(), nullptr);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        return nullptr;
    return dialog;
}

/// A picture filled with one colour inside a frame of another, so that a cut edge shows.
QByteArray framedPng(const QSize &size, int frameWidth)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(kFrameColour);
    QPainter painter(&image);
    // The fill is inset by the frame on all four sides: a 600 x 300 picture with a frame of 15
    // keeps a 570 x 270 middle.
    painter.fillRect(QRect(QPoint(), size).adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth), kPictureColour);
    // Painting ends before the image is read for encoding.
    painter.end();
    return uitest::pngBytes(image);
}

/// Alternating one-pixel columns of black and white: blurred by any scaling.
QImage stripes(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x) {
        for (int y = 0; y < size.height(); ++y)
            image.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    return image;
}

/// Columns of the image, in its middle row, that are pure black or pure white and differ from their neighbour.
bool stripesIntact(const QImage &image, const QRect &device)
{
    // The columns run unbroken from top to bottom, so one row stands for all of them. Any
    // smoothing mixes black and white into a grey, which fails the first test; a doubled column
    // fails the comparison with its neighbour.
    const int y = device.center().y();
    for (int x = device.left() + 1; x < device.right(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        if ((pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 255, 255)) || pixel == image.pixel(x - 1, y))
            return false;
    }
    return true;
}

QImage grabImage(QWidget *widget)
{
    // The grab comes in device pixels: a widget of 288 x 200 gives 576 x 400 at a ratio of 2.
    // Callers must scale logical coordinates before they read pixels from it.
    return widget->grab().toImage();
}

/// Where the window shows the colour, in its logical pixels.
QRectF shownPicture(CAdvPushDialog &dialog, const QColor &colour)
{
    return uitest::paintedRect(grabImage(&dialog), colour, dialog.devicePixelRatioF());
}

/// The picture once the window's layout has settled: the text sizes its pane at its first paint.
QRectF settledPicture(CAdvPushDialog &dialog, const QColor &colour = kFrameColour)
{
    // Grabs the window every 20 ms until two grabs in a row agree, for about a second at most. A
    // picture that never settles gives an empty rectangle, but so do two grabs that both lack the
    // colour, so callers must check the result for emptiness or size.
    QRectF before = shownPicture(dialog, colour);
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(20);
        const QRectF now = shownPicture(dialog, colour);
        if (now == before)
            return now;
        before = now;
    }
    return QRectF();
}

/// Whether the frame colour shows along all four edges of the picture's rectangle.
bool frameShowsOnEverySide(CAdvPushDialog &dialog, const QRectF &logical)
{
    const QImage window = grabImage(&dialog);
    const qreal ratio = dialog.devicePixelRatioF();
    // Goes back from logical to device pixels, since the grab is read at device positions. A
    // logical edge may lie on a half: 10.5 at a ratio of 2 is device pixel 21.
    const QRect device(qRound(logical.x() * ratio), qRound(logical.y() * ratio), qRound(logical.width() * ratio),
                       qRound(logical.height() * ratio));
    // Accepts blue from 171 to 249 and red below 60, which leaves room for smoothing and lossless
    // rounding but shuts out the fill with its red of 200 and blue of 40. Green is not looked at.
    auto isFrame = [&window](int x, int y) {
        const QColor pixel = window.pixelColor(x, y);
        return qAbs(pixel.blue() - kFrameColour.blue()) < 40 && qAbs(pixel.red() - kFrameColour.red()) < 40;
    };
    // Probes the middle of each side. QRect's right() and bottom() are the last pixels inside the
    // rectangle, so the probes stay on the picture; where a side had been cut off, the fill colour
    // would be found there instead.
    const QPoint centre = device.center();
    return isFrame(centre.x(), device.top()) && isFrame(centre.x(), device.bottom()) && isFrame(device.left(), centre.y())
        && isFrame(device.right(), centre.y());
}

/// The skin's small animation on a square logical screen of that side, which its header gives.
QByteArray gifOnCanvas(const UiTestHost &host, int side)
{
    // A GIF states its logical screen right after its six-byte signature, as two 16-bit numbers,
    // width then height. Only these four bytes change; the frames stay as small as they were, so
    // the canvas alone makes the decoder's work large.
    constexpr int kScreenSizeOffset = 6;
    QByteArray gif = uitest::gifBytes(host.host);
    // Also catches an animation that could not be read; callers verify that the result is not
    // empty.
    if (gif.size() < kScreenSizeOffset + 4)
        return QByteArray();
    // Low byte first: 2048 becomes 0x00 0x08 and 20000 becomes 0x20 0x4e. The length is passed
    // explicitly to replace() because a low byte of zero would end the text if it were taken as a
    // C string.
    const char sideBytes[] = {char(side & 0xff), char(side >> 8)};
    gif.replace(kScreenSizeOffset, 2, sideBytes, 2);
    gif.replace(kScreenSizeOffset + 2, 2, sideBytes, 2);
    return gif;
}

/// The warnings that tell a refused picture.
int refusals(const mctest::LogCapture &log)
{
    // Counts by the wording of the warning, so a change to that text in the program must be made
    // here too. The capture has to exist before the window opens, or early refusals are missed.
    return log.textsOf(QtWarningMsg).filter(QStringLiteral("a picture was refused")).size();
}

QLabel *iconLabel(CAdvPushDialog &dialog, int id)
{
    // The id is the row's index from 0, while the tests number their messages from 1: message 1
    // sits in row 0. The row must already be built, as the group returns null for an id it does
    // not hold.
    return qobject_cast<CMessageItem *>(dialog.buttonGroup().button(id))->ui().m_pLabelIcon;
}

int imageRequests(const UiTestHost &host)
{
    // Counts every recorded request whose path begins with "/image", found or not; icons served
    // under "/icon" stay out. Clear the server's record first to count only what the window asks
    // for.
    int count = 0;
    for (const mctest::RecordedRequest &request : host.server.requests())
        count += request.path.startsWith("/image") ? 1 : 0;
    return count;
}

} // namespace

// Every test builds its own host and window, so the tests share only the ratio, set once before
// them, and the process-wide download limits, which cleanup() puts back.
class tst_Pictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    // QtTest pairs a test with its table by name: the slot with the suffix _data runs first and
    // the test then runs once for each row. Renaming one without the other breaks the pair.
    void skinPicturesWithinTheirBox_data();
    void skinPicturesWithinTheirBox();
    void skinPicturesSharp();
    void detailPictureFitsThePane_data();
    void detailPictureFitsThePane();
    void detailPictureDecodedAtShownSize();
    void messageWithoutPicture_data();
    void messageWithoutPicture();
    void rowIconsKeepAspectAndRatio_data();
    void rowIconsKeepAspectAndRatio();
    void sharedIconAddresses();
    void sharedAnimatedIcons();
    void animatedIconsWithinTheirBudget();
    void giantGifCanvasRefused();
    void boundedDownloads_data();
    void boundedDownloads();
    void detailCacheBounded();
    void animationFitsThePane();
    void loadingAnimationsStop();
    void everyFormatChecked_data();
    void everyFormatChecked();
    void everyAnimationFrameChecked_data();
    void everyAnimationFrameChecked();

private:
    // Device pixels per logical pixel, set by initTestCase(). Expected pixmap sizes are logical
    // sizes times this: a 40 x 40 icon is 80 x 80 pixels at a ratio of 2.
    qreal m_ratio = 1.0;
};

void tst_Pictures::initTestCase()
{
    // The ratio this run is meant to have; a run that does not get it tests nothing new.
    const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
    // A factor that is not a number becomes 0 and fails the comparison below. So does a screen
    // with a scale of its own, because the factor multiplies that scale rather than replacing it.
    m_ratio = factor.isEmpty() ? 1.0 : factor.toDouble();
    QCOMPARE(qApp->devicePixelRatio(), m_ratio);
}

void tst_Pictures::cleanup()
{
    // Runs after every row of every test, also one that failed half-way, so the short limits set
    // by boundedDownloads() cannot reach a later test.
    BoundedReplyLimits::Reset();
}

void tst_Pictures::skinPicturesWithinTheirBox_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("shown");
    // The smaller of the two scales wins: for 600 x 300 in the box of 288 x 200 that is 288/600 =
    // 0.48 against 200/300 = 0.67, giving 288 x 144. For 300 x 600 the height decides, 200/600,
    // giving 100 x 200. A picture smaller than the box is not scaled up.
    QTest::newRow("failed, wide") << "failed.png" << QSize(600, 300) << QSize(288, 144);
    QTest::newRow("failed, tall") << "failed.png" << QSize(300, 600) << QSize(100, 200);
    QTest::newRow("failed, small") << "failed.png" << QSize(16, 16) << QSize(16, 16);
    QTest::newRow("empty, square") << "empty.png" << QSize(1000, 1000) << QSize(200, 200);
    QTest::newRow("empty, a little larger") << "empty.png" << QSize(400, 250) << QSize(288, 180);
}

void tst_Pictures::skinPicturesWithinTheirBox()
{
    QFETCH(QString, file);
    QFETCH(QSize, source);
    QFETCH(QSize, shown);
    UiTestHost host;
    QVERIFY(host.start());
    QVERIFY(host.host.writeFile("MessageCenter/skin/" + file, uitest::pngBytes(source, kPictureColour)));
    // The file's name picks the page: failed.png shows only after a load that fails, empty.png
    // only after one that brings no messages.
    const bool failed = file == QLatin1String("failed.png");
    if (failed)
        QVERIFY(host.loadFailing());
    else
        QVERIFY(host.load({}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QLabel *label = failed ? dialog->ui().m_pLabelFailedImage : dialog->ui().m_pLabelEmptyImage;
    QVERIFY(label->isVisible());
    QCOMPARE(label->size(), QSize(288, 200));
    const QRectF painted = uitest::paintedRect(label, kPictureColour);
    QCOMPARE(painted.size(), QSizeF(shown));
    QVERIFY(QRectF(0, 0, 288, 200).contains(painted));
    // Scaled to device pixels: never fewer than the screen shows, never more than the source has.
    const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
    // The ratio can change the case. A 400 x 250 source is too large for 288 x 200 at a ratio of 1
    // and becomes 288 x 180, but at 2 the box has 576 x 400 device pixels, so the source keeps its
    // own pixels although it is still drawn at 288 x 180.
    const QSize expectedDevice = source.width() <= 288 * m_ratio && source.height() <= 200 * m_ratio
        ? source
        : shown * m_ratio;
    QCOMPARE(pixmap.size(), expectedDevice);
}

void tst_Pictures::skinPicturesSharp()
{
    UiTestHost host;
    QVERIFY(host.start());
    // Exactly as many pixels as the screen shows for the box: drawn pixel for pixel.
    const QSize device = QSize(288, 200) * m_ratio;
    QVERIFY(host.host.writeFile("MessageCenter/skin/empty.png", uitest::pngBytes(stripes(device))));
    QVERIFY(host.load({}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    const QImage image = grabImage(dialog->ui().m_pLabelEmptyImage);
    // The size comes first: the stripe check reads pixels at device positions, which must lie
    // inside the grab.
    QCOMPARE(image.size(), device);
    QVERIFY(stripesIntact(image, QRect(QPoint(), device)));
}

void tst_Pictures::detailPictureFitsThePane_data()
{
    QTest::addColumn<QSize>("source");
    // A lower bound for the longer side as shown, in logical pixels. The wide banner is held by
    // the pane's width, the others by the height left below the text, so their bound is lower. The
    // 92 x 70 picture can reach 250 only by being enlarged.
    QTest::addColumn<int>("minimumSide");
    QTest::newRow("wide banner") << QSize(600, 300) << 400;
    QTest::newRow("tall poster") << QSize(300, 600) << 250;
    QTest::newRow("square") << QSize(500, 500) << 250;
    QTest::newRow("small, scaled up") << QSize(92, 70) << 250;
}

void tst_Pictures::detailPictureFitsThePane()
{
    QFETCH(QSize, source);
    QFETCH(int, minimumSide);
    UiTestHost host;
    QVERIFY(host.start());
    // The frame grows with the source so that it survives scaling down: 15 pixels for a width of
    // 600, 7 for 300, and at least 4, which the width of 92 needs.
    host.server.setFile("/image/1", framedPng(source, qMax(4, source.width() / 40)), "image/png");
    QVERIFY(host.load({message(host, 1)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    // The minimum sides in the table hold for this window size; if the window changes, they have
    // to be measured anew.
    QCOMPARE(dialog->size(), QSize(749, 395));
    QTRY_VERIFY(!dialog->ui().m_pLabelImage->image().isNull());

    const QRectF picture = settledPicture(*dialog);
    // The shape is compared by cross-multiplying, which avoids a division. For a 600 x 300 source,
    // 408 x 204 differs by 0, and 408 x 205 by 600, which is just allowed; 408 x 206 differs by
    // 1200 and fails.
    QVERIFY(!picture.isEmpty());
    // Its own shape, within a pixel of rounding.
    QVERIFY2(qAbs(picture.width() * source.height() - picture.height() * source.width())
                 <= qMax(source.width(), source.height()),
             qPrintable(QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height())));
    // Whole: its frame shows on every side, inside the pane and below the text.
    QVERIFY(frameShowsOnEverySide(*dialog, picture));
    // A label's position is relative to its parent, while the picture was measured in the window's
    // coordinates, so the text's corner is mapped to the window before the two are compared.
    const QRect text(dialog->ui().label_msg_text->mapTo(dialog.get(), QPoint()), dialog->ui().label_msg_text->size());
    QVERIFY(picture.top() >= text.bottom());
    QVERIFY(picture.bottom() <= dialog->ui().msgBackWidget->geometry().bottom());
    QVERIFY(picture.right() <= dialog->width());
    // And as large as the pane lets it be.
    QVERIFY(qMax(picture.width(), picture.height()) >= minimumSide);
}

void tst_Pictures::detailPictureDecodedAtShownSize()
{
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setFile("/image/1", uitest::pngBytes(QSize(4000, 2000), kPictureColour), "image/png");
    QVERIFY(host.load({message(host, 1)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *label = dialog->ui().m_pLabelImage;
    QTRY_VERIFY(!label->image().isNull());
    // Held at the device pixels of the pane's width, not at its own 4000 x 2000.
    QVERIFY(!settledPicture(*dialog, kPictureColour).isEmpty());
    // Measured only once the layout has settled, because the pane's size, and with it the size to
    // decode for, can still change until then. A 4000 x 2000 picture fitted to a width of 408 is
    // 204 high; at a ratio of 2 the label holds 816 x 408 pixels.
    const QRectF painted = uitest::paintedRect(label, kPictureColour);
    QCOMPARE(painted.width(), 408.0);
    QCOMPARE(label->image().size(), QSize(408, 204) * m_ratio);
}

void tst_Pictures::messageWithoutPicture_data()
{
    QTest::addColumn<QString>("address");
    // "asked" tells whether a request reaches the server, "failed" whether the pane reports an
    // error. The two are independent: blank addresses count as no picture at all, while the ftp
    // address fails without a request.
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("failed");
    QTest::newRow("no address") << "" << false << false;
    QTest::newRow("white space") << " \t " << false << false;
    QTest::newRow("not found") << "/image/missing" << true << true;
    QTest::newRow("not a web address") << "ftp://127.0.0.1/picture.png" << false << true;
}

void tst_Pictures::messageWithoutPicture()
{
    QFETCH(QString, address);
    QFETCH(bool, asked);
    QFETCH(bool, failed);
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m = message(host, 1);
    // Paths are completed with the test server's address; the other texts go into the message just
    // as they stand.
    m.image = address.startsWith(QLatin1Char('/')) ? host.url(address.toLatin1()) : address;
    QVERIFY(host.load({m}));
    // Cleared after the load, so that the count below covers only what the window itself requests.
    host.server.clearRequests();
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    // Waits for the first row to be selected before looking at the picture. Until then the picture
    // need not have started loading, and "not loading" would pass without meaning anything.
    QTRY_COMPARE(dialog->buttonGroup().checkedId(), 0);
    QTRY_VERIFY(!picture->isLoading());
    QCOMPARE(picture->isFailed(), failed);
    QCOMPARE(imageRequests(host), asked ? 1 : 0);
    // Without a picture the text stands alone; a picture that fails still says so.
    QCOMPARE(picture->isVisible(), failed);
    QVERIFY(dialog->ui().label_msg_text->isVisible());
    QCOMPARE(dialog->ui().label_msg_text->text(), m.content);
}

void tst_Pictures::rowIconsKeepAspectAndRatio_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QRectF>("painted");
    // The picture is centred in the 40 x 40 box. 80 x 40 is halved to 40 x 20, which leaves (40 -
    // 20) / 2 = 10 above it; 24 x 12 keeps its size and starts at (40 - 24) / 2 = 8 and (40 - 12)
    // / 2 = 14.
    QTest::newRow("wide") << QSize(80, 40) << QRectF(0, 10, 40, 20);
    QTest::newRow("tall") << QSize(40, 80) << QRectF(10, 0, 20, 40);
    QTest::newRow("huge, wide") << QSize(4096, 2048) << QRectF(0, 10, 40, 20);
    QTest::newRow("small") << QSize(24, 12) << QRectF(8, 14, 24, 12);
}

void tst_Pictures::rowIconsKeepAspectAndRatio()
{
    QFETCH(QSize, source);
    QFETCH(QRectF, painted);
    UiTestHost host;
    QVERIFY(host.start());
    TestMessage m = message(host, 1);
    m.thumbnail = host.url("/icon/1.png");
    host.server.setFile("/icon/1.png", uitest::pngBytes(source, kPictureColour), "image/png");
    QVERIFY(host.load({m}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    auto *row = qobject_cast<CMessageItem *>(dialog->buttonGroup().button(0));
    QLabel *icon = row->ui().m_pLabelIcon;
    QTRY_VERIFY(!icon->pixmap(Qt::ReturnByValue).isNull());
    // The painted part may be smaller than the pixmap: a wide icon covers 40 x 20 of it, while the
    // pixmap itself spans the whole box, margins included.
    QCOMPARE(uitest::paintedRect(icon, kPictureColour), painted);
    // Decoded for the 40 x 40 box at the screen's ratio, however large it came.
    QCOMPARE(icon->pixmap(Qt::ReturnByValue).size(), QSize(40, 40) * m_ratio);
}

void tst_Pictures::sharedIconAddresses()
{
    constexpr int kRows = 1000;
    constexpr int kAddresses = 20;
    UiTestHost host;
    QVERIFY(host.start());
    QList<TestMessage> messages;
    for (int i = 0; i < kRows; ++i) {
        TestMessage m = message(host, i + 1);
        // Rows 0, 20, 40 and so on share an address, which makes 50 rows for each of the 20.
        m.thumbnail = host.url("/icon/" + QByteArray::number(i % kAddresses) + ".png");
        messages.append(m);
    }
    QList<QColor> colours;
    for (int i = 0; i < kAddresses; ++i) {
        // The hues run from 0 to 19 * 17 = 323, below the full circle of 360, so no two addresses
        // share a colour and a swapped icon is noticed.
        colours.append(QColor::fromHsv(i * 17, 220, 220));
        host.server.setFile("/icon/" + QByteArray::number(i) + ".png", uitest::pngBytes(QSize(40, 40), colours.last()),
                            "image/png");
    }
    QVERIFY(host.load(messages));
    host.server.clearRequests();
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    // Rows past the first screenful are built in slices after the first paint.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->buttonGroup().buttons().size(), kRows, 15000);
    // Taken only after all rows exist, since this list is a copy and would not grow with the
    // group.
    const QList<QAbstractButton *> rows = dialog->buttonGroup().buttons();
    auto iconOf = [&dialog](int id) {
        return qobject_cast<CMessageItem *>(dialog->buttonGroup().button(id))->ui().m_pLabelIcon->pixmap(Qt::ReturnByValue);
    };
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(rows.begin(), rows.end(), [&iconOf, &dialog](QAbstractButton *row) {
                                 return !iconOf(dialog->buttonGroup().id(row)).isNull();
                             }),
                             15000);
    int iconRequests = 0;
    for (int i = 0; i < kAddresses; ++i) {
        const QByteArray path = "/icon/" + QByteArray::number(i) + ".png";
        QCOMPARE(host.server.requestCount(path), 1);
        iconRequests += host.server.requestCount(path);
    }
    QCOMPARE(iconRequests, kAddresses);
    // Every row shows its own icon, and rows of one address share one decoded pixmap.
    for (int id = 0; id < kRows; ++id) {
        // The centre pixel tells whose icon it is. Equal cache keys mean that two pixmaps share
        // their data rather than merely look alike: row 47, for example, is held against row 7.
        const QPixmap icon = iconOf(id);
        QCOMPARE(icon.toImage().pixel(icon.width() / 2, icon.height() / 2), colours.at(id % kAddresses).rgb());
        QCOMPARE(icon.cacheKey(), iconOf(id % kAddresses).cacheKey());
    }
}

void tst_Pictures::sharedAnimatedIcons()
{
    constexpr int kRows = 60;
    UiTestHost host;
    QVERIFY(host.start());
    QList<TestMessage> messages;
    for (int i = 0; i < kRows; ++i) {
        TestMessage m = message(host, i + 1);
        m.thumbnail = host.url("/icon/" + QByteArray::number(i % 2) + ".gif");
        messages.append(m);
    }
    for (int i = 0; i < 2; ++i)
        host.server.setFile("/icon/" + QByteArray::number(i) + ".gif", uitest::gifBytes(host.host), "image/gif");
    QVERIFY(host.load(messages));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QTRY_COMPARE(dialog->buttonGroup().buttons().size(), kRows);
    auto movieOf = [&dialog](int id) {
        return qobject_cast<CMessageItem *>(dialog->buttonGroup().button(id))->ui().m_pLabelIcon->movie();
    };
    QTRY_VERIFY(movieOf(0) && movieOf(1));
    // Both addresses serve the same bytes, yet each has its own movie: sharing goes by address,
    // not by content. Even rows must therefore hold the movie of row 0, odd ones that of row 1.
    QVERIFY(movieOf(0) != movieOf(1));
    for (int id = 0; id < kRows; ++id)
        QCOMPARE(movieOf(id), movieOf(id % 2));
    QCOMPARE(movieOf(0)->state(), QMovie::Running);
    // Its frames come at the icon's device size: scaled once per frame, by the decoder.
    QCOMPARE(movieOf(0)->currentPixmap().size(), QSize(40, 40) * m_ratio);
    // QPointer turns null when its object is deleted, so the check after the reset shows that the
    // movie goes with the window and does not outlive it.
    QPointer<QMovie> movie = movieOf(0);
    dialog.reset();
    QVERIFY(!movie);
}

void tst_Pictures::animatedIconsWithinTheirBudget()
{
    // The skin's animation on a 2048 x 2048 canvas: its decoder holds two such frames, 32 MiB.
    UiTestHost host;
    QVERIFY(host.start());
    const QByteArray gif = gifOnCanvas(host, 2048);
    QVERIFY(!gif.isEmpty());
    QList<TestMessage> messages;
    for (int i = 0; i < 4; ++i) {
        TestMessage m = message(host, i + 1);
        m.thumbnail = host.url("/icon/" + QByteArray::number(i) + ".gif");
        host.server.setFile("/icon/" + QByteArray::number(i) + ".gif", gif, "image/gif");
        messages.append(m);
    }
    QVERIFY(host.load(messages));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    auto iconOf = [&dialog](int id) {
        return qobject_cast<CMessageItem *>(dialog->buttonGroup().button(id))->ui().m_pLabelIcon;
    };
    // An icon counts as shown whether it animates or stands still. Waiting for all four matters
    // because an icon that had not arrived yet would otherwise pass for one left without
    // animation.
    auto shown = [&iconOf] {
        int count = 0;
        for (int id = 0; id < 4; ++id)
            count += iconOf(id)->movie() || !iconOf(id)->pixmap(Qt::ReturnByValue).isNull() ? 1 : 0;
        return count;
    };
    QTRY_COMPARE(shown(), 4);
    // Two animate within the 64 MiB the window allows its icon decoders; the others show their first frame.
    int animated = 0;
    for (int id = 0; id < 4; ++id)
        animated += iconOf(id)->movie() ? 1 : 0;
    QCOMPARE(animated, 2);
    QVERIFY(dialog->pictureStore()->animationBytes() <= CPictureStore::kAnimationBudgetBytes);
}

void tst_Pictures::giantGifCanvasRefused()
{
    // Tiny frames on a 20000 x 20000 logical screen: the decoder would paint them on 1.6 GB.
    UiTestHost host;
    QVERIFY(host.start());
    const QByteArray gif = gifOnCanvas(host, 20000);
    QVERIFY(!gif.isEmpty());
    host.server.setFile("/image/1", gif, "image/gif");
    host.server.setFile("/icon/1.gif", gif, "image/gif");
    TestMessage m = message(host, 1);
    m.thumbnail = host.url("/icon/1.gif");
    QVERIFY(host.load({m}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    QTRY_VERIFY(picture->isFailed());
    // First the request, then the end of all downloads. Without the first wait, the store could be
    // idle simply because the icon had not been asked for, and the empty label would prove
    // nothing.
    QTRY_COMPARE(host.server.requestCount("/icon/1.gif"), 1);
    QTRY_COMPARE(dialog->pictureStore()->downloadsInFlight(), 0);
    QLabel *icon = qobject_cast<CMessageItem *>(dialog->buttonGroup().button(0))->ui().m_pLabelIcon;
    QVERIFY(!icon->movie());
    QVERIFY(icon->pixmap(Qt::ReturnByValue).isNull());
}

void tst_Pictures::boundedDownloads_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("trickled, a byte every half second") << "trickle";
    QTest::newRow("silent") << "silent";
    QTest::newRow("larger than the cap") << "large";
}

void tst_Pictures::boundedDownloads()
{
    QFETCH(QString, kind);
    // Bounds short enough for a test; the kinds of end are what is checked.
    BoundedReplyLimits::Override(BoundedReply::Kind::Picture, {64 * 1024, 800, 2500});
    UiTestHost host;
    QVERIFY(host.start());
    mctest::ScriptedReply reply{200, {}, uitest::pngBytes(QSize(64, 64), kPictureColour), "image/png"};
    if (kind == QLatin1String("trickle")) {
        // At one byte every 500 ms only about eight bytes arrive within the four seconds allowed
        // below, far too few for a PNG. The failure must therefore come from the limits and not
        // from broken data.
        reply.bytesPerChunk = 1;
        reply.chunkDelayMs = 500;
    } else if (kind == QLatin1String("silent")) {
        reply.neverAnswer = true;
    } else {
        // Starts as a real PNG and goes on with 512 KiB of filler, well over the 64 * 1024 set
        // above. At 16 KiB every 5 ms it would all be sent in under 200 ms, so it is the size and
        // not the time that ends it.
        reply.body = uitest::pngBytes(QSize(8, 8), kPictureColour) + QByteArray(512 * 1024, 'x');
        reply.bytesPerChunk = 16 * 1024;
        reply.chunkDelayMs = 5;
    }
    host.server.setReply("/image/1", reply);
    TestMessage m = message(host, 1);
    m.thumbnail = host.url("/image/1");
    QVERIFY(host.load({m}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QElapsedTimer timer;
    timer.start();
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    QTRY_VERIFY_WITH_TIMEOUT(picture->isFailed(), 6000);
    // The wait above runs longer than this bound, so a failure that comes too late is told apart
    // from one that never comes.
    QVERIFY(timer.elapsed() < 4000);
    QVERIFY(!picture->isLoading());
    // The icon of the same address shared the download and ended with it.
    QCOMPARE(host.server.requestCount("/image/1"), 1);
    auto *row = qobject_cast<CMessageItem *>(dialog->buttonGroup().button(0));
    QVERIFY(row->ui().m_pLabelIcon->pixmap(Qt::ReturnByValue).isNull());
}

void tst_Pictures::detailCacheBounded()
{
    // Fifteen pictures of 4 MiB each as decoded, one after the other, past the 48 MiB bound.
    constexpr int kPictures = 15;
    constexpr int kSide = 1024;
    UiTestHost host;
    QVERIFY(host.start());
    auto path = [](int i) { return "/big/" + QByteArray::number(i); };
    for (int i = 0; i < kPictures; ++i)
        host.server.setFile(path(i), uitest::pngBytes(QSize(kSide, kSide), QColor::fromHsv(i * 20, 200, 200)), "image/png");
    QObject context;
    CPictureStore store(host.manager.networkManager(), nullptr);
    // The ratio is fixed at 1 rather than taken from the run, so each picture decodes to 1024 *
    // 1024 * 4 bytes = 4 MiB in both runs and the sums below hold.
    const auto target = [] { return CPictureStore::Target{QSize(kSide, kSide), 1.0}; };
    // Returns only when the picture has arrived with an image, or false after five seconds. The
    // pictures are thus fetched strictly one after the other, which settles which of them is the
    // least recently used.
    auto fetch = [&](int i) {
        bool done = false;
        store.FetchPicture(host.url(path(i)), target, &context, [&done](const CPictureStore::Picture &picture) {
            done = !picture.still.isNull();
        });
        return QTest::qWaitFor([&done] { return done; }, 5000);
    };
    for (int i = 0; i < kPictures; ++i)
        QVERIFY(fetch(i));
    const qint64 pictureBytes = qint64(kSide) * kSide * 4;
    // Fifteen pictures need 60 MiB, so some must go. The two checks together put the total above
    // 44 MiB and at most at 48: the store drops enough to keep its bound, but not a whole picture
    // more than it has to.
    QVERIFY(store.detailBytes() <= CPictureStore::kDetailBudgetBytes);
    QVERIFY(store.detailBytes() > CPictureStore::kDetailBudgetBytes - pictureBytes);
    // The least recently shown went; the last is still at hand.
    QVERIFY(fetch(kPictures - 1));
    // Still one request, so the second fetch was answered from the cache. The last picture is
    // tried before picture 0, because fetching picture 0 again changes what the cache holds.
    QCOMPARE(host.server.requestCount(path(kPictures - 1)), 1);
    QVERIFY(fetch(0));
    QCOMPARE(host.server.requestCount(path(0)), 2);
}

void tst_Pictures::animationFitsThePane()
{
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setFile("/image/1", uitest::gifBytes(host.host), "image/gif");
    QVERIFY(host.load({message(host, 1)}));
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    // While the download runs, the label's movie is its loading animation; only a different one is
    // the message's own.
    QTRY_VERIFY(picture->movie() && picture->movie() != picture->loadingMovie());
    QMovie *movie = picture->movie();
    QTRY_VERIFY(!movie->currentPixmap().isNull());
    // The store is the movie's parent and so deletes it; the label only shows it.
    QCOMPARE(movie->parent(), dialog->pictureStore());
    // The square frames fill the shorter side of the pane, whole, in the window as shown.
    movie->setPaused(true);
    // The movie is paused first, so that the colour read from the middle of this frame is still
    // the one on screen while settledPicture() compares several grabs.
    const QImage frame = movie->currentImage();
    const QColor colour = frame.pixelColor(frame.width() / 2, frame.height() / 2);
    const QRectF shown = settledPicture(*dialog, colour);
    QCOMPARE(shown.width(), shown.height());
    QVERIFY(shown.height() > 250);
    QVERIFY(shown.top() >= dialog->ui().label_msg_text->mapTo(dialog.get(), QPoint()).y());
    QVERIFY(shown.bottom() <= dialog->ui().msgBackWidget->geometry().bottom());
}

void tst_Pictures::loadingAnimationsStop()
{
    UiTestHost host;
    QVERIFY(host.start());
    mctest::ScriptedReply slow{200, {}, uitest::pngBytes(QSize(60, 60), kPictureColour), "image/png"};
    // The delay keeps the picture loading long enough for the check of isLoading() below to see
    // it; an immediate answer could slip by between two polls.
    slow.delayMs = 300;
    host.server.setReply("/image/1", slow);
    // The list comes late, so that the window opens on its loading page.
    const QByteArray list = uitest::listReply({message(host, 1)});
    mctest::ScriptedReply late{200, {}, list};
    late.delayMs = 800;
    host.server.setReply(mctest::FakeHost::kMsgPath, late);
    host.server.setReply(mctest::FakeHost::kMsgByIdPath, mctest::ScriptedReply{200, {}, list});
    // Not waited for, unlike the loads in the other tests: the window has to open while the list
    // is still 800 ms away.
    host.manager.LoadMessage();
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    QCOMPARE(dialog->ui().msgBackWidget->currentIndex(), int(RQUI::RQCAdvPushDialogUI::PageLoading));
    QCOMPARE(dialog->loadingMovie()->state(), QMovie::Running);

    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui().msgBackWidget->currentIndex(), int(RQUI::RQCAdvPushDialogUI::PageList), 10000);
    // The loading page's animation stops with the page.
    QCOMPARE(dialog->loadingMovie()->state(), QMovie::NotRunning);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    QTRY_VERIFY(picture->isLoading());
    QTRY_VERIFY(!picture->image().isNull());
    // And the picture's own stops when the picture shows.
    QCOMPARE(picture->loadingMovie()->state(), QMovie::NotRunning);
    // With the loading animation stopped, the label must also have let go of it, or it would show
    // a frozen frame of it instead of the picture.
    QVERIFY(picture->movie() != picture->loadingMovie());
}

void tst_Pictures::everyFormatChecked_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("shown");
    for (const char *format : {"png", "jpeg", "bmp", "ico", "cur", "tiff", "webp"})
        QTest::newRow(format) << uitest::writtenPicture(QSize(300, 200), kPictureColour, format) << true;
    // Built by hand, as Qt's TGA support reads the format but does not write it.
    QTest::newRow("tga") << uitest::tgaBytes(QSize(300, 200), kPictureColour) << true;
    // Containers whose first size is small and whose other is not: refused before any decode.
    const QSize huge(20000, 20000);
    // An icon's directory has one byte for each side, in which 0 stands for 256. It cannot express
    // 20000, so the true size is found only in the embedded PNG.
    QTest::newRow("ico listing 256 x 256, a png of 20000 x 20000")
        << uitest::iconFile({{QSize(0, 0), uitest::hugePngBytes(huge)}}) << false;
    // The first entry is a sound 16 x 16 icon, so a check that stopped there would let the file
    // through.
    QTest::newRow("cur, second entry a png of 20000 x 20000")
        << uitest::iconFile({{QSize(16, 16), uitest::iconDib(QSize(16, 16), kPictureColour)}, {QSize(0, 0), uitest::hugePngBytes(huge)}}, true)
        << false;
    QTest::newRow("tiff, second directory of 20000 x 20000") << uitest::tiffFile({QSize(64, 64), huge}) << false;
    QTest::newRow("webp, frame of 20000 x 20000") << uitest::animatedWebP(QSize(64, 64), huge, kPictureColour) << false;
    // Formats that Qt reads but whose true size is not read here.
    for (const char *format : {"ppm", "xpm", "xbm", "wbmp", "icns"})
        QTest::newRow(format) << uitest::writtenPicture(QSize(300, 200), kPictureColour, format) << false;
}

void tst_Pictures::everyFormatChecked()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, shown);
    // Empty data would be refused as well, and the rows that expect a refusal would then pass
    // without testing their format.
    QVERIFY(!data.isEmpty());
    UiTestHost host;
    QVERIFY(host.start());
    // Served under a neutral type, so that the answer's header does not name the format and only
    // the bytes can.
    host.server.setFile("/image/1", data, "application/octet-stream");
    // The row's icon and the detail share one download.
    TestMessage m = message(host, 1);
    m.thumbnail = host.url("/image/1");
    QVERIFY(host.load({m}));
    mctest::LogCapture log;
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    QTRY_VERIFY(!picture->isLoading() && (picture->isFailed() || !picture->image().isNull()));
    // The icon is decoded for its own size, apart from the detail picture, so the wait for the
    // detail alone would not cover it.
    QTRY_COMPARE(dialog->pictureStore()->decodesInFlight(), 0);
    QCOMPARE(host.server.requestCount("/image/1"), 1);
    QCOMPARE(!picture->image().isNull(), shown);
    QCOMPARE(picture->isFailed(), !shown);
    QCOMPARE(!iconLabel(*dialog, 0)->pixmap(Qt::ReturnByValue).isNull(), shown);
    // Icon and detail share one address here, hence one download and a single warning.
    QCOMPARE(refusals(log), shown ? 0 : 1);
    if (shown)
        QVERIFY(!settledPicture(*dialog, kPictureColour).isEmpty());
}

void tst_Pictures::everyAnimationFrameChecked_data()
{
    QTest::addColumn<QByteArray>("gif");
    QTest::addColumn<QString>("shownAs");
    // 2000 full frames: their number alone must not keep a picture from animating, as the first
    // row expects.
    QList<QSize> frames;
    for (int i = 0; i < 2000; ++i)
        frames.append(QSize(1000, 1000));
    QTest::newRow("2000 frames of 1000 x 1000") << uitest::flatGif(QSize(1000, 1000), frames) << "animation";
    // A first frame within every budget, then one that the GUI thread would decode for a second.
    QTest::newRow("second frame of 20000 x 20000") << uitest::flatGif(QSize(100, 100), {QSize(100, 100), QSize(20000, 20000)})
                                                   << "nothing";
    // The first frame is small enough to show, but the second is too costly to animate, so the
    // picture falls back to its first frame instead of being refused.
    QTest::newRow("second frame of 1400 x 1400") << uitest::flatGif(QSize(1400, 1400), {QSize(100, 100), QSize(1400, 1400)})
                                                 << "still";
    // The frames are as large as those of the first row and far fewer, yet this one stays still:
    // the decision depends on more than the pixel count.
    QTest::newRow("1000 x 1000 frames, barely compressible")
        << uitest::flatGif(QSize(1000, 1000), {QSize(1000, 1000), QSize(1000, 1000)}, true) << "still";
}

void tst_Pictures::everyAnimationFrameChecked()
{
    QFETCH(QByteArray, gif);
    QFETCH(QString, shownAs);
    UiTestHost host;
    QVERIFY(host.start());
    host.server.setFile("/image/1", gif, "image/gif");
    host.server.setFile("/icon/1.gif", gif, "image/gif");
    TestMessage m = message(host, 1);
    m.thumbnail = host.url("/icon/1.gif");
    QVERIFY(host.load({m}));
    mctest::LogCapture log;
    auto dialog = openDialog(host);
    QVERIFY(dialog);
    RQUI::ClickableLabel *picture = dialog->ui().m_pLabelImage;
    // The movie counts only once loading is over, since until then it may be the loading
    // animation.
    QTRY_VERIFY(!picture->isLoading() && (picture->isFailed() || !picture->image().isNull() || picture->movie()));
    // Downloads are awaited before decodes, because a decode starts from downloaded data: in the
    // other order the decoder could look idle just before its work arrives.
    QTRY_COMPARE(dialog->pictureStore()->downloadsInFlight(), 0);
    QTRY_COMPARE(dialog->pictureStore()->decodesInFlight(), 0);
    QLabel *icon = iconLabel(*dialog, 0);
    const bool animates = shownAs == QLatin1String("animation");
    const bool still = shownAs == QLatin1String("still");
    // For a still or refused picture this also demands that the loading animation has been taken
    // off the label.
    QCOMPARE(picture->movie() != nullptr, animates);
    QCOMPARE(icon->movie() != nullptr, animates);
    QCOMPARE(!picture->image().isNull(), still);
    QCOMPARE(!icon->pixmap(Qt::ReturnByValue).isNull(), still);
    QCOMPARE(picture->isFailed(), !animates && !still);
    // One warning for each of the two downloads of a refused picture.
    QCOMPARE(refusals(log), animates || still ? 0 : 2);
    // Getting past frame 0 shows that the animation really runs and is not merely set on the
    // label.
    if (animates)
        QTRY_VERIFY(picture->movie()->currentFrameNumber() > 0);
}

QTEST_MAIN(tst_Pictures)
#include "tst_pictures.moc"
