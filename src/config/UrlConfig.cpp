#include "plugin/CMessageManager.h"

#include <QFile>

#include "config/InstallIniFile.h"
#include "config/PathConfig.h"

namespace {
const char kGroupUrl[] = "url";
const char kGroupUrlTest[] = "url_test";
const char kGroupRtl[] = "RTL_Lang";
const char kKeyRtl[] = "NeedRTLLang";
const char kGroupHeaders[] = "RequestHeader";
}

void CMessageManager::ParseConfigUrl()
{
    InstallIniFile urlConfig(PathConfig::GetUrlConfigPath());
    if (urlConfig.isReadable()) {
        urlConfig.beginGroup(QFile::exists(PathConfig::GetMemberTestPath()) ? QLatin1String(kGroupUrlTest)
                                                                           : QLatin1String(kGroupUrl));
        m_strMsgUrl = urlConfig.text(QStringLiteral("msg"));
        m_strMsgByIdUrl = urlConfig.text(QStringLiteral("msg_by_id"));
        m_strCheckBindMemberUrl = urlConfig.text(QStringLiteral("check_bind_member"));
        m_strUpdateUrl = urlConfig.text(QStringLiteral("update"));
        urlConfig.endGroup();

        urlConfig.beginGroup(QLatin1String(kGroupRtl));
        m_listRtlLanguages = urlConfig.list(QLatin1String(kKeyRtl));
        urlConfig.endGroup();
        // An empty value reads as one empty name; it means "none given".
        m_listRtlLanguages.removeAll(QString());
        if (m_listRtlLanguages.isEmpty())
            m_listRtlLanguages << QStringLiteral("Arabic") << QStringLiteral("Hebrew");
    }

    InstallIniFile headers(PathConfig::GetRequestHeadPath());
    if (headers.isReadable()) {
        headers.beginGroup(QLatin1String(kGroupHeaders));
        const QStringList keys = headers.allKeys();
        for (const QString &key : keys)
            m_mapRequestHeader.insert(key, headers.text(key));
        headers.endGroup();
    }
}
