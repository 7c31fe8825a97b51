#include "plugin/CMessageManager.h"

#include <QFile>
#include <QSettings>

#include "config/IniFileCheck.h"
#include "config/PathConfig.h"

namespace {
const char kCodec[] = "UTF8";
const char kGroupUrl[] = "url";
const char kGroupUrlTest[] = "url_test";
const char kGroupRtl[] = "RTL_Lang";
const char kKeyRtl[] = "NeedRTLLang";
const char kGroupHeaders[] = "RequestHeader";
}

void CMessageManager::ParseConfigUrl()
{
    const QString urlConfigPath = PathConfig::GetUrlConfigPath();
    if (QFile::exists(urlConfigPath) && IniFileCheck::IsSafeToRead(urlConfigPath)) {
        QSettings settings(urlConfigPath, QSettings::IniFormat);
        settings.setIniCodec(kCodec);
        settings.beginGroup(QFile::exists(PathConfig::GetMemberTestPath()) ? QLatin1String(kGroupUrlTest)
                                                                          : QLatin1String(kGroupUrl));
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
