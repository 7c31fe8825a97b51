#pragma once

#include <QPushButton>

class QLabel;

/// The host's "Messages" button, with a badge while the message center has unread messages.
class MessagesButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(bool unread READ hasUnread)

public:
    explicit MessagesButton(QWidget *parent = nullptr);

    void setUnread(bool unread);
    bool hasUnread() const { return m_bUnread; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeBadge();

    QLabel *m_pBadge = nullptr;
    bool m_bUnread = false;
};
