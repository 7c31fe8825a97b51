#include "ui/CMessageItemUI.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "config/CPublicFunction.h"
#include "ui/ElidedLabel.h"

namespace {
constexpr int kRowMinimumWidth = 270;
constexpr int kRowMaximumWidth = 276;
// Margin on the icon's side of the row and on the far side.
constexpr int kIconSideMargin = 15;
constexpr int kFarSideMargin = 10;
constexpr int kIconSize = 40;
constexpr int kIconTextSpacing = 8;
constexpr int kTextSpacing = 10;
constexpr int kTextPadding = 10;
}

namespace RQUI {

void CMessageItemUI::setupUi(QWidget *row)
{
    row->setObjectName(QStringLiteral("CMessageItem"));
    row->setMinimumWidth(kRowMinimumWidth);
    row->setMaximumWidth(kRowMaximumWidth);

    // Layouts do not mirror their margins: swap them so that the icon keeps its margin.
    const QWidget *parent = row->parentWidget();
    const bool rightToLeft = parent && parent->layoutDirection() == Qt::RightToLeft;
    m_pRowLayout = new QHBoxLayout(row);
    m_pRowLayout->setSpacing(0);
    if (rightToLeft)
        m_pRowLayout->setContentsMargins(kFarSideMargin, 0, kIconSideMargin, 0);
    else
        m_pRowLayout->setContentsMargins(kIconSideMargin, 0, kFarSideMargin, 0);

    m_pLabelIcon = new QLabel(row);
    m_pLabelIcon->setObjectName(QStringLiteral("m_pLabelIcon"));
    m_pLabelIcon->setScaledContents(true);
    m_pLabelIcon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_pLabelIcon->setFixedSize(kIconSize, kIconSize);
    QVBoxLayout *iconLayout = CPublicFunction::CreateVCenterLayout(m_pLabelIcon);

    m_pTextLayout = new QVBoxLayout();
    m_pTextLayout->setContentsMargins(0, 0, 0, 0);
    m_pTextLayout->setSpacing(kTextSpacing);

    m_pLabelTitle = new ElidedLabel(row);
    m_pLabelTitle->setObjectName(QStringLiteral("m_pLabelTitle"));
    // The first fit of the title to its text also grows the row by the same amount.
    m_pLabelTitle->setAdjustParentCount(1);

    m_pLabelDate = new QLabel();
    m_pLabelDate->setObjectName(QStringLiteral("m_pLabelDate"));
    m_pLabelDate->setTextFormat(Qt::PlainText);
    // A label aligns by the direction of its text; in a mirrored row the date sits under
    // the title's right edge whatever script the date is written in.
    m_pLabelDate->setAlignment(rightToLeft ? (Qt::AlignVCenter | Qt::AlignRight | Qt::AlignAbsolute) : Qt::AlignVCenter);

    m_pTextLayout->addSpacing(kTextPadding);
    m_pTextLayout->addStretch(1);
    m_pTextLayout->addWidget(m_pLabelTitle);
    m_pTextLayout->addWidget(m_pLabelDate);
    m_pTextLayout->addStretch(1);
    m_pTextLayout->addSpacing(kTextPadding);

    m_pRowLayout->addLayout(iconLayout);
    m_pRowLayout->addSpacing(kIconTextSpacing);
    m_pRowLayout->addLayout(m_pTextLayout);
}

} // namespace RQUI
