#include "config/IniFileCheck.h"

#include <QFile>
#include <QVector>

namespace {
const char kVariantMarker[] = "@Variant(";
// Read as a QVariant as well, with a newer stream version; these files never hold one.
const char kDateTimeMarker[] = "@DateTime(";
// The stream of a stored "QList<int>" (version Qt 4.0): user type 127, then the type
// name as a byte array of 11 bytes with its terminating zero.
const char kIntListStream[] = "\0\0\0\x7f\0\0\0\x0bQList<int>";
constexpr int kIntListStreamSize = int(sizeof(kIntListStream)); // with the name's zero
// What Qt's reader makes of a character beyond Latin-1 when it takes the bytes of a variant.
constexpr char kNotLatin1 = '?';

// The simple escapes of Qt's INI format, and what each stands for.
char simpleEscape(char code, bool *known)
{
    *known = true;
    switch (code) {
    case 'a': return '\a';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    case 'v': return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return code;
    default:
        *known = false;
        return 0;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

char latin1Byte(quint32 value)
{
    // Qt keeps the low 16 bits of an escape as one character, and a variant's bytes are its Latin-1 form.
    const quint32 unit = value & 0xffffu;
    return unit > 0xffu ? kNotLatin1 : char(unit);
}

struct Unescaped
{
    QByteArray bytes;
    // Per byte: a quote stood right before it, so Qt may have dropped blanks there.
    QVector<bool> afterQuote;
};

// Every character of the file as Qt's INI reader unescapes values. Keys, section names
// and separators stay in, so each value's text is a part of the result. Qt drops the
// quotes and the blanks after a closing quote; not knowing which quote closes, this drops
// the blanks after every quote and marks the next byte, so that a match across a quote
// can be refused.
Unescaped unescaped(const QByteArray &text)
{
    // Written through raw pointers: this runs over the whole state file before each use.
    const int size = text.size();
    const char *src = text.constData();
    Unescaped out;
    out.bytes.resize(size);
    out.afterQuote.resize(size);
    char *bytes = out.bytes.data();
    bool *afterQuote = out.afterQuote.data();
    int count = 0;
    bool quote = false;
    const auto append = [&](char byte) {
        bytes[count] = byte;
        afterQuote[count] = quote;
        ++count;
        quote = false;
    };
    int i = 0;
    while (i < size) {
        const char c = src[i++];
        if (c == '"') {
            quote = true;
            while (i < size && (src[i] == ' ' || src[i] == '\t'))
                ++i;
            continue;
        }
        if (c != '\\') {
            append(c);
            continue;
        }
        if (i >= size)
            break;
        const char code = src[i++];
        bool known = false;
        const char simple = simpleEscape(code, &known);
        if (known) {
            append(simple);
        } else if (code == 'x' && i < size && hexValue(src[i]) >= 0) {
            quint32 value = 0;
            while (i < size && hexValue(src[i]) >= 0)
                value = (value << 4) + quint32(hexValue(src[i++]));
            append(latin1Byte(value));
        } else if (code >= '0' && code <= '7') {
            quint32 value = quint32(code - '0');
            while (i < size && src[i] >= '0' && src[i] <= '7')
                value = (value << 3) + quint32(src[i++] - '0');
            append(latin1Byte(value));
        }
        // Any other escaped character, a line continuation included, is dropped.
    }
    out.bytes.truncate(count);
    out.afterQuote.resize(count);
    return out;
}

// The stored variant at 'at' is a list of ints, read from bytes that no quote interrupts.
bool isIntListAt(const Unescaped &plain, int at)
{
    const int markerSize = int(sizeof(kVariantMarker)) - 1;
    const int end = at + markerSize + kIntListStreamSize;
    if (end > plain.bytes.size())
        return false;
    for (int i = at + 1; i < end; ++i) {
        if (plain.afterQuote.at(i))
            return false;
    }
    return plain.bytes.mid(at + markerSize, kIntListStreamSize) == QByteArray(kIntListStream, kIntListStreamSize);
}
}

bool IniFileCheck::IsSafeToRead(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    return IsSafeText(file.readAll());
}

bool IniFileCheck::IsSafeText(const QByteArray &text)
{
    // Only a raw '@' or an escape can make one.
    if (!text.contains('@') && !text.contains('\\'))
        return true;
    const Unescaped plain = unescaped(text);
    for (int at = plain.bytes.indexOf(kVariantMarker); at >= 0; at = plain.bytes.indexOf(kVariantMarker, at + 1)) {
        if (!isIntListAt(plain, at))
            return false;
    }
    return !plain.bytes.contains(kDateTimeMarker);
}
