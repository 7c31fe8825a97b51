/*
 * Drives the plug-in from loading to shutdown. load must succeed before start, because start uses
 * the interface pointer unchecked; the setters and showMessageCenter do nothing until then. Member
 * data travels as application properties, while language and register state go through interface
 * calls, and a change of either is followed by a new load request. In the other direction, the
 * plug-in's signals are printed as events and then emitted again as the host's own.
 */
#include "MessageCenterHost.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>

#include "DemoOptions.h"
#include "EventPrinter.h"
#include "MessageCenterInterface.h"

namespace {
const char kAppName[] = "MessageCenterDemo";
const char kPropDebug[] = "messageCenter_showDebugInfo";
const char kPropGuestRecorded[] = "record_guest_info";
const char kPropGuest[] = "guest_uuid";
const char kPropMemberId[] = "member_id";
const char kPropMemberToken[] = "member_token";
const char kPropInstallTime[] = "install_time";
const char kGuestRecorded[] = "recorded";
constexpr int kNoMember = -1;
const char kBundledPlugin[] = "/../PlugIns/libRQMessageCenter.so";
}

MessageCenterHost::MessageCenterHost(QObject *parent)
    : QObject(parent)
{
}

MessageCenterHost::~MessageCenterHost()
{
    // Destroy the plug-in's root object while the application still runs, so that it can
    // stop its work; the library itself stays mapped until the process ends.
    if (m_loader.isLoaded())
        delete m_loader.instance();
}

// A plug-in lying beside the executable wins over the path fixed at build time. The latter is
// returned without a check that it exists, so a wrong one shows up only as an error from load.
QString MessageCenterHost::defaultPluginPath()
{
    const QString bundled = QCoreApplication::applicationDirPath() + QLatin1String(kBundledPlugin);
    if (QFileInfo::exists(bundled))
        return QDir::cleanPath(bundled);
    return QStringLiteral(MC_BUILD_PLUGIN_PATH);
}

bool MessageCenterHost::load(const QString &pluginPath, QString *error)
{
    m_loader.setFileName(pluginPath);
    // instance loads the library when needed and returns null if that fails, so this one call
    // covers both steps.
    QObject *root = m_loader.instance();
    if (!root) {
        *error = m_loader.errorString();
        return false;
    }
    m_pInterface = qobject_cast<MessageCenterInterface *>(root);
    // The library can load and still have a root object of another interface; the cast then yields
    // null and the error names the interface id expected.
    if (!m_pInterface) {
        *error = QStringLiteral("%1 does not implement %2").arg(pluginPath, QLatin1String(MessageCenterInterface_iid));
        return false;
    }
    QObject *manager = m_pInterface->GetQObjectPtr();
    // Old-style connections by signature: a host knows the signals, not the manager's class.
    connect(manager, SIGNAL(signalUpdateStatusChanged()), this, SLOT(onUpdateStatusChanged()));
    connect(manager, SIGNAL(signalIsHasUnreadMessage(bool)), this, SLOT(onHasUnreadMessage(bool)));
    connect(manager, SIGNAL(signalNeedAutoPopup()), this, SLOT(onNeedAutoPopup()));
    return true;
}

void MessageCenterHost::start(const DemoOptions &options, const QString &installTime)
{
    // The member's id and token are kept even when the run starts signed out, so that setSignedIn
    // can publish them later without the options.
    m_strLanguage = options.language;
    m_bSignedIn = options.signedIn;
    m_nMemberId = options.memberId;
    m_strMemberToken = options.memberToken;

    qApp->setProperty(kPropDebug, options.debugLog);
    qApp->setProperty(kPropGuest, options.guestUuid);
    qApp->setProperty(kPropInstallTime, installTime);
    // Uses the fields copied above, so it cannot move ahead of them. All the properties are in
    // place before the first interface call.
    publishMember();
    qApp->setProperty(kPropGuestRecorded, QLatin1String(kGuestRecorded));

    m_pInterface->InitDir(options.workDir);
    m_pInterface->SetAppName(QLatin1String(kAppName));
    m_pInterface->SetSendGAFunc([](const QString &url, QList<QList<QString>> &rows, int n) {
        EventPrinter::printAnalytics(url, rows, n);
    });
    m_pInterface->UpdateLanguage(m_strLanguage);
    m_pInterface->UpdateRegisterState(m_bSignedIn ? 1 : 0);
    // Comes last, after the folder, the callback, the language and the register state have been
    // handed over.
    m_pInterface->LoadMessage();
}

// Signed out, the properties are overwritten with -1 and an empty token rather than left alone, so
// that no earlier member stays readable. The fields keep their values for the next sign-in.
void MessageCenterHost::publishMember()
{
    qApp->setProperty(kPropMemberId, m_bSignedIn ? m_nMemberId : kNoMember);
    qApp->setProperty(kPropMemberToken, m_bSignedIn ? m_strMemberToken : QString());
}

void MessageCenterHost::reload()
{
    // The plug-in reloads by itself only when its window opens again; ask now so
    // that the badge follows the new language or member at once.
    m_pInterface->LoadMessage();
}

void MessageCenterHost::setLanguage(const QString &language)
{
    // Choosing the current language again changes nothing and so causes no reload.
    if (!m_pInterface || language == m_strLanguage)
        return;
    m_strLanguage = language;
    m_pInterface->UpdateLanguage(language);
    reload();
}

void MessageCenterHost::setSignedIn(bool signedIn)
{
    if (!m_pInterface || signedIn == m_bSignedIn)
        return;
    m_bSignedIn = signedIn;
    // The properties change before the plug-in is told, so that it finds the new member if it
    // reads them during the call.
    publishMember();
    m_pInterface->UpdateRegisterState(signedIn ? 1 : 0);
    reload();
}

void MessageCenterHost::showMessageCenter(const QPoint &pos, QWidget *parent)
{
    if (!m_pInterface)
        return;
    // Blocks until the window has closed, which is why the closed signal can follow directly.
    // Other slots and timers go on running in the meantime.
    m_pInterface->ShowUI(pos, parent);
    Q_EMIT messageCenterClosed();
}

void MessageCenterHost::onUpdateStatusChanged()
{
    EventPrinter::printSignal(QStringLiteral("signalUpdateStatusChanged"));
    Q_EMIT loadFinished();
}

void MessageCenterHost::onHasUnreadMessage(bool unread)
{
    // A true argument means that nothing is unread, as the last key spells out. The same value is
    // emitted below without inversion, so a receiver has to negate it to get an unread flag.
    EventPrinter::print(QJsonObject{{QStringLiteral("type"), QStringLiteral("signal")},
                                    {QStringLiteral("name"), QStringLiteral("signalIsHasUnreadMessage")},
                                    {QStringLiteral("argument"), unread},
                                    {QStringLiteral("nothing_unread"), unread}});
    Q_EMIT unreadStateChanged(unread);
}

void MessageCenterHost::onNeedAutoPopup()
{
    EventPrinter::printSignal(QStringLiteral("signalNeedAutoPopup"));
    Q_EMIT autoPopupRequested();
}
