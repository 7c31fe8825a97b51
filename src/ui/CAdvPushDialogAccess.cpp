#include "ui/CAdvPushDialogAccess.h"

#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>

#include "ui/CAccessibleFactory.h"
#include "ui/CAdvPushDialog.h"

CAdvPushDialogAccess::CAdvPushDialogAccess(CAdvPushDialog *dialog)
    : QObject(dialog)
    , m_pDialog(dialog)
{
    CAccessibleFactory::Acquire();
    // Cmd+W, or Ctrl+W and Ctrl+F4: the window closes as by its close button, and the
    // modal run ends once. Escape still does nothing.
    const QList<QKeySequence> closeKeys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence &keys : closeKeys) {
        auto *shortcut = new QShortcut(keys, dialog);
        connect(shortcut, &QShortcut::activated, dialog, &QWidget::close);
    }
    connect(dialog->ui().msgBackWidget, &QStackedWidget::currentChanged, this, &CAdvPushDialogAccess::onPageShown);
    for (int page = 0; page < dialog->ui().msgBackWidget->count(); ++page) {
        if (QLabel *text = pageText(page))
            text->installEventFilter(this);
    }
    applyNames();
}

CAdvPushDialogAccess::~CAdvPushDialogAccess()
{
    CAccessibleFactory::Release();
}

CAdvPushDialogAccess *CAdvPushDialogAccess::Of(const QWidget *widget)
{
    const QWidget *window = widget ? widget->window() : nullptr;
    return window ? window->findChild<CAdvPushDialogAccess *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

const CAccessibleTexts &CAdvPushDialogAccess::TextsOf(const QWidget *widget)
{
    static const CAccessibleTexts english;
    const CAdvPushDialogAccess *access = Of(widget);
    return access ? access->m_texts : english;
}

void CAdvPushDialogAccess::SetLanguage(const QString &language)
{
    m_texts = CAccessibleTexts::FromLanguage(language);
    applyNames();
}

void CAdvPushDialogAccess::applyNames()
{
    // The native window's title names the window for assistive technology; the platform
    // layer keeps it off the title bar, which shows the title label.
    m_pDialog->setWindowTitle(m_texts.windowTitle());
    m_pDialog->ui().scrollArea->setAccessibleName(m_texts.messageList());
}

QLabel *CAdvPushDialogAccess::pageText(int index) const
{
    using Page = RQUI::RQCAdvPushDialogUI::Page;
    const RQUI::RQCAdvPushDialogUI &ui = m_pDialog->ui();
    switch (index) {
    case Page::PageLoading:
        return ui.m_pLabelLoading;
    case Page::PageFailed:
        return ui.m_pLabelFailure;
    case Page::PageEmpty:
        return ui.m_pLabelEmptyText;
    default:
        return nullptr;
    }
}

void CAdvPushDialogAccess::onPageShown(int index)
{
    // The focus on the page's text has a screen reader read it. It is no keyboard stop of
    // its own: there is nothing to do there. The list page gives its focus to the row it chooses.
    if (QLabel *text = pageText(index))
        text->setFocus(Qt::OtherFocusReason);
}

bool CAdvPushDialogAccess::eventFilter(QObject *watched, QEvent *event)
{
    // A label that takes the focus lays its text out again as an editor does, and a text
    // wider than the page would show another part of itself: the page's text keeps its look.
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        return true;
    return QObject::eventFilter(watched, event);
}
