#pragma once

#include <QPoint>
#include <QString>

class CAdvPushDialog;
class CMessageWindowSource;
class QWidget;

/// Opening the message window the way the host expects: one at a time per parent, with
/// the host's main window back from the dock first.
namespace MessageWindow {

/// True when parent holds a message window that is not going already.
bool HasOpenWindow(const QWidget *parent);
/// Shows the first minimized main window of the application again.
void RestoreMinimizedMainWindow();
/// A new window on source, its texts in language, not shown yet.
CAdvPushDialog *Create(CMessageWindowSource *source, QPoint pos, QWidget *parent, const QString &language);

}
