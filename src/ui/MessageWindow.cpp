/*
 * Finds message windows under a parent and builds new ones, with the object name as the link:
 * Create() sets the name that HasOpenWindow() searches for. Create() makes no check of its own, so
 * a caller that wants one window at a time has to ask first.
 */
#include "ui/MessageWindow.h"

#include <algorithm>

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include "ui/CAdvPushDialog.h"

namespace {
constexpr char kDialogName[] = "CAdvPushDialog";
}

// parent is dereferenced and must not be null. The search is recursive, so a window nested deeper
// counts too.
bool MessageWindow::HasOpenWindow(const QWidget *parent)
{
    // A closed window that is still deleting its rows does not count.
    const QList<CAdvPushDialog *> windows = parent->findChildren<CAdvPushDialog *>(QLatin1String(kDialogName));
    return std::any_of(windows.cbegin(), windows.cend(), [](const CAdvPushDialog *window) { return !window->isReleasing(); });
}

void MessageWindow::RestoreMinimizedMainWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<QMainWindow *>(window) && window->isMinimized()) {
            window->showNormal();
            return;
        }
    }
}

CAdvPushDialog *MessageWindow::Create(CMessageWindowSource *source, QPoint pos, QWidget *parent, const QString &language)
{
    auto *dialog = new CAdvPushDialog(source, pos, parent);
    dialog->setObjectName(QLatin1String(kDialogName));
    dialog->setupUiText(language);
    return dialog;
}
