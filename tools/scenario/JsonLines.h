#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVector>

/**
 * Where the values of a JSON text stand: the line of each value, by its field path
 * ("messages[2].title", "[0].id", "pictures[1]"), so that a problem found in the
 * parsed document can be shown at its line; and the keys an object has twice, which the
 * parsed document no longer shows. The text must already parse as JSON.
 */
class JsonLines
{
public:
    /// Lines: the line of every value; Duplicates: only the keys given twice (cheaper).
    enum class Scan { Lines, Duplicates };

    /// A key given twice in one object: the field of the later one and both lines.
    struct Duplicate
    {
        QString field;
        int line = 0;
        int firstLine = 0;
    };

    explicit JsonLines(const QByteArray &json, Scan scan = Scan::Lines);

    /// The 1-based line of the value at the path, or 0 when there is none.
    int lineOf(const QString &path) const { return m_lines.value(path); }
    const QVector<Duplicate> &duplicates() const { return m_duplicates; }

    /// The 1-based line of a byte offset.
    static int lineAt(const QByteArray &text, int offset);
    static QString member(const QString &path, const QString &key);
    static QString element(const QString &path, int index);

private:
    void value(const QString &path);
    void object(const QString &path);
    void array(const QString &path);
    QString key();
    void skipString();
    void skipSpace();
    bool at(char c) const;

    const QByteArray &m_json;
    const Scan m_scan;
    int m_nPos = 0;
    int m_nLine = 1;
    QHash<QString, int> m_lines;
    QVector<Duplicate> m_duplicates;
};
