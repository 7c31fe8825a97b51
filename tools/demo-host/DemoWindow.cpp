/*
 * Builds the demo's main window and ties it to the MessageCenterHost in both directions. Changes
 * of language and account go straight from the controls to the host, while the host's signals come
 * back into the status text, the unread mark on the button and the event log. The message center
 * opens through one method, whether the user clicks or the host asks for it. The options supply
 * starting values only and are not kept.
 */
#include "DemoWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTime>
#include <QVBoxLayout>

#include "DemoOptions.h"
#include "MessageCenterHost.h"
#include "MessagesButton.h"

namespace {
const QSize kWindowSize(760, 520);
// Beyond this number the text widget drops its oldest lines, so a long session does not grow the
// log without end.
constexpr int kLogLines = 500;
}

// The host is used but not owned: it must not be null and must stay alive while the window can
// call it.
DemoWindow::DemoWindow(MessageCenterHost *host, const DemoOptions &options, QWidget *parent)
    : QMainWindow(parent)
    , m_pHost(host)
{
    setObjectName(QStringLiteral("demoWindow"));
    setWindowTitle(tr("Message Center Demo"));
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("demoCentral"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(buildHeader());
    layout->addWidget(buildControls(options));

    auto *logTitle = new QLabel(tr("What the plug-in reported"), central);
    logTitle->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(logTitle);
    m_pLog = new QPlainTextEdit(central);
    m_pLog->setObjectName(QStringLiteral("eventLog"));
    m_pLog->setReadOnly(true);
    m_pLog->setMaximumBlockCount(kLogLines);
    // The stretch factor gives the log the spare height when the window grows.
    layout->addWidget(m_pLog, 1);
    setCentralWidget(central);

    m_pStatus = new QLabel(tr("Loading messages..."), this);
    m_pStatus->setObjectName(QStringLiteral("statusText"));
    m_pStatus->setContentsMargins(12, 4, 12, 4);
    statusBar()->addWidget(m_pStatus, 1);
    resize(kWindowSize);
    // Comes last because the handlers use the button, the log and the status label, which must all
    // exist by then.
    connectHost();
}

QWidget *DemoWindow::buildHeader()
{
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("demoHeader"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 14, 14, 14);
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(tr("Message Center Demo"), header);
    title->setObjectName(QStringLiteral("appTitle"));
    auto *subtitle = new QLabel(tr("A host application that loads the message center plug-in"), header);
    subtitle->setObjectName(QStringLiteral("appSubtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    m_pMessagesButton = new MessagesButton(header);
    m_pMessagesButton->setMinimumSize(132, 40);
    row->addWidget(m_pMessagesButton, 0, Qt::AlignVCenter);
    connect(m_pMessagesButton, &QPushButton::clicked, this, &DemoWindow::openMessageCenter);
    return header;
}

QWidget *DemoWindow::buildControls(const DemoOptions &options)
{
    auto *box = new QFrame(this);
    box->setObjectName(QStringLiteral("demoControls"));
    auto *form = new QFormLayout(box);
    form->setContentsMargins(20, 14, 20, 14);
    form->setHorizontalSpacing(18);

    m_pLanguage = new QComboBox(box);
    m_pLanguage->addItems(options.languages);
    // Selects an entry only if the list holds this text, which DemoOptions::parse() has checked;
    // otherwise the first entry would stay selected.
    m_pLanguage->setCurrentText(options.language);
    form->addRow(tr("Language"), m_pLanguage);
    // Connected after the box is filled, so the starting language is not sent to the host from
    // here; only later changes are.
    connect(m_pLanguage, &QComboBox::currentTextChanged, m_pHost, &MessageCenterHost::setLanguage);

    m_pSignedIn = new QCheckBox(tr("Signed in as member %1").arg(options.memberId), box);
    m_pSignedIn->setChecked(options.signedIn);
    form->addRow(tr("Account"), m_pSignedIn);
    // Connected after the starting state is set, for the same reason as the language.
    connect(m_pSignedIn, &QCheckBox::toggled, m_pHost, &MessageCenterHost::setSignedIn);

    auto *guest = new QLabel(options.guestUuid, box);
    guest->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Guest id"), guest);
    auto *server = new QLabel(options.serverUrl, box);
    server->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Message server"), server);
    return box;
}

// Each connection names the window as its context, so Qt drops it when the window is destroyed and
// no handler runs on a dead window.
void DemoWindow::connectHost()
{
    connect(m_pHost, &MessageCenterHost::loadFinished, this, [this] {
        m_pStatus->setText(tr("The plug-in finished a load"));
        appendLog(QStringLiteral("signalUpdateStatusChanged: a load finished"));
    });
    // The flag is true when nothing is unread, the reverse of what the button takes. For true the
    // mark goes off and the status reads "All messages read".
    connect(m_pHost, &MessageCenterHost::unreadStateChanged, this, [this](bool nothingUnread) {
        m_pMessagesButton->setUnread(!nothingUnread);
        m_pStatus->setText(nothingUnread ? tr("All messages read") : tr("You have unread messages"));
        appendLog(QStringLiteral("signalIsHasUnreadMessage(%1): %2")
                      .arg(nothingUnread ? QStringLiteral("true") : QStringLiteral("false"),
                           nothingUnread ? QStringLiteral("nothing unread") : QStringLiteral("unread messages")));
    });
    // Logs first, so this line stands above anything that opening the message center reports.
    connect(m_pHost, &MessageCenterHost::autoPopupRequested, this, [this] {
        appendLog(QStringLiteral("signalNeedAutoPopup: opening the message center"));
        openMessageCenter();
    });
}

void DemoWindow::openMessageCenter()
{
    // The button's lower left corner in screen coordinates, worked out at each call because the
    // window may have moved.
    const QPoint pos = m_pMessagesButton->mapToGlobal(QPoint(0, m_pMessagesButton->height()));
    m_pHost->showMessageCenter(pos, this);
}

// The two spaces at the end of the time format are copied as they are and set the time apart from
// the text.
void DemoWindow::appendLog(const QString &line)
{
    m_pLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss  ")) + line);
}
