#pragma once

#include <QString>
#include <QStringList>

/// The known name that a misspelt one most likely meant, for a "did you mean" hint.
class NearestName
{
public:
    /// The nearest of the known names, or an empty text when none is near enough.
    static QString among(const QString &name, const QStringList &known);
    /// "; did you mean "<name>"?" for the nearest known name, or an empty text.
    static QString hint(const QString &name, const QStringList &known);
};
