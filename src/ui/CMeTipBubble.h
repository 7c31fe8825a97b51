#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QShowEvent;
class QVBoxLayout;

/// The frame that the message center window shows as the tool tip of an elided text.
class CMeTipBubble : public QFrame
{
    Q_OBJECT

public:
    CMeTipBubble(QWidget *parent, const QString &name);

    void setupUi();
    void SetText(const QString &text);
    /// Cleared before each showing so that the width rule runs again for the new text.
    void setWidthFixed(bool fixed) { m_bWidthFixed = fixed; }
    bool widthFixed() const { return m_bWidthFixed; }
    QLabel *textLabel() const { return m_pLabelText; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_bWidthFixed = false;
    QLabel *m_pLabelText = nullptr;
    QVBoxLayout *m_pBubbleLayout = nullptr;
};
