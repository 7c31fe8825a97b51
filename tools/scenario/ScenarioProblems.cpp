#include "ScenarioProblems.h"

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
