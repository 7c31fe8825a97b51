/*
 * Presents a label to assistive technology as a link or as plain content, depending on whether Tab
 * can stop at it. Role, linked state, default description and press action ask isLink() afresh, so
 * they change together with the focus policy.
 */
#include "ui/CLinkLabelAccessible.h"

#include <utility>

#include <QKeySequence>
#include <QWidget>

#include "ui/CAdvPushDialogAccess.h"

// Both functions are called without a check, so neither may be empty.
CLinkLabelAccessible::CLinkLabelAccessible(QWidget *label, QAccessible::Role plainRole, NameFunction name,
                                           PressFunction press)
    : QAccessibleWidget(label, plainRole)
    , m_ePlainRole(plainRole)
    , m_fnName(std::move(name))
    , m_fnPress(std::move(press))
{
}

bool CLinkLabelAccessible::isLink() const
{
    // Qt::StrongFocus contains the Tab bit and so counts as a link; Qt::ClickFocus does not.
    return (widget()->focusPolicy() & Qt::TabFocus) != 0;
}

QAccessible::Role CLinkLabelAccessible::role() const
{
    return isLink() ? QAccessible::Link : m_ePlainRole;
}

QString CLinkLabelAccessible::text(QAccessible::Text t) const
{
    const QWidget *label = widget();
    switch (t) {
    case QAccessible::Name:
        // The whole text, also where the screen shows only its first lines.
        return label->accessibleName().isEmpty() ? m_fnName() : label->accessibleName();
    case QAccessible::Description:
        // A description set on the widget wins; a plain label without one returns an empty string.
        if (!label->accessibleDescription().isEmpty() || !isLink())
            return label->accessibleDescription();
        return CAdvPushDialogAccess::TextsOf(label).opensLink();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State CLinkLabelAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = isLink();
    return state;
}

QStringList CLinkLabelAccessible::actionNames() const
{
    if (!isLink())
        return QAccessibleWidget::actionNames();
    return QStringList{QAccessibleActionInterface::pressAction()} + QAccessibleWidget::actionNames();
}

void CLinkLabelAccessible::doAction(const QString &actionName)
{
    // Tested again because the label may have stopped being a link since the client read the
    // action names.
    if (isLink() && actionName == QAccessibleActionInterface::pressAction())
        m_fnPress();
    else
        QAccessibleWidget::doAction(actionName);
}

QStringList CLinkLabelAccessible::keyBindingsForAction(const QString &actionName) const
{
    // This only names the key for display; no key press is handled here.
    if (isLink() && actionName == QAccessibleActionInterface::pressAction())
        return {QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText)};
    return {};
}
