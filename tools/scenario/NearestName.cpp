#include "NearestName.h"

#include <algorithm>
#include <vector>

namespace {
constexpr int kShortName = 4;
constexpr int kLongName = 5;
constexpr int kPrefixLength = 4;
// A longer text is no slip of a field name (and comparing it would cost its length squared).
constexpr int kMaxComparedLength = 64;

// Edits (insert, delete, replace, swap of neighbours) from one text to the other, without case.
int editDistance(const QString &a, const QString &b)
{
    const QString s = a.toLower();
    const QString t = b.toLower();
    const int n = s.size();
    const int m = t.size();
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (int i = 0; i <= n; ++i)
        d[size_t(i)][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][size_t(j)] = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int cost = s.at(i - 1) == t.at(j - 1) ? 0 : 1;
            int best = std::min({d[size_t(i - 1)][size_t(j)] + 1, d[size_t(i)][size_t(j - 1)] + 1,
                                 d[size_t(i - 1)][size_t(j - 1)] + cost});
            if (i > 1 && j > 1 && s.at(i - 1) == t.at(j - 2) && s.at(i - 2) == t.at(j - 1))
                best = std::min(best, d[size_t(i - 2)][size_t(j - 2)] + 1);
            d[size_t(i)][size_t(j)] = best;
        }
    }
    return d[size_t(n)][size_t(m)];
}

// How many edits still read as a slip of the same name.
int allowedEdits(const QString &name)
{
    if (name.size() >= kLongName)
        return 2;
    return name.size() >= kShortName - 1 ? 1 : 0;
}

// "thumbnail" for "thumbnail_url": the start of a name, or a name with something added.
bool sharesItsStart(const QString &name, const QString &known)
{
    const QString shorter = name.size() < known.size() ? name : known;
    const QString longer = name.size() < known.size() ? known : name;
    return shorter.size() >= kPrefixLength && longer.startsWith(shorter, Qt::CaseInsensitive);
}
} // namespace

QString NearestName::among(const QString &name, const QStringList &known)
{
    if (name.size() > kMaxComparedLength)
        return QString();
    QString nearest;
    int nearestEdits = allowedEdits(name) + 1;
    for (const QString &candidate : known) {
        const int edits = editDistance(name, candidate);
        if (edits < nearestEdits) {
            nearest = candidate;
            nearestEdits = edits;
        }
    }
    if (!nearest.isEmpty())
        return nearest;
    for (const QString &candidate : known)
        if (sharesItsStart(name, candidate))
            return candidate;
    return QString();
}

QString NearestName::hint(const QString &name, const QStringList &known)
{
    const QString nearest = among(name, known);
    return nearest.isEmpty() ? QString() : QStringLiteral("; did you mean \"%1\"?").arg(nearest);
}
