// A tiny qmake host of the message center plug-in: loads it from the path pkg-config gave at
// build time, connects its three signals by the names of the installed header, loads the
// message list once and quits when the plug-in has said whether anything is unread.
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QJsonObject>
#include <QPluginLoader>
#include <QTimer>

#include <cstdio>

#include "MessageCenterInterface.h"

namespace {
// Upper bound on the wait in the event loop: when it passes with no onAllRead(), main() ends with
// status 1.
constexpr int kGiveUpMs = 20000;

// Flushes after each line, so output sent to a pipe or file appears at once instead of staying in
// the stdio buffer.
void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}
} // namespace

// Receives the plug-in's signals but does not own the plug-in: main() deletes it after the event
// loop ends. Call connectSignals() before start(), or signals sent during the load are missed.
class Host : public QObject
{
    Q_OBJECT

public:
    explicit Host(MessageCenterInterface *plugin)
        : m_plugin(plugin)
    {
    }

    // Connecting by name is checked at run time, so a missing signal makes connect() return false,
    // and && skips the rest. The queued type matters: a signal emitted inside start() waits until
    // exec() runs, whereas a direct call would reach quit() before there is a loop to end.
    bool connectSignals()
    {
        QObject *manager = m_plugin->GetQObjectPtr();
        return connect(manager, MESSAGECENTER_SIGNAL_UPDATE_STATUS_CHANGED, this, SLOT(onStatus()), Qt::QueuedConnection)
            && connect(manager, MESSAGECENTER_SIGNAL_IS_HAS_UNREAD_MESSAGE, this, SLOT(onAllRead(bool)), Qt::QueuedConnection)
            && connect(manager, MESSAGECENTER_SIGNAL_NEED_AUTO_POPUP, this, SLOT(onAutoPopup()), Qt::QueuedConnection);
    }

    // Needs the application object, since the properties are set on qApp. LoadMessage() comes last
    // so that the load starts with the folder, language and register state already given.
    void start(const QString &workDir)
    {
        qApp->setProperty("guest_uuid", QStringLiteral("qmake-host-guest"));
        qApp->setProperty("record_guest_info", QStringLiteral("recorded"));
        qApp->setProperty("member_id", -1);
        qApp->setProperty("install_time", QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        m_plugin->InitDir(workDir);
        m_plugin->SetAppName(QStringLiteral("QmakeHost"));
        m_plugin->UpdateLanguage(QStringLiteral("English"));
        m_plugin->UpdateRegisterState(0);
        m_plugin->LoadMessage();
    }

private Q_SLOTS:
    void onStatus() { print(QStringLiteral("signal: signalUpdateStatusChanged")); }
    // true: nothing is unread.
    void onAllRead(bool allRead)
    {
        print(QStringLiteral("signal: signalIsHasUnreadMessage(%1)").arg(allRead ? "true" : "false"));
        // Either value of allRead ends the run with status 0; the other two slots only print.
        QCoreApplication::quit();
    }
    void onAutoPopup() { print(QStringLiteral("signal: signalNeedAutoPopup")); }

private:
    MessageCenterInterface *m_plugin;
};

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("QmakeHost"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption resources(QStringLiteral("resources"), QStringLiteral("Folder of the installation files."),
                                       QStringLiteral("dir"));
    const QCommandLineOption work(QStringLiteral("work-dir"), QStringLiteral("The plug-in's work directory."),
                                  QStringLiteral("dir"));
    parser.addOptions({resources, work});
    // Ends the process itself on --help or an unknown option.
    parser.process(app);
    // Installed as Linux lays out programs: the installation files are not beside the executable.
    if (parser.isSet(resources))
        app.setProperty("messageCenter_resourcesDir", parser.value(resources));
    const QString workDir = parser.isSet(work) ? parser.value(work) : QDir::tempPath() + QStringLiteral("/qmake-host");
    QDir().mkpath(workDir);

    QPluginLoader loader(QStringLiteral(QMAKE_HOST_PLUGIN));
    // Null when the library fails to load, and also when its root object does not implement this
    // interface.
    auto *plugin = qobject_cast<MessageCenterInterface *>(loader.instance());
    if (!plugin) {
        print(QStringLiteral("error: cannot load %1: %2").arg(loader.fileName(), loader.errorString()));
        return 1;
    }
    print(QStringLiteral("loaded %1 version %2").arg(loader.fileName(),
          loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("ver")).toString()));
    Host host(plugin);
    if (!host.connectSignals()) {
        print(QStringLiteral("error: the plug-in lacks a signal of MessageCenterInterface.h"));
        return 1;
    }
    host.start(workDir);
    // Armed after start() returns, so time spent inside start() does not count towards the limit.
    QTimer::singleShot(kGiveUpMs, &app, [] {
        print(QStringLiteral("error: no signal within %1 ms").arg(kGiveUpMs));
        QCoreApplication::exit(1);
    });
    const int status = app.exec();
    // instance() returns the same root object as before, and QPluginLoader's destructor does not
    // delete it. Deleting it here lets it go while the application still exists.
    delete loader.instance();
    return status;
}

#include "main.moc"
