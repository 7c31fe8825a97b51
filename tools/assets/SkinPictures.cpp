/*
 * Writes the pictures of a skin folder and reads the default style sheet from the compiled-in
 * resources. write() describes each picture as a PictureSpec, has PictureFactory turn it into
 * bytes and stores them with writeFile().
 */
#include "SkinPictures.h"

#include <QColor>
#include <QFile>
#include <QSaveFile>

#include "PictureFactory.h"
#include "PictureSpec.h"

namespace {
const QColor kAccent(0x1a, 0x5f, 0xd0);
const QColor kFailedColour(0xe5, 0x48, 0x4d);
const QColor kEmptyColour(0x9a, 0xa3, 0xae);
constexpr int kSpinnerFrames = 12;
constexpr char kStyleSheetPath[] = ":/mc-assets/default.qss";

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile replaces the target only at commit(), so a failed write leaves an existing picture
    // as it was.
    QSaveFile file(path);
    // Empty bytes count as a failed rendering, and then the file is not even opened.
    return !bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

PictureSpec spec(const char *file, const char *kind, const QColor &colour, int frames = 1)
{
    PictureSpec picture;
    picture.file = QLatin1String(file);
    picture.kind = QLatin1String(kind);
    picture.colour = colour;
    picture.frames = frames;
    return picture;
}
} // namespace

// Resources of a static library are registered by hand, outside any namespace.
static void initAssets()
{
    Q_INIT_RESOURCE(assets);
}

bool SkinPictures::write(const QString &skinDir)
{
    const PictureSpec pictures[] = {
        spec("loading.gif", "spinner", kAccent, kSpinnerFrames),
        spec("failed.png", "failed", kFailedColour),
        spec("empty.png", "empty", kEmptyColour),
    };
    for (const PictureSpec &picture : pictures) {
        // Stops at the first failure; pictures written before it stay in the folder.
        if (!writeFile(skinDir + QLatin1Char('/') + picture.file, PictureFactory::render(picture)))
            return false;
    }
    return true;
}

QString SkinPictures::defaultStyleSheet()
{
    // Must run before the resource path is opened, or the file is not found.
    initAssets();
    QFile file(QString::fromLatin1(kStyleSheetPath));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
