#include "plugin/CMessageManager.h"

#include <algorithm>

#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include "ui/CAdvPushDialog.h"

namespace {
constexpr char kDialogName[] = "CAdvPushDialog";
constexpr char kEventOpen[] = "mc_open";
constexpr char kEventClose[] = "mc_close";
constexpr char kEventModule[] = "mc_popup";

bool hasOpenWindow(const QWidget *parent)
{
    // A closed window that is still deleting its rows does not count.
    const QList<CAdvPushDialog *> windows = parent->findChildren<CAdvPushDialog *>(QLatin1String(kDialogName));
    return std::any_of(windows.cbegin(), windows.cend(), [](const CAdvPushDialog *window) { return !window->isReleasing(); });
}

void restoreMinimizedMainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<QMainWindow *>(window) && window->isMinimized()) {
            window->showNormal();
            return;
        }
    }
}

} // namespace

void CMessageManager::ShowUI(QPoint pos, QWidget *parent)
{
    if (parent && hasOpenWindow(parent))
        return;
    SendMCListTag(QString(), QLatin1String(kEventOpen), QLatin1String(kEventModule));
    if (m_bWindowOpened)
        LoadMessage();
    restoreMinimizedMainWindow();

    QPointer<CAdvPushDialog> dialog = new CAdvPushDialog(this, pos, parent);
    dialog->setObjectName(QLatin1String(kDialogName));
    dialog->setupUiText(m_strLanguage);
    m_bWindowOpened = true;

    // The modal run has a nested event loop: the host may destroy the parent, and with it
    // the window, or the plug-in itself before exec() returns.
    const QPointer<CMessageManager> self(this);
    dialog->exec();
    if (dialog)
        dialog->releaseLater();
    if (!self)
        return;

    // However the window went (its buttons, the window manager, a host's hide or the loss
    // of its parent), the run has ended once: the close is reported once, here.
    SendMCListTag(QString(), QLatin1String(kEventClose), QLatin1String(kEventModule));
    SaveCloseState();
    CheckHasUnReadMessage();
}
