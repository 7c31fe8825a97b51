/*
 * Walks through a JSON text once, in the constructor, and notes either the line of each value by
 * its path or the keys an object has twice. value(), object() and array() call each other along
 * the nesting and share one position and one line counter, which skipSpace() advances at line
 * breaks. Nothing here checks the syntax, so the text must have parsed before.
 */
#include "JsonLines.h"

#include <QJsonArray>
#include <QJsonDocument>

JsonLines::JsonLines(const QByteArray &json, Scan scan)
    : m_json(json)
    , m_scan(scan)
{
    skipSpace();
    value(QString());
}

int JsonLines::lineAt(const QByteArray &text, int offset)
{
    return int(text.left(offset).count('\n')) + 1;
}

QString JsonLines::member(const QString &path, const QString &key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

QString JsonLines::element(const QString &path, int index)
{
    return path + QStringLiteral("[%1]").arg(index);
}

bool JsonLines::at(char c) const
{
    return m_nPos < m_json.size() && m_json.at(m_nPos) == c;
}

void JsonLines::skipSpace()
{
    while (m_nPos < m_json.size()) {
        const char c = m_json.at(m_nPos);
        if (c == '\n')
            ++m_nLine;
        else if (c != ' ' && c != '\t' && c != '\r')
            return;
        ++m_nPos;
    }
}

void JsonLines::value(const QString &path)
{
    // Noted before the value is entered, so an object or list gets the line of its opening
    // bracket.
    if (m_scan == Scan::Lines)
        m_lines.insert(path, m_nLine);
    if (at('{')) {
        object(path);
    } else if (at('[')) {
        array(path);
    } else if (at('"')) {
        skipString();
    } else {
        // A number, true, false or null: no line break inside.
        while (m_nPos < m_json.size() && !QByteArray(",]} \t\r\n").contains(m_json.at(m_nPos)))
            ++m_nPos;
    }
    skipSpace();
}

void JsonLines::object(const QString &path)
{
    ++m_nPos;
    skipSpace();
    QHash<QString, int> keyLines;
    while (m_nPos < m_json.size() && !at('}')) {
        const QString name = key();
        // A third use of a key is also reported against the first, as the first line is never
        // replaced.
        const auto earlier = keyLines.constFind(name);
        if (earlier != keyLines.constEnd())
            m_duplicates.append({member(path, name), m_nLine, earlier.value()});
        else
            keyLines.insert(name, m_nLine);
        skipSpace();
        ++m_nPos; // the colon
        skipSpace();
        value(member(path, name));
        if (at(','))
            ++m_nPos;
        skipSpace();
    }
    ++m_nPos;
}

void JsonLines::array(const QString &path)
{
    ++m_nPos;
    skipSpace();
    for (int index = 0; m_nPos < m_json.size() && !at(']'); ++index) {
        value(element(path, index));
        if (at(','))
            ++m_nPos;
        skipSpace();
    }
    ++m_nPos;
}

QString JsonLines::key()
{
    const int start = m_nPos;
    skipString();
    const QByteArray token = m_json.mid(start, m_nPos - start);
    if (!token.contains('\\'))
        return QString::fromUtf8(token.mid(1, token.size() - 2));
    // Only a key with escapes goes through the parser, wrapped in a list because fromJson() takes
    // a list or an object, not a bare string.
    return QJsonDocument::fromJson('[' + token + ']').array().at(0).toString();
}

void JsonLines::skipString()
{
    ++m_nPos;
    // A backslash and the next byte go together, so an escaped quote does not end the text.
    while (m_nPos < m_json.size() && m_json.at(m_nPos) != '"')
        m_nPos += m_json.at(m_nPos) == '\\' ? 2 : 1;
    ++m_nPos;
}
