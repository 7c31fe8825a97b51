#pragma once

#include <functional>

#include <QAccessibleWidget>

/**
 * A label of the message detail that opens the message's link when pressed. While it is
 * a keyboard stop it is a link, named with its full text (or what its picture shows) and
 * described as opening the link; otherwise it is a plain text or picture of that name.
 */
class CLinkLabelAccessible : public QAccessibleWidget
{
public:
    using NameFunction = std::function<QString()>;
    using PressFunction = std::function<void()>;

    CLinkLabelAccessible(QWidget *label, QAccessible::Role plainRole, NameFunction name, PressFunction press);

    QAccessible::Role role() const override;
    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    bool isLink() const;

    QAccessible::Role m_ePlainRole;
    NameFunction m_fnName;
    PressFunction m_fnPress;
};
