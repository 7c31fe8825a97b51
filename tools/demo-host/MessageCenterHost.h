#pragma once

#include <QObject>
#include <QPluginLoader>
#include <QPoint>
#include <QString>

class DemoOptions;
class MessageCenterInterface;
class QWidget;

/**
 * The host's side of the plug-in contract: loads libRQMessageCenter with
 * QPluginLoader, casts its root object to MessageCenterInterface, publishes the
 * application properties, calls the operations in the documented order and turns
 * the plug-in's three signals into its own.
 */
class MessageCenterHost : public QObject
{
    Q_OBJECT

public:
    explicit MessageCenterHost(QObject *parent = nullptr);
    ~MessageCenterHost() override;

    /// Loads the plug-in and casts it; false with the loader's reason on failure.
    bool load(const QString &pluginPath, QString *error);
    QString pluginFile() const { return m_loader.fileName(); }
    /// InitDir, SetAppName, SetSendGAFunc, UpdateLanguage, UpdateRegisterState, then LoadMessage.
    void start(const DemoOptions &options, const QString &installTime);

    void setLanguage(const QString &language);
    void setSignedIn(bool signedIn);
    bool isSignedIn() const { return m_bSignedIn; }
    QString language() const { return m_strLanguage; }
    /// Runs the plug-in's modal window; returns when it has closed.
    void showMessageCenter(const QPoint &pos, QWidget *parent);

    static QString defaultPluginPath();

Q_SIGNALS:
    void loadFinished();
    /// As the plug-in says it: true means that nothing is unread.
    void unreadStateChanged(bool nothingUnread);
    void autoPopupRequested();
    void messageCenterClosed();

private Q_SLOTS:
    void onUpdateStatusChanged();
    void onHasUnreadMessage(bool unread);
    void onNeedAutoPopup();

private:
    void publishMember();
    void reload();

    QPluginLoader m_loader;
    MessageCenterInterface *m_pInterface = nullptr;
    QString m_strLanguage;
    bool m_bSignedIn = false;
    int m_nMemberId = 0;
    QString m_strMemberToken;
};
