// The GIF encoder and the drawn pictures, read back with Qt's own decoders.

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QtTest>

#include "GifWriter.h"
#include "PictureFactory.h"
#include "PictureSpec.h"

namespace {
// Colours of the encoder's palette cube map onto themselves, so a round trip is exact.
QRgb cubeColour(quint32 n)
{
    // The number is read as three base-6 digits, red first, each a step of 51 from 0 to 255. For
    // example 43 is 1 + 6 + 36 and gives (51, 51, 51), while 215 gives white.
    return qRgb(int(n % 6) * 51, int(n / 6 % 6) * 51, int(n / 36 % 6) * 51);
}

QImage patternFrame(const QSize &size, int seed, bool noisy)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed makes the noise the same on each run, so a failure can be repeated.
    QRandomGenerator random{quint32(seed)};
    // The pattern has blocks 7 pixels wide and 5 high. At x = 20, y = 12 with seed 1 the number is
    // 2 + 2 + 1 = 5, pure red. Both ways keep the number below 216, the size of the colour cube.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, cubeColour(noisy ? random.bounded(216u) : quint32((x / 7 + y / 5 + seed) % 216)));
    return image;
}

QVector<QImage> decodeAll(const QByteArray &bytes, int *loopCount)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "gif");
    QVector<QImage> frames;
    // A null image ends the loop, whether the data ran out or could not be decoded. The frames are
    // converted to the format of patternFrame so that the two can be compared directly.
    for (QImage frame = reader.read(); !frame.isNull(); frame = reader.read())
        frames.append(frame.convertToFormat(QImage::Format_RGB32));
    *loopCount = reader.loopCount();
    return frames;
}
}

class TestGifWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data();
    void roundTrip();
    void emptyInputGivesNothing();
    void drawnPictures_data();
    void drawnPictures();
    void unknownKindOrSuffixGivesNothing();
};

void TestGifWriter::roundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("frames");
    QTest::addColumn<bool>("noisy");

    QTest::newRow("one pixel") << QSize(1, 1) << 1 << false;
    QTest::newRow("pattern, three frames") << QSize(64, 48) << 3 << false;
    // Noise fills the 4096-entry table many times over, so the clear-and-restart path runs.
    QTest::newRow("noise, table restarts") << QSize(320, 200) << 2 << true;
    // Three short rows of 37 pixels show that rows of an odd width come back in place.
    QTest::newRow("odd width") << QSize(37, 3) << 2 << true;
}

void TestGifWriter::roundTrip()
{
    QFETCH(QSize, size);
    QFETCH(int, frames);
    QFETCH(bool, noisy);

    QVector<QImage> input;
    // The seed changes with the frame, so frames that were swapped or repeated would not compare
    // equal.
    for (int i = 0; i < frames; ++i)
        input.append(patternFrame(size, i + 1, noisy));
    const QByteArray gif = GifWriter::encode(input, 100);
    QVERIFY(gif.startsWith("GIF89a"));

    int loopCount = 0;
    const QVector<QImage> decoded = decodeAll(gif, &loopCount);
    // The count is checked first, because the loop below indexes the decoded frames.
    QCOMPARE(decoded.size(), frames);
    for (int i = 0; i < frames; ++i)
        QCOMPARE(decoded.at(i), input.at(i));
    // Qt reports endless repetition as -1. A single frame has nothing to repeat, so its loop count
    // is left open.
    if (frames > 1)
        QCOMPARE(loopCount, -1);
}

void TestGifWriter::emptyInputGivesNothing()
{
    // No frames at all and one null frame are separate cases, and each must give empty bytes.
    QVERIFY(GifWriter::encode({}, 100).isEmpty());
    QVERIFY(GifWriter::encode({QImage()}, 100).isEmpty());
}

// The file name's suffix decides the format and the kind decides the size, since drawnPictures
// sets no size of its own.
void TestGifWriter::drawnPictures_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("frames");

    QTest::newRow("icon png") << "a.png" << "icon" << QSize(64, 64) << QByteArray("png") << 1;
    QTest::newRow("banner jpeg") << "b.jpg" << "banner" << QSize(462, 350) << QByteArray("jpeg") << 1;
    QTest::newRow("animation gif") << "c.gif" << "animation" << QSize(462, 350) << QByteArray("gif") << 4;
    QTest::newRow("spinner gif") << "loading.gif" << "spinner" << QSize(128, 128) << QByteArray("gif") << 6;
    QTest::newRow("failed png") << "failed.png" << "failed" << QSize(288, 200) << QByteArray("png") << 1;
    QTest::newRow("empty png") << "empty.png" << "empty" << QSize(288, 200) << QByteArray("png") << 1;
}

void TestGifWriter::drawnPictures()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QSize, size);
    QFETCH(QByteArray, format);
    QFETCH(int, frames);

    PictureSpec picture;
    picture.file = file;
    picture.kind = kind;
    picture.text = QStringLiteral("Text");
    picture.colour = QColor("#e4572e");
    picture.frames = frames;
    const QByteArray bytes = PictureFactory::render(picture);

    QBuffer buffer;
    buffer.setData(bytes);
    // No format is named, so the reader has to recognise it from the bytes and can't be misled by
    // the file name.
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), size);
    // A reader may report 0 or 1 for a format without animation, so both count as one frame.
    QCOMPARE(reader.imageCount() > 1 ? reader.imageCount() : 1, frames);
    // Format and size can come from the header alone; reading the picture shows that its pixels
    // decode.
    QVERIFY(!reader.read().isNull());
}

void TestGifWriter::unknownKindOrSuffixGivesNothing()
{
    // One thing is wrong at a time: first an unknown kind with a good suffix, then a known kind
    // with a suffix that has no encoder.
    PictureSpec picture;
    picture.file = QStringLiteral("x.png");
    picture.kind = QStringLiteral("poster");
    QVERIFY(PictureFactory::render(picture).isEmpty());
    picture.kind = QStringLiteral("icon");
    picture.file = QStringLiteral("x.bmp");
    QVERIFY(PictureFactory::render(picture).isEmpty());
}

QTEST_MAIN(TestGifWriter)
#include "tst_gif_writer.moc"
