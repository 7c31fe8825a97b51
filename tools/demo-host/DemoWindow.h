#pragma once

#include <QMainWindow>

class DemoOptions;
class MessageCenterHost;
class MessagesButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;

/**
 * The demo host's main window: a "Messages" button whose badge follows the
 * plug-in's unread state, the language and sign-in controls, and a log of what
 * the plug-in reported.
 */
class DemoWindow : public QMainWindow
{
    Q_OBJECT

public:
    DemoWindow(MessageCenterHost *host, const DemoOptions &options, QWidget *parent = nullptr);

    MessagesButton *messagesButton() const { return m_pMessagesButton; }
    /// Opens the plug-in's window over this one, as a click on the button does.
    void openMessageCenter();
    void appendLog(const QString &line);

private:
    QWidget *buildHeader();
    QWidget *buildControls(const DemoOptions &options);
    void connectHost();

    MessageCenterHost *m_pHost = nullptr;
    MessagesButton *m_pMessagesButton = nullptr;
    QComboBox *m_pLanguage = nullptr;
    QCheckBox *m_pSignedIn = nullptr;
    QLabel *m_pStatus = nullptr;
    QPlainTextEdit *m_pLog = nullptr;
};
