#include "ui/CAccessibleFactory.h"

#include <QAccessible>
#include <QString>

#include "ui/CAdvPushDialog.h"
#include "ui/CLinkLabelAccessible.h"
#include "ui/CMessageItem.h"
#include "ui/CMessageItemAccessible.h"
#include "ui/ClickableLabel.h"
#include "ui/ElidedLabel.h"

namespace {
// Windows open at a time; GUI thread only.
int s_nUsers = 0;

/// The title of the message the window shows: what its picture is of.
QString shownTitle(const QWidget *widget)
{
    const auto *dialog = qobject_cast<const CAdvPushDialog *>(widget->window());
    const auto *row = dialog ? qobject_cast<const CMessageItem *>(dialog->buttonGroup().checkedButton()) : nullptr;
    return row ? row->messageInfo().title : QString();
}
} // namespace

void CAccessibleFactory::Acquire()
{
    if (s_nUsers++ == 0)
        QAccessible::installFactory(&CAccessibleFactory::Create);
}

void CAccessibleFactory::Release()
{
    if (s_nUsers > 0 && --s_nUsers == 0)
        QAccessible::removeFactory(&CAccessibleFactory::Create);
}

QAccessibleInterface *CAccessibleFactory::Create(const QString &className, QObject *object)
{
    // Qt asks with each class name of the object's ancestry, most derived first.
    if (className == QLatin1String(CMessageItem::staticMetaObject.className()))
        return new CMessageItemAccessible(static_cast<CMessageItem *>(object));
    if (className == QLatin1String(ElidedLabel::staticMetaObject.className())) {
        auto *label = static_cast<ElidedLabel *>(object);
        return new CLinkLabelAccessible(
            label, QAccessible::StaticText, [label] { return label->text(); }, [label] { label->activate(); });
    }
    if (className == QLatin1String(RQUI::ClickableLabel::staticMetaObject.className())) {
        auto *label = static_cast<RQUI::ClickableLabel *>(object);
        return new CLinkLabelAccessible(
            label, QAccessible::Graphic, [label] { return shownTitle(label); }, [label] { label->activate(); });
    }
    return nullptr;
}
