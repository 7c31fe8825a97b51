#include "plugin/CMessageManager.h"

// Placeholder until the window lands.
void CMessageManager::ShowUI(QPoint pos, QWidget *parent)
{
    Q_UNUSED(pos);
    Q_UNUSED(parent);
}
