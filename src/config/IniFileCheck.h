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
 * Qt decodes a value (or an element of a comma list) only when, unescaped, it starts with
 * the marker; the marker elsewhere (in a comment, inside a URL, escaped as "@@Variant(")
 * is plain text. The only stored variant these files ever hold is the state file's list
 * of ints, whose loader stops where the data ends. So a file is safe when every value or
 * element that starts with "@Variant(" is of that type, and none starts with "@DateTime(".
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
