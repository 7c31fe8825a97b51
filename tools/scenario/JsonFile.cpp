/*
 * Reads a JSON file whole, parses it and offers checks for single members, adding each problem to
 * a list shared with the caller. A check returns false after reporting, and the caller can go on
 * to the next field, so one run can show several problems. Fields are named by paths such as
 * messages[2].title, which lead to the line shown with the problem. Call read first and go on only
 * if it succeeds, since the checks' line numbers come from the bytes it keeps.
 */
#include "JsonFile.h"

#include <cmath>

#include <QFile>
#include <QJsonParseError>
#include <QJsonValue>

#include "JsonLines.h"
#include "ScenarioProblems.h"

JsonFile::JsonFile(QString path, QString shownName, ScenarioProblems *problems)
    : m_strPath(std::move(path))
    , m_strShownName(std::move(shownName))
    , m_pProblems(problems)
{
}

// Defined here because the header only declares JsonLines, and unique_ptr needs the full type to
// delete it.
JsonFile::~JsonFile() = default;

bool JsonFile::read(qint64 maxBytes)
{
    QFile file(m_strPath);
    if (!file.open(QIODevice::ReadOnly)) {
        m_pProblems->add(m_strShownName, 0, QString(), QStringLiteral("cannot be read"));
        return false;
    }
    // Tested before readAll, so an oversized file is not loaded into memory.
    if (file.size() > maxBytes) {
        m_pProblems->add(m_strShownName, 0, QString(), QStringLiteral("is larger than %1 bytes").arg(maxBytes));
        return false;
    }
    m_bytes = file.readAll();
    QJsonParseError error;
    m_doc = QJsonDocument::fromJson(m_bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        const int line = JsonLines::lineAt(m_bytes, error.offset);
        // Counts bytes from the last line break before the error. With a break at byte 1 and the
        // error at offset 5 the column is 4; on the first line lastIndexOf gives -1, so offset 5
        // is column 6.
        const int column = error.offset - int(m_bytes.lastIndexOf('\n', qMax(0, error.offset - 1)));
        m_pProblems->add(m_strShownName, line, QString(),
                         QStringLiteral("column %1: not valid JSON: %2").arg(column).arg(error.errorString()));
        return false;
    }
    return true;
}

// The line table refers to m_bytes and is kept after its first use, so the bytes must not change
// once something was reported.
int JsonFile::lineOf(const QString &field)
{
    // Only a file with problems is scanned for lines.
    if (!m_lines)
        m_lines = std::make_unique<JsonLines>(m_bytes);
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

// Goes on after an unknown key, so misspelt fields are all reported in one run.
bool JsonFile::checkKeys(const QJsonObject &object, const QString &path, const QStringList &known)
{
    bool ok = true;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (known.contains(it.key()))
            continue;
        report(JsonLines::member(path, it.key()),
               QStringLiteral("unknown field; known here: %1").arg(known.join(QLatin1String(", "))));
        ok = false;
    }
    return ok;
}

bool JsonFile::text(const QJsonObject &object, const QString &path, const QString &key, bool required, QString *out)
{
    const QString field = JsonLines::member(path, key);
    const QJsonValue value = object.value(key);
    if (value.isUndefined()) {
        // Reported at the enclosing object, as a missing member has no line of its own. For an
        // optional one, out stays untouched and keeps the caller's default.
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
    // An absent member passes and leaves out unchanged.
    return value.isUndefined() || wholeNumberValue(value, JsonLines::member(path, key), min, max, out);
}

bool JsonFile::wholeNumberValue(const QJsonValue &value, const QString &field, qint64 min, qint64 max, qint64 *out)
{
    bool ok = false;
    qint64 number = 0;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The range is tested before the cast, since converting a double outside qint64 is
        // undefined. 3.0 passes, 3.5 fails the floor test.
        ok = d >= double(min) && d <= double(max) && d == std::floor(d);
        number = ok ? qint64(d) : 0;
    } else if (value.isString()) {
        number = value.toString().toLongLong(&ok);
    }
    // Checks the range for the text form too; null, booleans, arrays and objects arrive with ok
    // still false.
    if (!ok || number < min || number > max) {
        report(field, QStringLiteral("must be a whole number from %1 to %2").arg(min).arg(max));
        return false;
    }
    *out = number;
    return true;
}
