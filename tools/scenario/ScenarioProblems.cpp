/*
 * Turns each finding into a finished line as it is added and keeps problems and warnings in
 * separate lists, so a warning never changes isEmpty() or count().
 */
#include "ScenarioProblems.h"

namespace {
constexpr int kShownProblems = 30;


QString where(const QString &file, int line, const QString &field)
{
    QString out = file;
    if (line > 0)
        out += QLatin1Char(':') + QString::number(line);
    out += QLatin1String(": ");
    if (!field.isEmpty())
        out += field + QLatin1String(": ");
    return out;
}

QString listed(QString heading, const QStringList &lines)
{
    for (int i = 0; i < lines.size() && i < kShownProblems; ++i)
        heading += QLatin1String("\n  ") + lines.at(i);
    // With 32 lines, 30 are listed and "... and 2 more" follows; exactly 30 get no tail.
    if (lines.size() > kShownProblems)
        heading += QStringLiteral("\n  ... and %1 more").arg(lines.size() - kShownProblems);
    return heading;
}
}

void ScenarioProblems::add(const QString &file, int line, const QString &field, const QString &text)
{
    m_lines.append(where(file, line, field) + text);
}

void ScenarioProblems::addWarning(const QString &file, int line, const QString &field, const QString &text)
{
    m_warnings.append(where(file, line, field) + QLatin1String("warning: ") + text);
}

QString ScenarioProblems::summary(const QString &root) const
{
    return listed(QStringLiteral("the scenario %1 has %2 problem(s):").arg(root).arg(m_lines.size()), m_lines);
}

QString ScenarioProblems::warningSummary() const
{
    // Without the empty check, callers would get the heading "0 warning(s):"; summary() has no
    // such check.
    return m_warnings.isEmpty() ? QString() : listed(QStringLiteral("%1 warning(s):").arg(m_warnings.size()), m_warnings);
}
