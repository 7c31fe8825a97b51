/*
 * Builds a title strip from one laid-out label and a hidden button, and turns a click on that
 * button into closing the parent widget. The constructor runs setupUi() before connect(), which
 * needs the button to exist; setText() relies on the label made there as well.
 */
#include "ui/CStyleWidgetTitle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {
constexpr int kTitleSpacing = 6;
constexpr int kSideMargin = 15;
}

CStyleWidgetTitle::CStyleWidgetTitle(QWidget *parent)
    : CStyleWidget(parent)
{
    setupUi();
    connect(m_pCloseButton, &QPushButton::clicked, this, &CStyleWidgetTitle::onCloseClicked);
}

void CStyleWidgetTitle::setupUi()
{
    setObjectName(QStringLiteral("widgetTitle"));
    m_pTitleLabel = new QLabel(this);
    m_pTitleLabel->setObjectName(QStringLiteral("label_title"));
    // Not in the layout: the native buttons of the window take its place.
    m_pCloseButton = new QPushButton(this);
    // An empty second label outside the layout belongs to the title bar's widget tree.
    new QLabel(this);

    m_pTitleLayout = new QHBoxLayout(this);
    m_pTitleLayout->setSpacing(kTitleSpacing);
    m_pTitleLayout->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    m_pTitleLayout->addWidget(m_pTitleLabel, 0, Qt::AlignCenter);

    m_pCloseButton->hide();
    m_pCloseButton->setFocusPolicy(Qt::NoFocus);
}

void CStyleWidgetTitle::setText(const QString &text)
{
    m_pTitleLabel->setText(text);
}

void CStyleWidgetTitle::HideCloseButton()
{
    if (m_pCloseButton)
        m_pCloseButton->hide();
}

void CStyleWidgetTitle::ShowCloseButton()
{
    if (m_pCloseButton)
        m_pCloseButton->show();
}

// close() goes to the direct parent, so the strip must be a child of the window itself. The signal
// follows even when there is no parent or the window refuses to close.
void CStyleWidgetTitle::onCloseClicked()
{
    if (QWidget *window = parentWidget())
        window->close();
    emit signalCilckClose();
}
