#pragma once

#include <QColor>
#include <QSize>
#include <QString>

/// What a drawn picture shows; the file name's suffix (png, jpg, gif) picks its format.
struct PictureSpec
{
    QString file;
    /// "icon", "banner", "animation", "spinner", "failed" or "empty".
    QString kind;
    QString text;
    QColor colour;
    /// Empty means the kind's usual size.
    QSize size;
    /// Frames of an animation; still formats use the first.
    int frames = 1;
};
