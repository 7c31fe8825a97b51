#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>

/**
 * Where Qt's INI reader finds the values of a file, and how it splits and unescapes them.
 *
 * Qt reads a file line by line (a quoted newline or an escaped one continues the line,
 * ";" starts a comment), takes a line's text after its first unquoted "=" as the value,
 * and splits an unquoted value at every comma outside quotes into a list. These functions
 * follow those rules on the raw bytes, so that callers can see each value as Qt will.
 */
class IniSyntax
{
public:
    /// The bytes of one value, from just after its "=" to the end of its line.
    struct Range
    {
        int from = 0;
        int to = 0;
    };

    IniSyntax() = default;

    /// Every value of the file, in file order; section lines and lines without "=" have none.
    static QVector<Range> Values(const QByteArray &text);
    /// The positions of the commas at which Qt splits the value into a list; empty for a plain value.
    static QVector<int> ListSeparators(const QByteArray &text, const Range &value);
    /// The value unescaped as Qt does, one entry per list element. Characters beyond Latin-1
    /// from escapes read as '?', as Qt's reader makes them when it decodes a stored variant;
    /// other bytes are kept as they are.
    static QList<QByteArray> Elements(const QByteArray &text, const Range &value);
    /// Elements() cut to their first length bytes, which is all a check of their start needs.
    static QList<QByteArray> ElementStarts(const QByteArray &text, const Range &value, int length);
    /// The text with every list-splitting comma written as an escape, so that Qt's reader
    /// returns each value as one text, commas included, and changes nothing else.
    static QByteArray WithLiteralCommas(const QByteArray &text);
};
