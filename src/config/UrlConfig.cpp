#include "plugin/CMessageManager.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include "config/IniFileCheck.h"
#include "config/PathConfig.h"
#include "plugin/DiagnosticLog.h"

namespace {
const char kCodec[] = "UTF8";
const char kGroupUrl[] = "url";
const char kGroupUrlTest[] = "url_test";
const char kGroupRtl[] = "RTL_Lang";
const char kKeyRtl[] = "NeedRTLLang";
const char kGroupHeaders[] = "RequestHeader";

// Without its URLs the plug-in loads nothing and shows an empty window; say why, once,
// whether or not the host switched the log on.
void WarnOfMissingUrls(const QString &path, bool exists, const QString &group, const QStringList &emptyKeys)
{
    const QString file = QDir::cleanPath(path);
    if (!exists) {
        mcWarning().noquote() << QStringLiteral("MessageCenter: the server URL configuration %1 is missing;"
                                                " no message can be loaded").arg(file);
    } else if (!emptyKeys.isEmpty()) {
        mcWarning().noquote() << QStringLiteral("MessageCenter: %1 gives no URL for %2 in group [%3];"
                                                " those requests fail").arg(file, emptyKeys.join(QStringLiteral(", ")), group);
    }
}
}

void CMessageManager::ParseConfigUrl()
{
    const QString urlConfigPath = PathConfig::GetUrlConfigPath();
    const bool urlConfigExists = QFile::exists(urlConfigPath);
    const QString urlGroup = QFile::exists(PathConfig::GetMemberTestPath()) ? QLatin1String(kGroupUrlTest)
                                                                            : QLatin1String(kGroupUrl);
    if (urlConfigExists && IniFileCheck::IsSafeToRead(urlConfigPath)) {
        QSettings settings(urlConfigPath, QSettings::IniFormat);
        settings.setIniCodec(kCodec);
        settings.beginGroup(urlGroup);
        m_strMsgUrl = settings.value(QStringLiteral("msg")).toString();
        m_strMsgByIdUrl = settings.value(QStringLiteral("msg_by_id")).toString();
        m_strCheckBindMemberUrl = settings.value(QStringLiteral("check_bind_member")).toString();
        m_strUpdateUrl = settings.value(QStringLiteral("update")).toString();
        settings.endGroup();

        settings.beginGroup(QLatin1String(kGroupRtl));
        m_listRtlLanguages = settings.value(QLatin1String(kKeyRtl)).toStringList();
        settings.endGroup();
        // An empty value reads as one empty name; it means "none given".
        m_listRtlLanguages.removeAll(QString());
        if (m_listRtlLanguages.isEmpty())
            m_listRtlLanguages << QStringLiteral("Arabic") << QStringLiteral("Hebrew");
    }
    QStringList emptyKeys;
    const QList<QPair<QString, QString>> urls = {{QStringLiteral("msg"), m_strMsgUrl},
                                                 {QStringLiteral("msg_by_id"), m_strMsgByIdUrl},
                                                 {QStringLiteral("check_bind_member"), m_strCheckBindMemberUrl},
                                                 {QStringLiteral("update"), m_strUpdateUrl}};
    for (const auto &url : urls) {
        if (url.second.isEmpty())
            emptyKeys << url.first;
    }
    WarnOfMissingUrls(urlConfigPath, urlConfigExists, urlGroup, emptyKeys);

    const QString headerPath = PathConfig::GetRequestHeadPath();
    if (QFile::exists(headerPath) && IniFileCheck::IsSafeToRead(headerPath)) {
        QSettings settings(headerPath, QSettings::IniFormat);
        settings.setIniCodec(kCodec);
        settings.beginGroup(QLatin1String(kGroupHeaders));
        const QStringList keys = settings.allKeys();
        for (const QString &key : keys)
            m_mapRequestHeader.insert(key, settings.value(key).toString());
        settings.endGroup();
    }
}
