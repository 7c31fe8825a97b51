// A minimal host of the message center plug-in: loads it, drives it through
// MessageCenterInterface, prints its signals, and shows its window when asked (--show) and
// when the plug-in asks for it (signalNeedAutoPopup).
#include <QAbstractButton>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

#include "MessageCenterInterface.h"

namespace {

struct Options
{
    QString server;
    QString workDir;
    QString language = QStringLiteral("English");
    QString resources;
    bool show = false;
    int closeAfterMs = -1;
    bool quitAfterWindow = false;
};

void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    // Stdout is block-buffered when piped, so without the flush a reader would not see each line
    // as it happens.
    std::fflush(stdout);
}

// The installation files: <executable folder>/../Resources as in a macOS bundle, unless the
// host names its own folder, as a host installed in /usr/bin with its files in /usr/share does.
QString resourcesDir()
{
    const QString named = qApp->property("messageCenter_resourcesDir").toString();
    return named.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources") : named;
}

// Points every URL of the sample configuration at the given server, keeping paths and queries.
bool pointAtServer(const QString &server)
{
    const QUrl origin(server);
    // The host check catches a missing scheme: "localhost:8765" parses as scheme "localhost" with
    // an empty host and is refused before the file is touched.
    if (!origin.isValid() || origin.host().isEmpty())
        return false;
    QSettings config(resourcesDir() + QStringLiteral("/MessageCenter/conf/url_config.ini"), QSettings::IniFormat);
    // Must come before the first read, since the codec decides how the file's text is decoded.
    config.setIniCodec("UTF-8");
    for (const QString &group : {QStringLiteral("url"), QStringLiteral("url_test")}) {
        config.beginGroup(group);
        // A snapshot of the key names, so writing values inside the loop does not disturb the
        // iteration.
        const QStringList keys = config.childKeys();
        for (const QString &key : keys) {
            QUrl url(config.value(key).toString());
            url.setScheme(origin.scheme());
            url.setHost(origin.host());
            // port() is -1 when the server names none, and setting -1 removes the entry's old
            // port. With port 8765, an entry ending in /a?b=1 keeps that ending and moves to 8765.
            url.setPort(origin.port());
            config.setValue(key, url.toString());
        }
        // Without this the next beginGroup() would nest, looking for url/url_test instead of
        // url_test.
        config.endGroup();
    }
    // Writes are buffered until here; syncing first lets status() report a failure to save them.
    config.sync();
    return config.status() == QSettings::NoError;
}

// What the open message window shows, by the object names the host guide lists.
void describeWindow()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() != QLatin1String("CAdvPushDialog") || !window->isVisible())
            continue;
        auto *pages = window->findChild<QStackedWidget *>(QStringLiteral("msgBackWidget"));
        auto *list = window->findChild<QWidget *>(QStringLiteral("scrollAreaWidgetContents"));
        // The search is recursive, so rows count at any depth below the list; a missing list
        // counts as 0.
        const int rows = list ? list->findChildren<QAbstractButton *>(QStringLiteral("CMessageItem")).size() : 0;
        const QString page = pages && pages->currentWidget() ? pages->currentWidget()->objectName() : QString();
        print(QStringLiteral("window: page %1, %2 messages").arg(page).arg(rows));
    }
}

class Host : public QObject
{
    Q_OBJECT

public:
    Host(MessageCenterInterface *plugin, const Options &options)
        : m_plugin(plugin)
        , m_options(options)
    {
    }

    // The signal names come from the header; connect() says whether the plug-in has them.
    bool connectSignals()
    {
        QObject *manager = m_plugin->GetQObjectPtr();
        // Queued: the plug-in may emit from a thread of its own; the host reacts on its own.
        return connect(manager, MESSAGECENTER_SIGNAL_UPDATE_STATUS_CHANGED, this, SLOT(onStatus()), Qt::QueuedConnection)
            && connect(manager, MESSAGECENTER_SIGNAL_IS_HAS_UNREAD_MESSAGE, this, SLOT(onAllRead(bool)), Qt::QueuedConnection)
            && connect(manager, MESSAGECENTER_SIGNAL_NEED_AUTO_POPUP, this, SLOT(onAutoPopup()), Qt::QueuedConnection);
    }

    void start()
    {
        // Dynamic properties on the one application object are visible to all code in the process,
        // the plug-in included.
        qApp->setProperty("guest_uuid", QStringLiteral("minimal-host-guest"));
        qApp->setProperty("record_guest_info", QStringLiteral("recorded"));
        qApp->setProperty("member_id", -1);
        qApp->setProperty("install_time", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        m_plugin->InitDir(m_options.workDir);
        m_plugin->SetAppName(QStringLiteral("MinimalHost"));
        // Captures nothing, so it does not depend on this object's lifetime. Each row becomes one
        // line: rows {a, b} and {c} print "analytics: a b" and "analytics: c".
        m_plugin->SetSendGAFunc([](const QString &, QList<QList<QString>> &rows, int) {
            for (const QList<QString> &row : rows)
                print(QStringLiteral("analytics: ") + row.join(QLatin1Char(' ')));
        });
        m_plugin->UpdateLanguage(m_options.language);
        m_plugin->UpdateRegisterState(0);
        // Comes last so that the folder, name, callback and language are already set when loading
        // is requested.
        m_plugin->LoadMessage();
    }

private Q_SLOTS:
    void onStatus()
    {
        print(QStringLiteral("signal: signalUpdateStatusChanged"));
        if (m_options.show && !m_bShownOnRequest) {
            m_bShownOnRequest = true;
            showWindow();
        }
    }
    // true: nothing is unread (the parameter is named "unread" in the plug-in, but means the opposite).
    void onAllRead(bool allRead)
    {
        print(QStringLiteral("signal: signalIsHasUnreadMessage(%1): %2")
                  .arg(allRead ? QStringLiteral("true") : QStringLiteral("false"),
                       allRead ? QStringLiteral("nothing is unread") : QStringLiteral("something is unread")));
    }
    void onAutoPopup()
    {
        print(QStringLiteral("signal: signalNeedAutoPopup"));
        showWindow();
    }

private:
    void showWindow()
    {
        // The timer has to be armed before ShowUI, which gives control back only after the window
        // has closed.
        if (m_options.closeAfterMs >= 0) {
            // ShowUI runs the window modally; these timers fire inside its event loop.
            QTimer::singleShot(m_options.closeAfterMs, this, [] {
                // Runs before the closing loop, because describeWindow() skips windows that are no
                // longer visible.
                describeWindow();
                const QWidgetList windows = QApplication::topLevelWidgets();
                for (QWidget *window : windows) {
                    if (window->objectName() == QLatin1String("CAdvPushDialog") && window->isVisible())
                        window->close();
                }
            });
        }
        m_plugin->ShowUI(QPoint(), nullptr); // returns when the window has closed
        print(QStringLiteral("window closed"));
        if (m_options.quitAfterWindow)
            QCoreApplication::quit();
    }

    // Borrowed: main() deletes the plug-in object after the event loop ends, and nothing here may
    // use it from then on.
    MessageCenterInterface *m_plugin;
    Options m_options;
    bool m_bShownOnRequest = false;
};

Options parse(const QApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A minimal host of the message center plug-in."));
    parser.addHelpOption();
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Message server, e.g. http://127.0.0.1:8765."), QStringLiteral("url"));
    const QCommandLineOption work(QStringLiteral("work-dir"), QStringLiteral("The plug-in's work directory."), QStringLiteral("dir"));
    const QCommandLineOption language(QStringLiteral("language"), QStringLiteral("Language name (default English)."), QStringLiteral("name"));
    const QCommandLineOption show(QStringLiteral("show"), QStringLiteral("Open the window when the first load has finished."));
    const QCommandLineOption closeAfter(QStringLiteral("close-after"), QStringLiteral("Describe and close each window after ms."), QStringLiteral("ms"));
    const QCommandLineOption quit(QStringLiteral("quit-after-window"), QStringLiteral("Quit when the first window has closed."));
    const QCommandLineOption resources(QStringLiteral("resources"),
                                       QStringLiteral("Folder of the installation files (default: <executable folder>/../Resources)."),
                                       QStringLiteral("dir"));
    parser.addOptions({server, work, language, show, closeAfter, quit, resources});
    parser.process(app);

    Options options;
    options.server = parser.value(server);
    options.workDir = parser.isSet(work) ? parser.value(work)
                                         : QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (parser.isSet(language))
        options.language = parser.value(language);
    options.show = parser.isSet(show);
    options.closeAfterMs = parser.isSet(closeAfter) ? parser.value(closeAfter).toInt() : -1;
    options.quitAfterWindow = parser.isSet(quit);
    options.resources = parser.value(resources);
    return options;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("MinimalHost"));
    const Options options = parse(app);
    if (!options.resources.isEmpty())
        app.setProperty("messageCenter_resourcesDir", QDir(options.resources).absolutePath());
    if (!options.server.isEmpty() && !pointAtServer(options.server)) {
        print(QStringLiteral("error: cannot point url_config.ini at %1").arg(options.server));
        return 1;
    }
    QDir().mkpath(options.workDir);

    QFile styleSheet(QStringLiteral(MINIMAL_HOST_STYLE_SHEET));
    if (styleSheet.open(QIODevice::ReadOnly))
        app.setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    QPluginLoader loader(QStringLiteral(MINIMAL_HOST_PLUGIN));
    auto *plugin = qobject_cast<MessageCenterInterface *>(loader.instance());
    if (!plugin) {
        print(QStringLiteral("error: cannot load the plug-in: %1").arg(loader.errorString()));
        return 1;
    }
    print(QStringLiteral("loaded %1 version %2").arg(loader.fileName(),
          loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("ver")).toString()));

    Host host(plugin, options);
    if (!host.connectSignals()) {
        print(QStringLiteral("error: the plug-in lacks a signal of MessageCenterInterface.h"));
        return 1;
    }
    host.start();
    const int status = app.exec();
    delete loader.instance(); // the plug-in stops its work while the application still runs
    return status;
}

#include "main.moc"
