#include "ui/CMessageItemAccessible.h"

#include "ui/CAdvPushDialogAccess.h"
#include "ui/CMessageItem.h"

CMessageItemAccessible::CMessageItemAccessible(CMessageItem *row)
    : QAccessibleWidget(row, QAccessible::RadioButton)
{
}

CMessageItem *CMessageItemAccessible::row() const
{
    return static_cast<CMessageItem *>(widget());
}

QString CMessageItemAccessible::text(QAccessible::Text t) const
{
    const CMessageItem *item = row();
    const STMessageInfo &message = item->messageInfo();
    // A host's own names and descriptions win over the ones the row makes.
    switch (t) {
    case QAccessible::Name:
        return item->accessibleName().isEmpty() ? message.title : item->accessibleName();
    case QAccessible::Description:
        if (!item->accessibleDescription().isEmpty())
            return item->accessibleDescription();
        return CAdvPushDialogAccess::TextsOf(item).rowDescription(message.date_text, message.is_read, message.is_top);
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State CMessageItemAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = row()->isChecked();
    state.pressed = row()->isDown();
    return state;
}

int CMessageItemAccessible::childCount() const
{
    return 0;
}

QAccessibleInterface *CMessageItemAccessible::child(int index) const
{
    Q_UNUSED(index)
    return nullptr;
}

int CMessageItemAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    Q_UNUSED(child)
    return -1;
}

QStringList CMessageItemAccessible::actionNames() const
{
    return QStringList{QAccessibleActionInterface::pressAction()} + QAccessibleWidget::actionNames();
}

void CMessageItemAccessible::doAction(const QString &actionName)
{
    // Choosing the row as a click chooses it.
    if (actionName == QAccessibleActionInterface::pressAction())
        row()->click();
    else
        QAccessibleWidget::doAction(actionName);
}

QStringList CMessageItemAccessible::keyBindingsForAction(const QString &actionName) const
{
    Q_UNUSED(actionName)
    return {};
}
