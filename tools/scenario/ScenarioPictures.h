#pragma once

#include <QJsonArray>
#include <QMap>
#include <QString>
#include <QVector>

#include "PictureSpec.h"

class JsonFile;
class ScenarioProblems;

/// A picture file of a scenario's pictures/ folder, served as it is.
struct PictureFile
{
    QString path;
    QString mimeType;
};

/**
 * The pictures of a scenario, checked before anything is drawn or served: drawn
 * pictures stay within a size and frame limit, picture files decode as images.
 */
class ScenarioPictures
{
public:
    static constexpr int kMaxSide = 2000;
    static constexpr int kMaxFrames = 200;
    /// Pixels over all frames of one drawn picture: about 160 MB while it is drawn.
    static constexpr qint64 kMaxPixels = 40000000;
    static constexpr int kMaxFileSide = 4096;
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

    /// The drawn pictures of scenario.json's "pictures"; false after reporting each problem.
    static bool readDrawn(JsonFile &file, const QJsonArray &array, QVector<PictureSpec> *out);
    /// The files of the folder by name; false after reporting each file that does not decode.
    static bool readFiles(const QString &dir, const QString &shownDir, ScenarioProblems *problems,
                          QMap<QString, PictureFile> *out);

private:
    static bool readOne(JsonFile &file, const QJsonObject &object, const QString &path, PictureSpec *out);
    static bool checkSize(JsonFile &file, const QJsonObject &object, const QString &path, PictureSpec *picture);
};
