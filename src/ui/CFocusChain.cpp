#include "ui/CFocusChain.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QGuiApplication>
#include <QScrollArea>
#include <QStyleHints>
#include <QWidget>

QWidget *CFocusChain::NextTabStop(QWidget *from, bool next, const Skip &skip)
{
    // Without the platform's full keyboard access Tab reaches only controls that also take
    // a click's focus, as Qt's own walk does.
    const bool allControls = QGuiApplication::styleHints()->tabFocusBehavior() == Qt::TabFocusAllControls;
    const Qt::FocusPolicy needed = allControls ? Qt::TabFocus : Qt::StrongFocus;
    const QWidget *window = from->window();
    for (QWidget *candidate = from;;) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate == from)
            return nullptr;
        if (candidate->window() != window || candidate->focusProxy() || (skip && skip(candidate)))
            continue;
        if ((candidate->focusPolicy() & needed) == needed && candidate->isEnabled() && candidate->isVisibleTo(window))
            return candidate;
    }
}

QWidget *CFocusChain::EntryOf(QWidget *target)
{
    const auto *button = qobject_cast<QAbstractButton *>(target);
    const QButtonGroup *group = button ? button->group() : nullptr;
    QAbstractButton *chosen = group && group->exclusive() ? group->checkedButton() : nullptr;
    if (!chosen || chosen == target)
        return target;
    // A long list shows only the buttons near its view: the chosen one is shown once scrolled to.
    for (QWidget *ancestor = chosen->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(ancestor)) {
            area->ensureWidgetVisible(chosen, 0, 0);
            break;
        }
    }
    return chosen->isVisibleTo(chosen->window()) ? chosen : target;
}
