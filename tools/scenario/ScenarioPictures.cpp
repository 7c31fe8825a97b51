/*
 * Checks the pictures a scenario brings, which come in two kinds: descriptions in JSON of pictures
 * to draw, and ready files in a folder. readDrawn() hands each description to readOne(), which
 * checks the single fields and then lets checkSize() judge the dimensions. readFiles() decodes
 * each file that is within the limits and records its path and MIME type. Both go on after a bad
 * entry, so out can hold the good ones although the result is false.
 */
#include "ScenarioPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonObject>
#include <QSet>

#include "JsonFile.h"
#include "JsonLines.h"
#include "PictureFactory.h"
#include "ScenarioProblems.h"
#include "ToolLog.h"

namespace {
const char kKeyFile[] = "file";
const char kKeyKind[] = "kind";
const char kKeyText[] = "text";
const char kKeyColour[] = "colour";
const char kKeyWidth[] = "width";
const char kKeyHeight[] = "height";
const char kKeyFrames[] = "frames";
const char kPictures[] = "pictures";
const char kGifSuffix[] = "gif";

QStringList pictureKeys()
{
    return {QLatin1String(kKeyFile), QLatin1String(kKeyKind), QLatin1String(kKeyText), QLatin1String(kKeyColour),
            QLatin1String(kKeyWidth), QLatin1String(kKeyHeight), QLatin1String(kKeyFrames)};
}

// Keeps the name to one path element: "../icon.png" fails on the slash and the leading dot. The
// suffix is what follows the last dot, compared in lower case, so "Icon.PNG" counts as png.
bool checkFileName(JsonFile &file, const QString &field, const QString &name)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
        file.report(field, QStringLiteral("must be a plain file name such as banner.png"));
        return false;
    }
    if (!PictureFactory::suffixes().contains(QFileInfo(name).suffix().toLower())) {
        file.report(field, QStringLiteral("must end in .%1").arg(PictureFactory::suffixes().join(QLatin1String(", ."))));
        return false;
    }
    return true;
}

bool checkChoice(JsonFile &file, const QString &field, const QString &value, const QStringList &choices)
{
    if (choices.contains(value))
        return true;
    file.report(field, QStringLiteral("must be one of %1").arg(choices.join(QLatin1String(", "))));
    return false;
}

// Builds the type from the format the reader found, so "png" becomes "image/png", whatever the
// file's suffix says.
QString mimeTypeOfFormat(const QByteArray &format)
{
    return QStringLiteral("image/%1").arg(QString::fromLatin1(format));
}
}

bool ScenarioPictures::readDrawn(JsonFile &file, const QJsonArray &array, QVector<PictureSpec> *out)
{
    bool ok = true;
    QSet<QString> names;
    for (int i = 0; i < array.size(); ++i) {
        const QString path = JsonLines::element(QLatin1String(kPictures), i);
        // A fresh spec for each entry, because readOne() may leave it partly filled when it fails.
        PictureSpec picture;
        if (!array.at(i).isObject()) {
            file.report(path, QStringLiteral("must be an object such as {\"file\": \"icon.png\", \"kind\": \"icon\"}"));
            ok = false;
        } else if (!readOne(file, array.at(i).toObject(), path, &picture)) {
            ok = false;
        } else if (names.contains(picture.file)) {
            // Only accepted names are in the set, so an entry that failed does not make a later
            // one with the same name a duplicate. The comparison is case-sensitive.
            file.report(JsonLines::member(path, QLatin1String(kKeyFile)), QStringLiteral("is drawn twice"));
            ok = false;
        } else {
            names.insert(picture.file);
            out->append(picture);
        }
    }
    return ok;
}

bool ScenarioPictures::readOne(JsonFile &file, const QJsonObject &object, const QString &path, PictureSpec *out)
{
    bool ok = file.checkKeys(object, path, pictureKeys());
    QString colour;
    // checkFileName() runs only if the text could be read, and "ok" comes last so that earlier
    // problems do not skip these checks.
    ok = file.text(object, path, QLatin1String(kKeyFile), true, &out->file)
        && checkFileName(file, JsonLines::member(path, QLatin1String(kKeyFile)), out->file) && ok;
    ok = file.text(object, path, QLatin1String(kKeyKind), true, &out->kind)
        && (!object.contains(QLatin1String(kKeyKind))
            || checkChoice(file, JsonLines::member(path, QLatin1String(kKeyKind)), out->kind, PictureFactory::kinds()))
        && ok;
    ok = file.text(object, path, QLatin1String(kKeyText), false, &out->text) && ok;
    if (!file.text(object, path, QLatin1String(kKeyColour), false, &colour)) {
        ok = false;
    } else if (object.contains(QLatin1String(kKeyColour)) && !QColor::isValidColor(colour)) {
        file.report(JsonLines::member(path, QLatin1String(kKeyColour)),
                    QStringLiteral("unknown colour '%1'; give a name such as teal or #rrggbb").arg(colour));
        ok = false;
    } else {
        // Without a colour in the entry this stores an invalid QColor, which tells "not given"
        // apart from any real colour.
        out->colour = QColor(colour);
    }
    // Comes last because checkSize() needs the file name and hands the whole spec to
    // PictureFactory::sizeOf().
    return checkSize(file, object, path, out) && ok;
}

bool ScenarioPictures::checkSize(JsonFile &file, const QJsonObject &object, const QString &path, PictureSpec *picture)
{
    // 0 means not given: a written width or height must be at least 1, so the two cases cannot be
    // confused.
    qint64 width = 0;
    qint64 height = 0;
    qint64 frames = 1;
    bool ok = file.wholeNumber(object, path, QLatin1String(kKeyWidth), 1, kMaxSide, &width);
    ok = file.wholeNumber(object, path, QLatin1String(kKeyHeight), 1, kMaxSide, &height) && ok;
    ok = file.wholeNumber(object, path, QLatin1String(kKeyFrames), 1, kMaxFrames, &frames) && ok;
    if (!ok)
        return false;
    // True when exactly one of the two is present.
    if (object.contains(QLatin1String(kKeyWidth)) != object.contains(QLatin1String(kKeyHeight))) {
        file.report(path, QStringLiteral("give both width and height, or neither"));
        return false;
    }
    if (frames > 1 && QFileInfo(picture->file).suffix().toLower() != QLatin1String(kGifSuffix)) {
        file.report(JsonLines::member(path, QLatin1String(kKeyFrames)), QStringLiteral("more than one frame needs a .gif file"));
        return false;
    }
    picture->size = QSize(int(width), int(height));
    picture->frames = int(frames);
    // The limit is checked on the size that will be drawn, since the spec's own size is 0 x 0 when
    // the entry gives none.
    const QSize drawn = PictureFactory::sizeOf(*picture);
    // The first factor is widened so that the whole product is computed in 64 bits. For example,
    // 1000 x 800 in 10 frames counts as 8000000 pixels.
    if (qint64(drawn.width()) * drawn.height() * frames > kMaxPixels) {
        file.report(path, QStringLiteral("%1 x %2 pixels in %3 frames is more than %4 pixels in all")
                              .arg(drawn.width()).arg(drawn.height()).arg(frames).arg(kMaxPixels));
        return false;
    }
    return true;
}

bool ScenarioPictures::readFiles(const QString &dir, const QString &shownDir, ScenarioProblems *problems,
                                 QMap<QString, PictureFile> *out)
{
    bool ok = true;
    // A folder that does not exist gives an empty list, so a scenario without picture files
    // passes. Sorting by name keeps the reports in a steady order.
    const QFileInfoList files = QDir(dir).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        const QString shown = shownDir + QLatin1Char('/') + info.fileName();
        if (info.size() > kMaxFileBytes) {
            problems->add(shown, 0, QString(), QStringLiteral("is larger than %1 bytes").arg(kMaxFileBytes));
            ok = false;
            continue;
        }
        // Qt's image readers log what their libraries say (libpng's warnings): about this file.
        const ToolLog::Capture decoderLines;
        QImageReader reader(info.absoluteFilePath());
        // Asks for the size without decoding the picture, so that one that is too large is refused
        // before memory is spent on its pixels. A size the reader cannot tell is -1 x -1 and goes
        // on to the decoding below.
        const QSize size = reader.size();
        if (size.width() > kMaxFileSide || size.height() > kMaxFileSide) {
            problems->add(shown, 0, QString(), QStringLiteral("is larger than %1 pixels on a side").arg(kMaxFileSide));
            ok = false;
            continue;
        }
        // Must be asked before read(): once the image has been read, format() can return an empty
        // array, and the MIME type would lose its second half.
        const QByteArray format = reader.format();
        const bool decoded = !reader.read().isNull();
        // The decoder's lines are passed on as warnings whether or not the decoding worked, and do
        // not change the result by themselves.
        for (const QString &line : decoderLines.lines())
            problems->addWarning(shown, 0, QString(), line);
        if (!decoded) {
            problems->add(shown, 0, QString(), QStringLiteral("is not a picture that can be decoded: %1").arg(reader.errorString()));
            ok = false;
            continue;
        }
        out->insert(info.fileName(), {info.absoluteFilePath(), mimeTypeOfFormat(format)});
    }
    return ok;
}
