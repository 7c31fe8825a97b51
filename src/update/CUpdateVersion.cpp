#include "update/CUpdateVersion.h"

#include <algorithm>

#include <QSettings>
#include <QVersionNumber>

#include "messages/StateFile.h"
#include "messages/StateFileSession.h"

namespace {
// Far beyond any real version text, well within a file name.
constexpr int kMaxVersionLength = 64;

bool IsPlainCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '.' || u == '-'
        || u == '_';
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
    return QVersionNumber::fromString(offered) > QVersionNumber::fromString(installed);
}

QString CUpdateVersion::Recorded(const QString &versionConfigPath)
{
    return ReadIniValue(versionConfigPath, StateFile::kGroupPlugin, StateFile::kKeyLastChecked, QString()).toString();
}

QString CUpdateVersion::RecordedFolder(const QString &dataDir, const QString &versionConfigPath)
{
    const QString version = Recorded(versionConfigPath);
    if (!IsPlainText(version))
        return QString();
    return dataDir + version;
}

void CUpdateVersion::Record(const QString &versionConfigPath, const QString &version)
{
    StateFileSession session(versionConfigPath);
    if (!session.isOpen())
        return;
    QSettings &settings = session.settings();
    settings.beginGroup(StateFile::kGroupPlugin);
    settings.setValue(StateFile::kKeyLastChecked, version);
    settings.endGroup();
}
