#pragma once

#include <memory>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <QStringList>

class JsonLines;
class ScenarioProblems;

/**
 * One JSON file of a scenario: read, parsed, and checked field by field. Every
 * problem goes to the shared list with this file's name and the line of the field.
 */
class JsonFile
{
public:
    JsonFile(QString path, QString shownName, ScenarioProblems *problems);
    ~JsonFile();

    /// Reads and parses the file (at most maxBytes); false after reporting why not, a key
    /// given twice in one object included. A UTF-8 byte-order mark at the start is skipped.
    bool read(qint64 maxBytes);
    const QJsonDocument &document() const { return m_doc; }

    void report(const QString &field, const QString &text);
    void warn(const QString &field, const QString &text);
    /// Reports each key of the object that is not known, with the known one it most likely
    /// meant; false when there was one.
    bool checkKeys(const QJsonObject &object, const QString &path, const QStringList &known);
    /// A text member; false (reported) when it is missing but required, or not a text.
    bool text(const QJsonObject &object, const QString &path, const QString &key, bool required, QString *out);
    /// A whole number given as a JSON number or as decimal text, within [min, max].
    bool wholeNumber(const QJsonObject &object, const QString &path, const QString &key, qint64 min, qint64 max,
                     qint64 *out);
    /// Checks a value against [min, max] that was given as a number or as decimal text.
    bool wholeNumberValue(const QJsonValue &value, const QString &field, qint64 min, qint64 max, qint64 *out);

private:
    int lineOf(const QString &field);
    void reportSyntax(const QJsonParseError &error);
    bool checkDuplicates();

    QString m_strPath;
    QString m_strShownName;
    ScenarioProblems *m_pProblems = nullptr;
    QByteArray m_bytes;
    QJsonDocument m_doc;
    std::unique_ptr<JsonLines> m_lines;
};
