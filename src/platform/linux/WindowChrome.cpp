#include "platform/MacHelper.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLocale>
#include <QSize>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <QtDebug>

// Linux has no transparent title strip and no buttons to pin; the window keeps the
// window manager's own title bar. What has a counterpart here goes through Qt: resizing
// through the size limits that the window manager honours, the buttons through the
// window's decoration hints.

namespace {

// Size limits of a window whose resizing is off, kept to restore them later.
constexpr char kSavedMinimumSize[] = "mc_resize_saved_min";
constexpr char kSavedMaximumSize[] = "mc_resize_saved_max";
// Object name of the helper that switches resizing off once a hidden window is shown.
constexpr char kDeferredLockName[] = "mc_resize_deferred_lock";

QWidget *topLevelWidgetFor(unsigned long long winId)
{
    QWidget *widget = QWidget::find(static_cast<WId>(winId));
    return widget ? widget->window() : nullptr;
}

QWindow *windowFor(unsigned long long winId)
{
    if (QWidget *widget = topLevelWidgetFor(winId))
        return widget->windowHandle();
    const QList<QWindow *> windows = QGuiApplication::allWindows();
    for (QWindow *window : windows) {
        // handle() first: winId() would create a native window for a window that has none.
        if (window->handle() && window->winId() == static_cast<WId>(winId))
            return window;
    }
    return nullptr;
}

bool isSizeLocked(const QWidget *widget)
{
    return widget->property(kSavedMinimumSize).isValid();
}

void lockSize(QWidget *widget)
{
    if (isSizeLocked(widget))
        return;
    widget->setProperty(kSavedMinimumSize, widget->minimumSize());
    widget->setProperty(kSavedMaximumSize, widget->maximumSize());
    widget->setFixedSize(widget->size());
}

void unlockSize(QWidget *widget)
{
    if (!isSizeLocked(widget))
        return;
    widget->setMinimumSize(widget->property(kSavedMinimumSize).toSize());
    widget->setMaximumSize(widget->property(kSavedMaximumSize).toSize());
    widget->setProperty(kSavedMinimumSize, QVariant());
    widget->setProperty(kSavedMaximumSize, QVariant());
}

/// Fixes the size of a window when it is first shown: before that its size is not final,
/// and a fixed size would also stop the owner's own first resize.
class DeferredSizeLock : public QObject
{
public:
    explicit DeferredSizeLock(QWidget *widget)
        : QObject(widget)
    {
        setObjectName(QLatin1String(kDeferredLockName));
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched == parent()) {
            lockSize(static_cast<QWidget *>(watched));
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

QObject *deferredLockOf(QWidget *widget)
{
    return widget->findChild<QObject *>(QLatin1String(kDeferredLockName), Qt::FindDirectChildrenOnly);
}

void setResizable(QWidget *widget, bool enable)
{
    QObject *deferred = deferredLockOf(widget);
    if (enable) {
        if (deferred) {
            widget->removeEventFilter(deferred);
            delete deferred;
        }
        unlockSize(widget);
        return;
    }
    if (isSizeLocked(widget) || deferred)
        return;
    if (widget->isVisible())
        lockSize(widget);
    else
        new DeferredSizeLock(widget);
}

void setResizable(QWindow *window, bool enable)
{
    if (enable) {
        window->setMinimumSize(QSize(0, 0));
        window->setMaximumSize(QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    } else if (window->minimumSize() != window->maximumSize()) {
        window->setMinimumSize(window->size());
        window->setMaximumSize(window->size());
    }
}

/// Turns one decoration hint of the window on or off without hiding the window.
void setWindowHint(unsigned long long winId, Qt::WindowFlags hints, bool enable)
{
    QWidget *widget = topLevelWidgetFor(winId);
    QWindow *window = windowFor(winId);
    if (!widget && !window)
        return;
    Qt::WindowFlags flags = widget ? widget->windowFlags() : window->flags();
    // Without the customize hint the window manager shows all of its default buttons.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags = enable ? (flags | hints) : (flags & ~hints);
    if (widget)
        widget->overrideWindowFlags(flags);
    if (window)
        window->setFlags(flags);
}

bool hasWindowHint(unsigned long long winId, Qt::WindowType hint)
{
    if (QWidget *widget = topLevelWidgetFor(winId))
        return widget->windowFlags().testFlag(hint);
    if (QWindow *window = windowFor(winId))
        return window->flags().testFlag(hint);
    return false;
}

QString countryCodeOf(const QLocale &locale)
{
    return locale.name().section(QLatin1Char('_'), 1, 1);
}

} // namespace

void fixTitleBar(unsigned long long winId, int topPadding)
{
    Q_UNUSED(topPadding)
    enableResize(winId, false);
}

void enableCloseBtn(unsigned long long winId, bool enable)
{
    setWindowHint(winId, Qt::WindowCloseButtonHint, enable);
}

void enableZoomButton(unsigned long long winId, bool enable)
{
    setWindowHint(winId, Qt::WindowMaximizeButtonHint, enable);
}

void enableMiniaturizeButton(unsigned long long winId, bool enable)
{
    setWindowHint(winId, Qt::WindowMinimizeButtonHint, enable);
}

void enableResize(unsigned long long winId, bool enable)
{
    if (QWidget *widget = topLevelWidgetFor(winId))
        setResizable(widget, enable);
    else if (QWindow *window = windowFor(winId))
        setResizable(window, enable);
}

void MacHelper::hideTitlebar(unsigned long long winId)
{
    Q_UNUSED(winId)
}

void MacHelper::setSysButtonsTopPadding(unsigned long long winId, int topPadding)
{
    Q_UNUSED(winId)
    Q_UNUSED(topPadding)
}

void MacHelper::fixStyleMask(unsigned long long winId, bool resizable)
{
    setWindowHint(winId, Qt::WindowMinimizeButtonHint, true);
    ::enableResize(winId, resizable);
}

void MacHelper::enableResize(unsigned long long winId, bool enable)
{
    setWindowHint(winId, Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint, true);
    ::enableResize(winId, enable);
}

void MacHelper::simulateMiniaturizeButtonClick(unsigned long long winId)
{
    if (QWidget *widget = topLevelWidgetFor(winId))
        widget->showMinimized();
    else if (QWindow *window = windowFor(winId))
        window->showMinimized();
}

void MacHelper::simulateZoomButtonClick(unsigned long long winId)
{
    // A window without its zoom button has nothing to press.
    if (!hasWindowHint(winId, Qt::WindowMaximizeButtonHint))
        return;
    if (QWidget *widget = topLevelWidgetFor(winId)) {
        if (widget->isMaximized())
            widget->showNormal();
        else
            widget->showMaximized();
    } else if (QWindow *window = windowFor(winId)) {
        if (window->windowState() == Qt::WindowMaximized)
            window->showNormal();
        else
            window->showMaximized();
    }
}

QString MacHelper::getSystemLanguage()
{
    const QLocale locale = QLocale::system();
    qInfo().noquote() << QStringLiteral("countryCode: %1, country: %2")
                             .arg(countryCodeOf(locale), QLocale::countryToString(locale.country()));
    return locale.uiLanguages().value(0);
}
