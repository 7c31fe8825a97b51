#pragma once

#include <QString>

/**
 * The host's side of the window's look, for the demo host and the screenshot tool:
 * the skin pictures "loading.gif", "failed.png" and "empty.png", drawn by our own
 * picture code, and the default style sheet.
 */
class SkinPictures
{
public:
    SkinPictures() = delete;

    /// Draws the three skin pictures into the folder, which must exist; true when all were written.
    static bool write(const QString &skinDir);
    /// The default style sheet of the window, to set on the host application.
    static QString defaultStyleSheet();
};
