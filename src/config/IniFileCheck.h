#pragma once

#include <QByteArray>
#include <QString>

/**
 * Decides whether an INI file may be handed to QSettings at all.
 *
 * Qt's INI reader turns every value of the form "@Variant(...)" or "@DateTime(...)" into
 * a QVariant through QDataStream, and the stream operators of Qt's own list types reserve whatever element
 * count the data claims: one damaged value makes the process abort on a failed
 * allocation, inside QSettings, before any caller sees a value. This happens for any key
 * of the section that is read, and for the whole file on every write.
 *
 * The only stored variant these files ever hold is the state file's list of ints, whose
 * loader stops where the data ends. So a file is safe when every "@Variant(" in it, after
 * Qt's INI unescaping, starts with that type, and no "@DateTime(" is there at all.
 */
class IniFileCheck
{
public:
    IniFileCheck() = default;

    /// True when the file is missing or unreadable (QSettings then reads nothing), or safe.
    static bool IsSafeToRead(const QString &path);
    /// The rule above on the raw bytes of an INI file.
    static bool IsSafeText(const QByteArray &text);
};
