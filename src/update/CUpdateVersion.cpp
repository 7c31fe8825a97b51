#include "update/CUpdateVersion.h"

#include <algorithm>

#include <QSettings>
#include <QStringList>
#include <QVersionNumber>

#include "config/DiagnosticLog.h"
#include "messages/CStateStore.h"
#include "messages/StateFile.h"

namespace {
// Far beyond any real version text, well within a file name.
constexpr int kMaxVersionLength = 64;

bool IsPlainCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '.' || u == '-'
        || u == '_' || u == '+';
}

// The pre-release part of a version's suffix: after a leading '-', up to a '+' of build
// data (which takes no part in the order); empty for a release.
QStringList PreRelease(const QString &text, int suffixIndex)
{
    if (suffixIndex < 0 || suffixIndex >= text.size() || text.at(suffixIndex) != QLatin1Char('-'))
        return {};
    const QString suffix = text.mid(suffixIndex + 1);
    return suffix.left(suffix.indexOf(QLatin1Char('+'))).split(QLatin1Char('.'));
}

// Identifiers in turn: numbers by value and before words, words by their characters; a
// shorter list that is a prefix of the other comes first.
int ComparePreRelease(const QStringList &a, const QStringList &b)
{
    for (int i = 0; i < qMin(a.size(), b.size()); ++i) {
        bool aIsNumber = false;
        bool bIsNumber = false;
        const qulonglong aNumber = a.at(i).toULongLong(&aIsNumber);
        const qulonglong bNumber = b.at(i).toULongLong(&bIsNumber);
        if (aIsNumber && bIsNumber && aNumber != bNumber)
            return aNumber < bNumber ? -1 : 1;
        if (aIsNumber != bIsNumber)
            return aIsNumber ? -1 : 1;
        const int text = a.at(i).compare(b.at(i));
        if (!aIsNumber && text != 0)
            return text;
    }
    return int(a.size()) - int(b.size());
}
}

bool CUpdateVersion::IsPlainText(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxVersionLength || text == QLatin1String(".")
        || text == QLatin1String(".."))
        return false;
    return std::all_of(text.cbegin(), text.cend(), IsPlainCharacter);
}

bool CUpdateVersion::IsNewer(const QString &offered, const QString &installed)
{
    int offeredSuffix = -1;
    int installedSuffix = -1;
    const QVersionNumber offeredNumber = QVersionNumber::fromString(offered, &offeredSuffix);
    const QVersionNumber installedNumber = QVersionNumber::fromString(installed, &installedSuffix);
    if (offeredNumber != installedNumber || offeredNumber.isNull())
        return offeredNumber > installedNumber;
    // The same number: a release comes after its pre-releases ("3.9.0-rc1" before "3.9.0").
    const QStringList offeredPre = PreRelease(offered, offeredSuffix);
    const QStringList installedPre = PreRelease(installed, installedSuffix);
    if (offeredPre.isEmpty() || installedPre.isEmpty())
        return offeredPre.isEmpty() && !installedPre.isEmpty();
    return ComparePreRelease(offeredPre, installedPre) > 0;
}

CUpdateVersion::Replay CUpdateVersion::RefusedAsReplay(const QString &offered, const QString &running,
                                                       const QString &installed)
{
    // An older package, validly signed in its day, may carry a flaw fixed since.
    const Replay replay = IsNewer(running, offered) ? Replay::OlderThanRunning
        : IsNewer(installed, offered)               ? Replay::OlderThanInstalled
                                                    : Replay::None;
    const QString shown = offered.left(kMaxVersionLength);
    if (replay == Replay::OlderThanRunning)
        mcWarning() << "update package refused, older than the running version" << running << ":" << shown;
    else if (replay == Replay::OlderThanInstalled)
        mcWarning() << "update package refused, older than the installed version"
                    << installed.left(kMaxVersionLength) << ":" << shown;
    return replay;
}

QString CUpdateVersion::Recorded(CStateStore &store, const QString &versionConfigPath)
{
    QString version;
    store.call(versionConfigPath, [&version](StateFileAccess &file) {
        if (const QSettings *settings = file.settings())
            version = settings->value(StateFile::kGroupPlugin + QLatin1Char('/') + StateFile::kKeyLastChecked).toString();
    });
    return version;
}

QString CUpdateVersion::RecordedFolder(const QString &dataDir, CStateStore &store, const QString &versionConfigPath)
{
    const QString version = Recorded(store, versionConfigPath);
    if (!IsPlainText(version))
        return QString();
    return dataDir + version;
}

void CUpdateVersion::Record(CStateStore &store, const QString &versionConfigPath, const QString &version)
{
    store.call(versionConfigPath, [&version](StateFileAccess &file) {
        QSettings *settings = file.settings();
        if (!settings)
            return;
        settings->beginGroup(StateFile::kGroupPlugin);
        settings->setValue(StateFile::kKeyLastChecked, version);
        settings->endGroup();
    });
}
