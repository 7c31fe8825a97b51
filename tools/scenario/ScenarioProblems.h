#pragma once

#include <QString>
#include <QStringList>

/// What is wrong with a scenario, one line per problem: "file:line: field: what".
class ScenarioProblems
{
public:
    /// The line is left out when it is 0, the field when it is empty.
    void add(const QString &file, int line, const QString &field, const QString &text);
    bool isEmpty() const { return m_lines.isEmpty(); }
    int count() const { return m_lines.size(); }
    const QStringList &lines() const { return m_lines; }
    /// A heading that names the scenario, then the first problems, one per line.
    QString summary(const QString &root) const;

private:
    QStringList m_lines;
};
