/*
 * Drives plug-in updates through one updater, created on first use and parented to the manager. A
 * check sends the configured address out, and an offer comes back by signal to start the install.
 */
#include "plugin/CMessageManager.h"

#include "config/PathConfig.h"
#include "update/CPluginUpdater.h"
#include "update/CUpdateVersion.h"

namespace {
const char kSystemQuery[] = "&system=2";
}

void CMessageManager::StartPluginUpdate()
{
    if (!m_pUpdater) {
        m_pUpdater = new CPluginUpdater(this);
        // The updater only tells of an offer; the manager hands it back for the install.
        connect(m_pUpdater, &CPluginUpdater::signalPackageOffered, this, &CMessageManager::DownloadPluginZip);
    }
    // The suffix begins with an ampersand, so the configured address must already contain a query.
    m_pUpdater->StartCheck(m_pNetworkManager, m_strUpdateUrl + QLatin1String(kSystemQuery));
}

void CMessageManager::DownloadPluginZip(const QString &url, const QString &ver)
{
    if (!m_pUpdater)
        m_pUpdater = new CPluginUpdater(this);
    m_pUpdater->StartInstall(url, ver);
}

QString CMessageManager::GetCurrentNewPluginDir() const
{
    return CUpdateVersion::RecordedFolder(PathConfig::GetDownloadPath(), PathConfig::GetVersionConfigPath());
}
