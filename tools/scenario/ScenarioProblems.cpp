/*
 * Turns each problem into finished text as it is added and keeps them all in call order; only the
 * summary is cut short.
 */
#include "ScenarioProblems.h"

namespace {
constexpr int kShownProblems = 30;
}

void ScenarioProblems::add(const QString &file, int line, const QString &field, const QString &text)
{
    QString out = file;
    if (line > 0)
        out += QLatin1Char(':') + QString::number(line);
    out += QLatin1String(": ");
    if (!field.isEmpty())
        out += field + QLatin1String(": ");
    m_lines.append(out + text);
}

QString ScenarioProblems::summary(const QString &root) const
{
    QString out = QStringLiteral("the scenario %1 has %2 problem(s):").arg(root).arg(m_lines.size());
    for (int i = 0; i < m_lines.size() && i < kShownProblems; ++i)
        out += QLatin1String("\n  ") + m_lines.at(i);
    // With 32 problems the loop stops after 30 and this adds "... and 2 more"; with exactly 30 it
    // adds nothing.
    if (m_lines.size() > kShownProblems)
        out += QStringLiteral("\n  ... and %1 more").arg(m_lines.size() - kShownProblems);
    return out;
}
