#pragma once

#include "ui/CStyleWidget.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

/// The title bar strip at the top of the message center window; it shows the title text.
class CStyleWidgetTitle : public CStyleWidget
{
    Q_OBJECT

public:
    explicit CStyleWidgetTitle(QWidget *parent = nullptr);

    void setupUi();
    void setText(const QString &text);
    void HideCloseButton();
    void ShowCloseButton();

    QLabel *titleLabel() const { return m_pTitleLabel; }
    QPushButton *closeButton() const { return m_pCloseButton; }

Q_SIGNALS:
    void signalCilckClose();

private:
    void onCloseClicked();

    QLabel *m_pTitleLabel = nullptr;
    QPushButton *m_pCloseButton = nullptr;
    QHBoxLayout *m_pTitleLayout = nullptr;
};
