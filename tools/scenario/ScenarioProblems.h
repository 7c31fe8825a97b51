#pragma once

#include <QString>
#include <QStringList>

/**
 * What is wrong with a scenario, one line per problem: "file:line: field: what". A problem
 * refuses the scenario; a warning ("file:line: field: warning: what") names something that
 * works but is likely not meant, such as a picture address the server does not serve.
 */
class ScenarioProblems
{
public:
    /// The line is left out when it is 0, the field when it is empty.
    void add(const QString &file, int line, const QString &field, const QString &text);
    void addWarning(const QString &file, int line, const QString &field, const QString &text);
    bool isEmpty() const { return m_lines.isEmpty(); }
    int count() const { return m_lines.size(); }
    const QStringList &lines() const { return m_lines; }
    const QStringList &warnings() const { return m_warnings; }
    /// A heading that names the scenario, then the first problems, one per line.
    QString summary(const QString &root) const;
    /// A heading, then the first warnings, one per line; empty without warnings.
    QString warningSummary() const;

private:
    QStringList m_lines;
    QStringList m_warnings;
};
