#pragma once

class ElidedLabel;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace RQUI {

/// The form of one message list row: icon, title and date.
class CMessageItemUI
{
public:
    void setupUi(QWidget *row);

    QLabel *m_pLabelIcon = nullptr;
    ElidedLabel *m_pLabelTitle = nullptr;
    QLabel *m_pLabelDate = nullptr;
    QHBoxLayout *m_pRowLayout = nullptr;
    QVBoxLayout *m_pTextLayout = nullptr;
};

} // namespace RQUI
