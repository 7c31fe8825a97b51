// The picture check reads the true size of every image a picture holds, in each format the
// window shows, and the decoder holds to what the check read: a container that lists one
// size and carries another is refused before anything is decoded.

#include <atomic>

#include <QImage>
#include <QImageReader>
#include <QtTest>

#include "PictureFiles.h"
#include "server/BoundedReply.h"
#include "ui/CPictureCheck.h"
#include "ui/CPictureDecoder.h"

using Verdict = CPictureCheck::Verdict;

// QTest::addColumn and QFETCH carry a Verdict inside a QVariant, which needs this declaration. It
// must stand outside the unnamed namespace and before the first column that uses the type.
Q_DECLARE_METATYPE(Verdict)

namespace {

const QColor kColour(200, 30, 40);
// Fits the 40 x 40 box of decodedAsChecked(), so decoding leaves it unscaled. Its sides differ, so
// that a width taken for a height shows.
const QSize kSmall(30, 20);
// Each side still fits a two-byte field, so the GIF and JPEG rows can state this size too.
const QSize kHuge(20000, 20000);
// Where a flat GIF's first image descriptor places its frame.
constexpr int kGifFirstFrameLeft = 53;
// GIF stores the left and top edges as two-byte fields, one after the other. Both offsets hold
// only while flatGif() writes the same number of bytes ahead of its first descriptor.
constexpr int kGifFirstFrameTop = 55;

QByteArray png(const QSize &size)
{
    return uitest::writtenPicture(size, kColour, "png");
}

/// A TIFF of kSmall whose directory lists the image width twice: its first entry says first,
/// and its compression entry (whose default is the same) is turned into a second width.
QByteArray tiffWithSecondWidth(quint32 first, quint32 second)
{
    // 8 + 600 + 2 = 610, with one byte to a pixel: the first directory entry starts there.
    const int entries = 8 + kSmall.width() * kSmall.height() + 2; // header, pixels, entry count
    const int widthEntry = entries;
    // A directory entry takes 12 bytes: tag (2), type (2), count (4), value (4). The fourth entry
    // thus starts at 610 + 36 = 646, and the value of an entry lies 8 bytes into it.
    const int compressionEntry = entries + 3 * 12;
    QByteArray data = uitest::patched(uitest::tiffFile({kSmall}), widthEntry + 8, first, 4);
    // 256 is the tag of the image width. The entry's count is left as it was; its type and value
    // are rewritten below to go with the new tag.
    data = uitest::patched(data, compressionEntry, 256, 2);
    data = uitest::patched(data, compressionEntry + 2, 4, 2); // LONG
    return uitest::patched(data, compressionEntry + 8, second, 4);
}

/// A real JPEG whose frame header says the size given.
QByteArray jpegSaying(const QSize &size)
{
    QByteArray jpeg = uitest::writtenPicture(kSmall, kColour, "jpeg");
    // The marker of a baseline frame header. A progressive JPEG has another one, so the picture
    // written above must be baseline for the offsets below to hold.
    const int frame = jpeg.indexOf("\xff\xc0");
    // Past the marker come a two-byte length and one byte of precision, then the height at 5 and
    // the width at 7, both high byte first, hence the last argument.
    jpeg = uitest::patched(jpeg, frame + 5, quint32(size.height()), 2, true);
    return uitest::patched(jpeg, frame + 7, quint32(size.width()), 2, true);
}

/// A real icon entry whose DIB header says the size given (its height counts the mask too).
QByteArray dibSaying(const QSize &size)
{
    // Only the header is changed; the pixels stay those of a 16 x 16 icon. For 8000 x 16 the
    // height field gets 32, and the check has to halve it again to report 16.
    QByteArray dib = uitest::iconDib(QSize(16, 16), kColour);
    dib = uitest::patched(dib, 4, quint32(size.width()), 4);
    return uitest::patched(dib, 8, quint32(size.height() * 2), 4);
}

// Compares channel by channel, since lossy formats such as JPEG do not give the exact colour back.
// A red of 200 matches anything from 177 to 223.
bool isNear(const QColor &a, const QColor &b)
{
    constexpr int kTolerance = 24;
    return qAbs(a.red() - b.red()) < kTolerance && qAbs(a.green() - b.green()) < kTolerance
        && qAbs(a.blue() - b.blue()) < kTolerance;
}

} // namespace

class tst_PictureCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before the other slots and skips them all if it fails, so a missing
    // plug-in is reported by name and not as a row that fails for no clear reason.
    void initTestCase();
    // A slot ending in _data fills the table for its namesake, which then runs once for each row.
    void trueSizes_data();
    void trueSizes();
    void decodedAsChecked_data();
    void decodedAsChecked();
    void animationFrameWork_data();
    void animationFrameWork();
};

void tst_PictureCheck::initTestCase()
{
    // The formats beyond Qt's own come from the image formats plug-ins that the set-up installs.
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // wbmp and icns are needed although the check refuses them: trueSizes_data() writes a picture
    // in each.
    for (const char *format : {"gif", "ico", "jpeg", "tiff", "webp", "tga", "wbmp", "icns"})
        QVERIFY2(formats.contains(format), format);
}

void tst_PictureCheck::trueSizes_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<Verdict>("verdict");
    // The greatest width and the greatest height found, each on its own. An invalid size means
    // that the row makes no claim about it.
    QTest::addColumn<QSize>("largest");

    const QByteArray dib16 = uitest::iconDib(QSize(16, 16), kColour);
    QTest::newRow("png") << png(kSmall) << Verdict::Accepted << kSmall;
    QTest::newRow("jpeg") << uitest::writtenPicture(kSmall, kColour, "jpeg") << Verdict::Accepted << kSmall;
    // The smaller second frame must not replace the size already found.
    QTest::newRow("gif") << uitest::flatGif(kSmall, {kSmall, QSize(10, 10)}) << Verdict::Accepted << kSmall;
    QTest::newRow("bmp") << uitest::writtenPicture(kSmall, kColour, "bmp") << Verdict::Accepted << kSmall;
    QTest::newRow("ico") << uitest::writtenPicture(kSmall, kColour, "ico") << Verdict::Accepted << kSmall;
    QTest::newRow("cur") << uitest::writtenPicture(kSmall, kColour, "cur") << Verdict::Accepted << kSmall;
    QTest::newRow("ico, png entries") << uitest::iconFile({{QSize(30, 20), png(kSmall)}, {QSize(64, 64), png(QSize(64, 64))}})
                                      << Verdict::Accepted << QSize(64, 64);
    QTest::newRow("tiff") << uitest::writtenPicture(kSmall, kColour, "tiff") << Verdict::Accepted << kSmall;
    // No directory is 64 x 20: the width comes from the second (64 x 10) and the height from the
    // first (30 x 20).
    QTest::newRow("tiff, directories") << uitest::tiffFile({kSmall, QSize(64, 10)}) << Verdict::Accepted << QSize(64, 20);
    QTest::newRow("webp") << uitest::writtenPicture(kSmall, kColour, "webp") << Verdict::Accepted << kSmall;
    QTest::newRow("webp, animated") << uitest::animatedWebP(kSmall, kSmall, kColour) << Verdict::Accepted << kSmall;
    QTest::newRow("tga") << uitest::tgaBytes(kSmall, kColour) << Verdict::Accepted << kSmall;

    // What lies: a small listed size, first frame or first directory, and a huge one behind it.
    QTest::newRow("ico listing 256 x 256, a png of 20000 x 20000")
        << uitest::iconFile({{QSize(0, 0), uitest::hugePngBytes(kHuge)}}) << Verdict::FrameTooLarge << kHuge;
    // The first entry is harmless, so the check has to go through the whole list. An icon lists
    // each side in one byte, where 0 stands for 256.
    QTest::newRow("ico, second png entry of 12000 x 12000")
        << uitest::iconFile({{QSize(16, 16), dib16}, {QSize(0, 0), uitest::hugePngBytes(QSize(12000, 12000))}})
        << Verdict::FrameTooLarge << QSize(12000, 12000);
    QTest::newRow("ico, dib entry of 8000 x 16") << uitest::iconFile({{QSize(16, 16), dibSaying(QSize(8000, 16))}})
                                                 << Verdict::FrameTooLarge << QSize(8000, 16);
    QTest::newRow("cur listing 16 x 16, a png of 20000 x 20000")
        << uitest::iconFile({{QSize(16, 16), uitest::hugePngBytes(kHuge)}}, true) << Verdict::FrameTooLarge << kHuge;
    QTest::newRow("gif, second frame of 20000 x 20000")
        << uitest::flatGif(QSize(100, 100), {QSize(100, 100), kHuge}) << Verdict::FrameTooLarge << kHuge;
    // This frame has 500,000 pixels, fewer than the 1000 x 1000 frames accepted in
    // animationFrameWork(), so one long side is enough for a refusal.
    QTest::newRow("gif, first frame larger than its screen")
        << uitest::flatGif(QSize(100, 100), {QSize(5000, 100)}) << Verdict::FrameTooLarge << QSize(5000, 100);
    // A screen side of 0 is taken from the first frame's far edge, its place included.
    QTest::newRow("gif, screen 16 x 0, first frame 64768 rows down")
        << uitest::patched(uitest::flatGif(QSize(16, 0), {QSize(46, 16)}), kGifFirstFrameTop, 64768, 2)
        << Verdict::FrameTooLarge << QSize(46, 64784);
    // The far edge is 20000 + 46 = 20046. The row above does the same downwards: 64768 + 16 =
    // 64784, while its width of 46 comes from the frame, which is wider than the screen's 16.
    QTest::newRow("gif, screen 0 x 16, first frame 20000 columns across")
        << uitest::patched(uitest::flatGif(QSize(0, 16), {QSize(46, 16)}), kGifFirstFrameLeft, 20000, 2)
        << Verdict::FrameTooLarge << QSize(20046, 16);
    QTest::newRow("gif, screen of 20000 x 20000") << uitest::flatGif(kHuge, {QSize(10, 10)}) << Verdict::FrameTooLarge << kHuge;
    QTest::newRow("tiff, second directory of 20000 x 20000")
        << uitest::tiffFile({kSmall, kHuge}) << Verdict::FrameTooLarge << kHuge;
    // The picture itself is only 30 x 20; the sides of a tile count towards the largest size as
    // well.
    QTest::newRow("tiff, tiles of 8192 x 8192") << uitest::tiffFile({kSmall}, QSize(8192, 8192)) << Verdict::FrameTooLarge
                                                << QSize(8192, 8192);
    // Without a tile length the decoder takes the rows per strip for it.
    QTest::newRow("tiff, tile width only, 20000 rows per strip")
        << uitest::tiffFile({kSmall}, QSize(16, 0), 20000) << Verdict::FrameTooLarge << QSize(kSmall.width(), 20000);
    // Decoders may differ in which of two equal tags they go by, so the larger width has to count
    // in either place. The next row swaps the two.
    QTest::newRow("tiff, width listed twice, 20000 first") << tiffWithSecondWidth(20000, kSmall.width())
                                                           << Verdict::FrameTooLarge << QSize(20000, kSmall.height());
    QTest::newRow("tiff, width listed twice, 20000 last") << tiffWithSecondWidth(kSmall.width(), 20000)
                                                          << Verdict::FrameTooLarge << QSize(20000, kSmall.height());
    QTest::newRow("webp, frame of 20000 x 20000") << uitest::animatedWebP(kSmall, kHuge, kColour)
                                                  << Verdict::FrameTooLarge << kHuge;
    QTest::newRow("png of 20000 x 20000") << uitest::hugePngBytes(kHuge) << Verdict::FrameTooLarge << kHuge;
    QTest::newRow("jpeg of 20000 x 20000") << jpegSaying(kHuge) << Verdict::FrameTooLarge << kHuge;
    // The width lies at offset 18, after the 14-byte file header and the 4-byte size of the next
    // one. The height is not touched and stays 20.
    QTest::newRow("bmp of 20000 x 4") << uitest::patched(uitest::writtenPicture(kSmall, kColour, "bmp"), 18, 20000, 4)
                                      << Verdict::FrameTooLarge << QSize(20000, 20);
    QTest::newRow("tga of 20000 x 20") << uitest::patched(uitest::tgaBytes(kSmall, kColour), 12, 20000, 2)
                                       << Verdict::FrameTooLarge << QSize(20000, 20);

    // Damaged headers.
    QTest::newRow("png cut short") << png(kSmall).left(20) << Verdict::DamagedHeader << QSize();
    QTest::newRow("gif without frames") << uitest::flatGif(kSmall, {}) << Verdict::DamagedHeader << QSize();
    // The icon header and its one entry take 22 bytes, which leaves 38 of the 60 for the image:
    // less than its 40-byte DIB header.
    QTest::newRow("ico entry beyond the data") << uitest::iconFile({{QSize(16, 16), dib16}}).left(60)
                                               << Verdict::DamagedHeader << QSize();
    QTest::newRow("jpeg without a frame header") << QByteArray("\xff\xd8\xff\xd9", 4) << Verdict::DamagedHeader << QSize();
    // Offset 4 holds the place of the first directory. The value is the largest signed 32-bit
    // number, so adding to it in an int would overflow.
    QTest::newRow("tiff directory beyond the data") << uitest::patched(uitest::tiffFile({kSmall}), 4, 0x7fffffff, 4)
                                                    << Verdict::DamagedHeader << QSize();

    // Formats that Qt's plug-ins read but the check does not: refused, whatever their size.
    for (const char *format : {"ppm", "pgm", "pbm", "xbm", "xpm", "wbmp", "icns"})
        QTest::newRow(format) << uitest::writtenPicture(kSmall, kColour, format) << Verdict::UnknownFormat << QSize();
    QTest::newRow("svg") << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\"/>")
                         << Verdict::UnknownFormat << QSize();

    QTest::newRow("empty") << QByteArray() << Verdict::Empty << QSize();
    const qint64 cap = BoundedReply::LimitsOf(BoundedReply::Kind::Picture).maxBytes;
    // The PNG in front would be accepted by itself, so only the length can cause the refusal. The
    // cap is read from BoundedReply, and the row follows it when it changes.
    QTest::newRow("over the download cap") << png(kSmall) + QByteArray(int(cap), '\0') << Verdict::OverDownloadCap << QSize();
}

void tst_PictureCheck::trueSizes()
{
    QFETCH(QByteArray, data);
    QFETCH(Verdict, verdict);
    QFETCH(QSize, largest);
    // Catches a row whose picture could not be written: empty data is allowed only where the Empty
    // verdict is expected.
    QVERIFY(data.isEmpty() == (verdict == Verdict::Empty));
    const CPictureCheck::Result result = CPictureCheck::Check(data);
    QCOMPARE(result.verdict, verdict);
    // The short form must agree with the full check on the same bytes.
    QCOMPARE(CPictureCheck::IsWithinLimits(data), verdict == Verdict::Accepted);
    if (largest.isValid())
        QCOMPARE(result.header.largest, largest);
}

void tst_PictureCheck::decodedAsChecked_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("decoded");
    for (const char *format : {"png", "jpeg", "bmp", "ico", "cur", "tiff", "webp"})
        QTest::newRow(format) << uitest::writtenPicture(kSmall, kColour, format) << kSmall;
    QTest::newRow("tga") << uitest::tgaBytes(kSmall, kColour) << kSmall;
    QTest::newRow("gif") << uitest::flatGif(kSmall, {kSmall}) << kSmall;
    // The far edges are 20 + 30 across and 30 + 20 down, so a screen without sides becomes 50 x
    // 50.
    QTest::newRow("gif, screen 0 x 0, frame placed at 20, 30")
        << uitest::patched(uitest::patched(uitest::flatGif(QSize(0, 0), {kSmall}), kGifFirstFrameLeft, 20, 2),
                           kGifFirstFrameTop, 30, 2)
        << QSize(40, 40); // its 50 x 50 screen fitted into the box
    QTest::newRow("gif, every pixel coded alone") << uitest::flatGif(kSmall, {kSmall}, true) << kSmall;
    QTest::newRow("ico listing 256 x 256, a png of 12000 x 12000")
        << uitest::iconFile({{QSize(0, 0), uitest::hugePngBytes(QSize(12000, 12000))}}) << QSize();
    // Qt could read this one, but the check does not know the format, so the decoder must return
    // nothing.
    QTest::newRow("xpm") << uitest::writtenPicture(kSmall, kColour, "xpm") << QSize();
    // A TGA header in front of a PNG: read as the TGA the check saw (which it is not), never as the PNG.
    QTest::newRow("tga header on a png") << uitest::tgaBytes(QSize(1, 1), kColour).left(18) + png(QSize(2000, 2000))
                                         << QSize();
}

void tst_PictureCheck::decodedAsChecked()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, decoded);
    // The cancel flag of the decoder: left at false, it lets the decode run to its end.
    const std::atomic_bool running(false);
    const QImage image = CPictureDecoder::DecodeStill(data, QSize(40, 40), 1.0, CPictureFit::Scaling::DownOnly, running);
    // A null image has the size 0 x 0, whereas a default QSize is -1 x -1, so the expected value
    // is converted first.
    QCOMPARE(image.size(), decoded.isValid() ? decoded : QSize(0, 0));
    // A refused picture has no pixel to look at. In the GIF placed at 20, 30 the centre of the
    // result maps back to 25, 25 on its screen, above the frame's first row.
    if (decoded == kSmall)
        QVERIFY(isNear(image.pixelColor(image.width() / 2, image.height() / 2), kColour));
}

void tst_PictureCheck::animationFrameWork_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("animates");
    QList<QSize> thousand;
    for (int i = 0; i < 2000; ++i)
        thousand.append(QSize(1000, 1000));
    QTest::newRow("2000 frames of 1000 x 1000") << uitest::flatGif(QSize(1000, 1000), thousand) << true;
    // The canvas has over four million pixels but each frame only 4096, so a large canvas alone
    // does not stop an animation.
    QTest::newRow("small frames on a 2048 x 2048 canvas") << uitest::flatGif(QSize(2048, 2048), {QSize(64, 64), QSize(64, 64)})
                                                          << true;
    // The second frame decides here; a budget judged by the first one alone would let it through.
    QTest::newRow("first frame small, second 1400 x 1400")
        << uitest::flatGif(QSize(1400, 1400), {QSize(100, 100), QSize(1400, 1400)}) << false;
    QTest::newRow("1024 x 1024 frames on a 2048 x 2048 canvas")
        << uitest::flatGif(QSize(2048, 2048), {QSize(1024, 1024), QSize(1024, 1024)}) << false;
    // The same frame size as in the first row, which animates with 2000 of them. Coding each pixel
    // alone makes the data much longer, and that counts too.
    QTest::newRow("1000 x 1000 frames, barely compressible")
        << uitest::flatGif(QSize(1000, 1000), {QSize(1000, 1000), QSize(1000, 1000)}, true) << false;
    QTest::newRow("png") << png(kSmall) << false;
}

void tst_PictureCheck::animationFrameWork()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, animates);
    const CPictureCheck::Result result = CPictureCheck::Check(data);
    // Rows that do not animate must be accepted all the same: going over the budget denies a
    // picture its animation, not its place among the accepted ones.
    QVERIFY(result.isAccepted());
    QCOMPARE(CPictureCheck::AnimatesWithinBudget(result.header), animates);
}

QTEST_MAIN(tst_PictureCheck)
#include "tst_picturecheck.moc"
