#include "config/UrlConfig.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include "config/DiagnosticLog.h"
#include "config/InstallIniFile.h"
#include "config/PathConfig.h"

namespace {
const char kGroupUrl[] = "url";
const char kGroupUrlTest[] = "url_test";
const char kGroupRtl[] = "RTL_Lang";
const char kKeyRtl[] = "NeedRTLLang";
const char kGroupHeaders[] = "RequestHeader";

// Without its message server URLs the plug-in loads nothing and shows an empty window;
// say why, once, whether or not the host switched the log on. The update URL is not among
// them: a host may leave updates out on purpose.
// urls: each key of the group with the URL read for it.
void WarnOfMissingUrls(const QString &path, const QString &group, const QList<QPair<QString, QString>> &urls)
{
    const QString file = QDir::cleanPath(path);
    QStringList emptyKeys;
    for (const auto &url : urls) {
        if (url.second.isEmpty())
            emptyKeys << url.first;
    }
    // Tested before the empty keys: without the file the URLs are usually empty too, and the
    // missing file is the cause worth logging.
    if (!QFile::exists(path)) {
        mcWarning().noquote() << QStringLiteral("MessageCenter: the server URL configuration %1 is missing;"
                                                " no message can be loaded").arg(file);
    } else if (!emptyKeys.isEmpty()) {
        mcWarning().noquote() << QStringLiteral("MessageCenter: %1 gives no URL for %2 in group [%3];"
                                                " those requests fail").arg(file, emptyKeys.join(QStringLiteral(", ")), group);
    }
}
}

UrlConfig UrlConfig::Read(const UrlConfig &current)
{
    UrlConfig config = current;
    config.readable = false;
    config.requestHeaders.clear();
    const QString urlConfigPath = PathConfig::GetUrlConfigPath();
    const QString urlGroup = QFile::exists(PathConfig::GetMemberTestPath()) ? QLatin1String(kGroupUrlTest)
                                                                            : QLatin1String(kGroupUrl);
    InstallIniFile urlConfig(urlConfigPath);
    if (urlConfig.isReadable()) {
        config.readable = true;
        urlConfig.beginGroup(urlGroup);
        config.msgUrl = urlConfig.text(QStringLiteral("msg"));
        config.msgByIdUrl = urlConfig.text(QStringLiteral("msg_by_id"));
        config.checkBindMemberUrl = urlConfig.text(QStringLiteral("check_bind_member"));
        config.updateUrl = urlConfig.text(QStringLiteral("update"));
        urlConfig.endGroup();

        urlConfig.beginGroup(QLatin1String(kGroupRtl));
        config.rtlLanguages = urlConfig.list(QLatin1String(kKeyRtl));
        urlConfig.endGroup();
        // An empty value reads as one empty name; it means "none given".
        config.rtlLanguages.removeAll(QString());
        if (config.rtlLanguages.isEmpty())
            config.rtlLanguages << QStringLiteral("Arabic") << QStringLiteral("Hebrew");
    }
    WarnOfMissingUrls(urlConfigPath, urlGroup,
                      {{QStringLiteral("msg"), config.msgUrl},
                       {QStringLiteral("msg_by_id"), config.msgByIdUrl},
                       {QStringLiteral("check_bind_member"), config.checkBindMemberUrl}});

    InstallIniFile headers(PathConfig::GetRequestHeadPath());
    if (headers.isReadable()) {
        headers.beginGroup(QLatin1String(kGroupHeaders));
        const QStringList keys = headers.allKeys();
        for (const QString &key : keys)
            config.requestHeaders.insert(key, headers.text(key));
        headers.endGroup();
    }
    return config;
}
