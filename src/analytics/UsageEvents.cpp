/*
 * Wraps one usage event as a batch of a single row and passes it to the host's callback, or drops
 * it while none is set.
 */
#include "plugin/CMessageManager.h"

#include "analytics/UsageEventRow.h"
#include "config/BuildConfig.h"

void CMessageManager::SendMCListTag(const QString &label, const QString &action, const QString &module)
{
    // Named, since CallSendGAFunc takes the rows by non-const reference.
    QList<QList<QString>> batch{UsageEventRow::Build(label, action, module)};
    CallSendGAFunc(QString(), batch, 1);
}

void CMessageManager::CallSendGAFunc(const QString &url, QList<QList<QString>> &rows, int n)
{
    if (!m_funcSendGA)
        return;
    const QString endpoint = url.isEmpty() ? QString::fromLatin1(BuildConfig::kAnalyticsEndpoint) : url;
    // A copy: the host's callback may replace itself through SetSendGAFunc while it runs.
    const MessageCenterSendGAFunc callback = m_funcSendGA;
    callback(endpoint, rows, n);
}
