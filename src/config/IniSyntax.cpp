/*
 * Splits the raw bytes of an INI file into lines, values and list elements by the rules of Qt's
 * reader, without handing anything to QSettings. LineReader delimits the lines, Values() keeps the
 * part after each key's '=', and ValueScanner unescapes one such range while noting the commas
 * that split it. WithLiteralCommas() uses those offsets to rewrite the text. Ranges and separators
 * are offsets into the whole text, so they are valid only for the very bytes they came from.
 */
#include "config/IniSyntax.h"

#include <limits>

#include "config/HexDigit.h"

namespace {
const char kUtf8Bom[] = "\xef\xbb\xbf";
// What Qt keeps of an escape beyond Latin-1 when it takes the bytes of a stored variant.
constexpr char kNotLatin1 = '?';

bool isLineSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isLineSpecial(char c)
{
    // Most bytes of a file lie above '=', where only the backslash is special.
    if (uchar(c) > uchar('='))
        return c == '\\';
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// The simple escapes of Qt's INI format, and what each stands for.
bool simpleEscape(char code, char *out)
{
    static const char kCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'},  {'n', '\n'},   {'r', '\r'}, {'t', '\t'},
                                     {'v', '\v'}, {'"', '"'},  {'?', '?'},   {'\'', '\''}, {'\\', '\\'}};
    for (const auto &entry : kCodes) {
        if (entry[0] == code) {
            *out = entry[1];
            return true;
        }
    }
    return false;
}

// For example, 0x10041 is cut to 0x41 and gives 'A', while 0x100 stays above Latin-1 and gives
// '?'.
char latin1Byte(quint32 value)
{
    // Qt keeps the low 16 bits of an escape as one character.
    const quint32 unit = value & 0xffffu;
    return unit > 0xffu ? kNotLatin1 : char(unit);
}

struct Line
{
    int start = 0;
    int length = 0;
    // Offset in the whole text, not in the line, of the first '=' outside quotes; -1 when there is
    // none.
    int equals = -1;
};

// One logical line as Qt's reader delimits it; false at the end of the data.
class LineReader
{
public:
    // Keeps only a pointer into the data, which must outlive the reader unchanged. A byte order
    // mark is skipped, but offsets still count its three bytes.
    explicit LineReader(const QByteArray &data)
        : m_data(data.constData())
        , m_size(data.size())
        , m_pos(data.startsWith(kUtf8Bom) ? int(sizeof(kUtf8Bom)) - 1 : 0)
    {
    }

    // Scans from m_pos to the first line end or ';' outside quotes. Inside quotes both are
    // ordinary bytes, so a value may span several physical lines, and an unclosed quote runs on to
    // the end of the data.
    bool next(Line *line)
    {
        const int size = m_size;
        int start = m_pos;
        while (start < size && isLineSpace(m_data[start]))
            ++start;
        bool inQuotes = false;
        line->equals = -1;
        int i = start;
        while (i < size) {
            const char ch = m_data[i];
            ++i;
            if (!isLineSpecial(ch))
                continue;
            if (ch == '=') {
                // Only the first one separates key and value: in "a=b=c" the value is "b=c".
                if (!inQuotes && line->equals < 0)
                    line->equals = i - 1;
            } else if (ch == '\n' || ch == '\r') {
                if (i == start + 1) {
                    ++start;
                } else if (!inQuotes) {
                    // The terminator stays unread; the next call skips it as leading space.
                    --i;
                    break;
                }
            } else if (ch == '\\') {
                i = afterLineEscape(i);
            } else if (ch == '"') {
                inQuotes = !inQuotes;
            } else if (i == start + 1) { // ';' opening a comment line
                // The comment and the blank space after it are skipped, and the line starts afresh
                // behind them within the same call.
                i = afterComment(i);
                start = i;
            } else if (!inQuotes) { // ';' ending the line
                // Left for the next call, which then meets the ';' at its line start and skips the
                // rest as a comment: "a=1;x" yields the line "a=1".
                --i;
                break;
            }
        }
        m_pos = i;
        line->start = start;
        line->length = i - start;
        // Blank lines and comments are passed over above, so a length of zero means that the data
        // has ended.
        return line->length > 0;
    }

private:
    // Steps over the escaped byte, so that an escaped quote or line end has no effect on the line.
    // A CR LF or LF CR pair counts as one line end.
    int afterLineEscape(int i) const
    {
        const int size = m_size;
        if (i >= size)
            return i;
        const char escaped = m_data[i++];
        if (i < size) {
            const char next = m_data[i];
            if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                ++i;
        }
        return i;
    }

    int afterComment(int i) const
    {
        const int size = m_size;
        while (i < size && m_data[i] != '\n' && m_data[i] != '\r')
            ++i;
        while (i < size && isLineSpace(m_data[i]))
            ++i;
        return i;
    }

    const char *const m_data;
    const int m_size;
    int m_pos;
};

// Qt's unescaping of one value, element by element, with the commas that split it.
class ValueScanner
{
public:
    ValueScanner(const QByteArray &text, const IniSyntax::Range &value, int keep)
        : m_text(text.constData())
        , m_i(value.from)
        , m_to(value.to)
        , m_keep(keep)
    {
        // The whole scan runs here, so both lists are complete once the object exists.
        scan();
    }

    QList<QByteArray> elements;
    QVector<int> separators;

private:
    // Each pass consumes at least one byte. The last element is appended after the loop, so an
    // empty value still yields one empty element, and there is always one more element than
    // separators. For example, the value a, "b ",c gives "a", "b " with its blank, and "c".
    void scan()
    {
        skipBlanks();
        bool chopAtEnd = true;
        while (m_i < m_to) {
            const char c = m_text[m_i];
            if (c == '\\') {
                if (!escape()) {
                    chopAtEnd = false;
                    break;
                }
            } else if (c == '"') {
                quote();
            } else if (c == ',' && !m_inQuotes) {
                separate();
            } else {
                plainRun();
            }
        }
        if (chopAtEnd && !m_currentQuoted)
            chopTrailingBlanks();
        elements.append(m_current);
    }

    void skipBlanks()
    {
        while (m_i < m_to && isBlank(m_text[m_i]))
            ++m_i;
        // What is stored so far is now protected; only blanks added later can be chopped.
        m_chopLimit = m_current.size();
    }

    void chopTrailingBlanks()
    {
        // The stored part is only a prefix here, so a blank at its end may stand in the middle of
        // the element: "ab cd" cut to three bytes must stay "ab ".
        if (m_cut)
            return;
        int n = m_current.size();
        while (n > m_chopLimit && isBlank(m_current.at(n - 1)))
            --n;
        m_current.truncate(n);
    }

    // False when the value ends inside the escape: Qt then stops without chopping blanks.
    bool escape()
    {
        ++m_i;
        if (m_i >= m_to)
            return false;
        const char code = m_text[m_i++];
        char simple = 0;
        if (simpleEscape(code, &simple)) {
            append(simple);
        } else if (code == 'x') {
            if (m_i >= m_to)
                return false;
            // Without a hex digit after it, the "\x" yields nothing and scanning goes on behind
            // it.
            if (HexDigitValue(m_text[m_i]) >= 0)
                hexEscape();
        } else if (isOctal(code)) {
            octalEscape(quint32(code - '0'));
        } else if (code == '\n' || code == '\r') {
            // A line continuation; its other half of a CR LF or LF CR pair goes with it.
            if (m_i < m_to) {
                const char next = m_text[m_i];
                if ((next == '\n' || next == '\r') && next != code)
                    ++m_i;
            }
        }
        // Any other escaped character is dropped.
        return true;
    }

    // Takes every hex digit that follows, not just two: "\x41" is 'A', but "\x2c1" is one
    // character, 0x2c1, and becomes '?'. Overflow does no harm, as only the low 16 bits are used.
    void hexEscape()
    {
        quint32 value = 0;
        while (m_i < m_to && HexDigitValue(m_text[m_i]) >= 0)
            value = (value << 4) + quint32(HexDigitValue(m_text[m_i++]));
        append(latin1Byte(value));
    }

    // The caller has already consumed the first digit and passes its value: "\101" goes 1, 8, 65
    // and gives 'A'.
    void octalEscape(quint32 value)
    {
        while (m_i < m_to && isOctal(m_text[m_i]))
            value = (value << 3) + quint32(m_text[m_i++] - '0');
        append(latin1Byte(value));
    }

    // A character made by an escape; blanks before it are kept.
    void append(char byte)
    {
        keep(&byte, 1);
        // Protects escaped blanks too: "a\x20" followed by a plain blank keeps the first blank and
        // loses the second.
        m_chopLimit = m_current.size();
    }

    void keep(const char *bytes, int count)
    {
        const int room = m_keep - m_current.size();
        if (count > room) {
            count = room;
            m_cut = true;
        }
        m_current.append(bytes, count);
    }

    // The quote itself is not stored. One quote anywhere turns off trailing chopping for the whole
    // element, and blanks right after a closing quote are skipped.
    void quote()
    {
        ++m_i;
        m_currentQuoted = true;
        m_inQuotes = !m_inQuotes;
        if (!m_inQuotes)
            skipBlanks();
    }

    void separate()
    {
        if (!m_currentQuoted)
            chopTrailingBlanks();
        separators.append(m_i);
        elements.append(m_current);
        m_current.clear();
        m_cut = false;
        m_currentQuoted = false;
        // Step over the comma before skipping blanks, which sets the chop limit for the new, empty
        // element.
        ++m_i;
        skipBlanks();
    }

    void plainRun()
    {
        const char *data = m_text;
        // The first byte is taken unchecked: it may be a comma inside quotes, and taking it
        // guarantees progress.
        int j = m_i + 1;
        while (j < m_to && data[j] != '\\' && data[j] != '"' && data[j] != ',')
            ++j;
        keep(data + m_i, j - m_i);
        m_i = j;
    }

    const char *const m_text;
    int m_i;
    const int m_to;
    // Bytes kept of each element; the rest is scanned but not stored.
    const int m_keep;
    // Set once bytes of the current element have been left out.
    bool m_cut = false;
    QByteArray m_current;
    // Size of m_current below which trailing blanks are kept.
    int m_chopLimit = 0;
    bool m_inQuotes = false;
    bool m_currentQuoted = false;
};

QByteArray hexEscapeOf(char byte)
{
    return QByteArray("\\x") + QByteArray::number(uchar(byte), 16).rightJustified(2, '0');
}
}

QVector<IniSyntax::Range> IniSyntax::Values(const QByteArray &text)
{
    QVector<Range> values;
    LineReader reader(text);
    Line line;
    while (reader.next(&line)) {
        // Section headers and lines without '=' hold no value.
        if (text.at(line.start) == '[' || line.equals < 0)
            continue;
        // The end is exclusive: "a=1" gives the range 2 to 3.
        values.append(Range{line.equals + 1, line.start + line.length});
    }
    return values;
}

QVector<int> IniSyntax::ListSeparators(const QByteArray &text, const Range &value)
{
    return ValueScanner(text, value, std::numeric_limits<int>::max()).separators;
}

QList<QByteArray> IniSyntax::Elements(const QByteArray &text, const Range &value)
{
    return ValueScanner(text, value, std::numeric_limits<int>::max()).elements;
}

QList<QByteArray> IniSyntax::ElementStarts(const QByteArray &text, const Range &value, int length)
{
    // The limit applies to each unescaped element, not to the raw bytes, so escapes cannot hide
    // how an element begins.
    return ValueScanner(text, value, length).elements;
}

// Turns each list into a single text by escaping its separating commas; quoted commas stay as they
// are. The blanks around a comma survive, because an escape protects those before it and ends the
// skipping of those after it.
QByteArray IniSyntax::WithLiteralCommas(const QByteArray &text)
{
    QByteArray out;
    int copied = 0;
    for (const Range &value : Values(text)) {
        for (int comma : ListSeparators(text, value)) {
            out += text.mid(copied, comma - copied);
            out += hexEscapeOf(',');
            // A hex escape runs on over hex digits, so those that follow are escaped too.
            int next = comma + 1;
            // For example, "a,1" becomes "a\x2c\x31"; with a plain 1, the escape would read as
            // 0x2c1.
            while (next < value.to && HexDigitValue(text.at(next)) >= 0)
                out += hexEscapeOf(text.at(next++));
            // Never passes the next separator, since a comma is no hex digit and ends the run.
            copied = next;
        }
    }
    out += text.mid(copied);
    return out;
}
