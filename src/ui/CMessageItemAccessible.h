#pragma once

#include <QAccessibleWidget>

class CMessageItem;

/**
 * A list row as assistive technology meets it: one choice of the list, named with the
 * message's full title and described by its date and whether it is unread or pinned. Its
 * icon, title, date, unread mark and badge are told through it, not as parts of their own.
 */
class CMessageItemAccessible : public QAccessibleWidget
{
public:
    explicit CMessageItemAccessible(CMessageItem *row);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;

    QStringList actionNames() const override;
    void doAction(const QString &actionName) override;
    QStringList keyBindingsForAction(const QString &actionName) const override;

private:
    CMessageItem *row() const;
};
