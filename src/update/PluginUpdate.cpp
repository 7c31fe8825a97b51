#include "plugin/CMessageManager.h"

// Placeholder until the self-update lands.
void CMessageManager::StartPluginUpdate()
{
}

void CMessageManager::DownloadPluginZip(const QString &url, const QString &ver)
{
    Q_UNUSED(url);
    Q_UNUSED(ver);
}

QString CMessageManager::GetCurrentNewPluginDir() const
{
    return QString();
}
