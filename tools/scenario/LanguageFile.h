#pragma once

#include <QString>
#include <QStringList>

class ScenarioProblems;

/**
 * A window-text file of a scenario, language/<Language>.ini: UTF-8, a [language]
 * group, and in it only the window's own texts as keys.
 */
class LanguageFile
{
public:
    static constexpr qint64 kMaxBytes = 64 * 1024;

    /// The keys the window reads, which are its English texts.
    static QStringList keys();
    /// Checks the file; false after reporting each problem with its line.
    static bool check(const QString &path, const QString &shownName, ScenarioProblems *problems);
};
