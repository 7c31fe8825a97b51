/*
 * Reads a scenario's JSON file and turns each problem in it into an entry with the file name, line
 * and field path. read() comes first: it loads the bytes, parses them and refuses keys given
 * twice; the check methods then work on objects taken from document(). They report and return
 * false but stop nothing themselves, so a caller can go on and collect more problems. Line numbers
 * for fields come from a second scan of the same bytes, made when the first problem asks for one.
 */
#include "JsonFile.h"

#include <cmath>

#include <QFile>
#include <QJsonParseError>
#include <QJsonValue>

#include "JsonLines.h"
#include "NearestName.h"
#include "ScenarioProblems.h"

namespace {
// sizeof counts the closing zero, so read() removes 4 - 1 = 3 bytes.
const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The column (1-based) of a byte offset within its line.
int columnAt(const QByteArray &text, int offset)
{
    // In a text of ab, a line break and cd, the d at offset 4 follows the line break at 2 and gets
    // column 2. With no line break before it lastIndexOf() gives -1, so offset 0 is column 1. qMax
    // keeps away a start of -1, which would search from the end of the text.
    return offset - int(text.lastIndexOf('\n', qMax(0, offset - 1)));
}

// The offset of a comma that only a closing bracket follows, just before the parser's error
// offset (the parser stops after the bracket), or -1.
int trailingCommaBefore(const QByteArray &text, int offset, char *bracket)
{
    // For [1,] with offset 4 this looks at the ] at 3, steps back to the comma at 2 and returns 2,
    // which columnAt() turns into column 3.
    int i = qMin(offset, int(text.size())) - 1;
    while (i >= 0 && isSpace(text.at(i)))
        --i;
    if (i < 0 || (text.at(i) != ']' && text.at(i) != '}'))
        return -1;
    *bracket = text.at(i);
    for (--i; i >= 0 && isSpace(text.at(i)); --i) {
    }
    return i >= 0 && text.at(i) == ',' ? i : -1;
}
} // namespace

JsonFile::JsonFile(QString path, QString shownName, ScenarioProblems *problems)
    : m_strPath(std::move(path))
    , m_strShownName(std::move(shownName))
    , m_pProblems(problems)
{
}

// Defined here because the header only declares JsonLines, and the unique_ptr needs the full type
// to delete it.
JsonFile::~JsonFile() = default;

bool JsonFile::read(qint64 maxBytes)
{
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_pProblems->add(m_strShownName, 0, QString(), QStringLiteral("cannot be read"));
        return false;
    }
    if (file.size() > maxBytes) {
        m_pProblems->add(m_strShownName, 0, QString(), QStringLiteral("is larger than %1 bytes").arg(maxBytes));
        return false;
    }
    m_bytes = file.readAll();
    // Editors may begin UTF-8 text with a byte-order mark; lines and columns count without it.
    if (m_bytes.startsWith(kUtf8ByteOrderMark))
        m_bytes.remove(0, int(sizeof kUtf8ByteOrderMark) - 1);
    QJsonParseError error;
    m_doc = QJsonDocument::fromJson(m_bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        reportSyntax(error);
        return false;
    }
    return checkDuplicates();
}

void JsonFile::reportSyntax(const QJsonParseError &error)
{
    char bracket = 0;
    const int comma = trailingCommaBefore(m_bytes, error.offset, &bracket);
    if (comma >= 0) {
        m_pProblems->add(m_strShownName, JsonLines::lineAt(m_bytes, comma), QString(),
                         QStringLiteral("column %1: remove this comma before the closing %2")
                             .arg(columnAt(m_bytes, comma))
                             .arg(QLatin1Char(bracket)));
        return;
    }
    m_pProblems->add(m_strShownName, JsonLines::lineAt(m_bytes, error.offset), QString(),
                     QStringLiteral("column %1: not valid JSON: %2").arg(columnAt(m_bytes, error.offset)).arg(error.errorString()));
}

// The parsed document keeps one of the two values of a key given twice: say so instead.
bool JsonFile::checkDuplicates()
{
    const JsonLines scan(m_bytes, JsonLines::Scan::Duplicates);
    for (const JsonLines::Duplicate &duplicate : scan.duplicates())
        m_pProblems->add(m_strShownName, duplicate.line, duplicate.field,
                         QStringLiteral("given twice (first on line %1); only the last would count").arg(duplicate.firstLine));
    return scan.duplicates().isEmpty();
}

int JsonFile::lineOf(const QString &field)
{
    // Only a file with problems is scanned for lines.
    if (!m_lines)
        m_lines = std::make_unique<JsonLines>(m_bytes);
    // A field without a line of its own takes that of what holds it: messages[2].title is next
    // tried as messages[2], then as messages.
    for (QString path = field;; path = path.left(qMax(path.lastIndexOf(QLatin1Char('.')), path.lastIndexOf(QLatin1Char('['))))) {
        if (const int line = m_lines->lineOf(path))
            return line;
        if (path.isEmpty())
            return 0;
    }
}

void JsonFile::report(const QString &field, const QString &text)
{
    m_pProblems->add(m_strShownName, lineOf(field), field, text);
}

void JsonFile::warn(const QString &field, const QString &text)
{
    m_pProblems->addWarning(m_strShownName, lineOf(field), field, text);
}

bool JsonFile::checkKeys(const QJsonObject &object, const QString &path, const QStringList &known)
{
    bool ok = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (known.contains(it.key()))
            continue;
        const QString hint = NearestName::hint(it.key(), known);
        report(JsonLines::member(path, it.key()),
               hint.isEmpty() ? QStringLiteral("unknown field; known here: %1").arg(known.join(QLatin1String(", ")))
                              : QStringLiteral("unknown field") + hint);
        ok = false;
    }
    return ok;
}

bool JsonFile::text(const QJsonObject &object, const QString &path, const QString &key, bool required, QString *out)
{
    const QString field = JsonLines::member(path, key);
    const QJsonValue value = object.value(key);
    // An absent optional member leaves *out alone, so the caller's default stays. A missing
    // required one is reported at the object that should hold it, since the member itself has no
    // line. A null is not undefined and fails the text test below.
    if (value.isUndefined()) {
        if (required)
            report(path, QStringLiteral("\"%1\" is missing").arg(key));
        return !required;
    }
    if (!value.isString()) {
        report(field, QStringLiteral("must be a text (in double quotes)"));
        return false;
    }
    *out = value.toString();
    return true;
}

bool JsonFile::wholeNumber(const QJsonObject &object, const QString &path, const QString &key, qint64 min,
                           qint64 max, qint64 *out)
{
    const QJsonValue value = object.value(key);
    // Absent is fine here and leaves *out as it was; there is no required flag.
    return value.isUndefined() || wholeNumberValue(value, JsonLines::member(path, key), min, max, out);
}

bool JsonFile::wholeNumberValue(const QJsonValue &value, const QString &field, qint64 min, qint64 max, qint64 *out)
{
    bool ok = false;
    qint64 number = 0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // Compared as a double first, so that 1e300 is refused before the cast to qint64. 7 equals
        // its floor and passes, 7.5 does not.
        ok = d >= double(min) && d <= double(max) && d == std::floor(d);
        number = ok ? qint64(d) : 0;
    } else if (value.isString()) {
        // toLongLong() clears ok for text that is no number; the range is checked below.
        number = value.toString().toLongLong(&ok);
    }
    if (!ok || number < min || number > max) {
        report(field, QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
        return false;
    }
    *out = number;
    return true;
}
