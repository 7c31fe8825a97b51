// A host in a few lines, for tst_loadlifetime: loads the built plug-in as a host does,
// starts a load, and quits when its standard input says "quit", without deleting the
// instance, as many hosts end.
//
//   mc_quithost <plug-in file> <work directory>

#include <cstdio>

#include <QApplication>
#include <QPluginLoader>
#include <QSocketNotifier>

#include "MessageCenterInterface.h"

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: mc_quithost <plug-in file> <work directory>\n");
        return 2;
    }
    QPluginLoader loader(QString::fromLocal8Bit(argv[1]));
    auto *center = qobject_cast<MessageCenterInterface *>(loader.instance());
    if (!center) {
        std::fprintf(stderr, "mc_quithost: %s\n", qPrintable(loader.errorString()));
        return 3;
    }
    app.setProperty("guest_uuid", QStringLiteral("quit-guest"));
    app.setProperty("record_guest_info", QStringLiteral("quit-guest"));
    center->InitDir(QString::fromLocal8Bit(argv[2]));
    center->UpdateLanguage(QStringLiteral("English"));
    center->UpdateRegisterState(0);
    center->LoadMessage();

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app] {
        char line[16] = {};
        if (!std::fgets(line, sizeof(line), stdin) || QByteArray(line).startsWith("quit"))
            app.quit();
    });
    std::printf("loading\n");
    std::fflush(stdout);
    return app.exec();
}
