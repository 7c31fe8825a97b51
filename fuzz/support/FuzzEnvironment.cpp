#include "FuzzEnvironment.h"

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTemporaryDir>

#include "config/PathConfig.h"
#include "messages/CStateStore.h"

namespace {
const char kLogSwitch[] = "MC_FUZZ_LOG";
const char kTemplate[] = "/mcfuzz-XXXXXX";
// Settings files are saved with an fsync each; on a memory file system that costs nothing.
const char kMemoryFolder[] = "/dev/shm";
const char kProxyHost[] = "127.0.0.1";
// Nothing listens on this loopback port, so every proxied connection is refused at once.
constexpr quint16 kDeadPort = 1;
// Any fixed past instant; each write moves one second on from the last.
constexpr qint64 kFirstStampSecs = 978307200;

int s_argc = 1;
char s_arg0[] = "fuzz";
char *s_argv[] = {s_arg0, nullptr};

QString baseFolder()
{
    const QFileInfo memory{QString::fromLatin1(kMemoryFolder)};
    return memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
}

void dropMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Fatal messages still end the process, so that libFuzzer sees them as a crash.
    if (type == QtFatalMsg) {
        fprintf(stderr, "%s\n", qPrintable(message));
        abort();
    }
}
}

// Leaks that LeakSanitizer finds outside this project's code, one reason each.
extern "C" const char *__lsan_default_suppressions()
{
    // Fontconfig keeps its parsed configuration for the process; Qt's font database never frees it.
    return "leak:libfontconfig.so\n";
}

// Qt 5.15's JSON parser leaks the earlier value of a key that an object repeats, when that
// value is an object or an array: Qt's fault, a few bytes per reply. This definition takes
// the place of Qt's for the code built into a fuzz target and runs Qt's own with leak
// checking paused, so that only allocations made inside Qt's parser go uncounted.
QJsonDocument QJsonDocument::fromJson(const QByteArray &json, QJsonParseError *error)
{
    using Parse = QJsonDocument (*)(const QByteArray &, QJsonParseError *);
    static const auto qtParse = reinterpret_cast<Parse>(
        dlsym(RTLD_NEXT, "_ZN13QJsonDocument8fromJsonERK10QByteArrayP15QJsonParseError"));
    if (!qtParse)
        qFatal("fuzz: Qt's QJsonDocument::fromJson not found");
    __lsan_disable();
    QJsonDocument document = qtParse(json, error);
    __lsan_enable();
    return document;
}

namespace FuzzEnvironment {

QCoreApplication *EnsureApplication(AppKind kind)
{
    if (QCoreApplication::instance())
        return QCoreApplication::instance();
    if (kind == AppKind::Widgets)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty(kLogSwitch))
        qInstallMessageHandler(dropMessage);
    // Deliberately never destroyed: libFuzzer leaves through exit(), after which Qt's
    // own statics are gone and a late application destructor would touch them.
    QCoreApplication *app = kind == AppKind::Widgets ? new QApplication(s_argc, s_argv)
                                                     : new QCoreApplication(s_argc, s_argv);
    QCoreApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
    return app;
}

std::shared_ptr<CStateStore> StateStore()
{
    static const std::shared_ptr<CStateStore> store = std::make_shared<CStateStore>();
    return store;
}

QString WorkDir()
{
    static QTemporaryDir dir(baseFolder() + QLatin1String(kTemplate));
    static const QString path = [] {
        const QString root = dir.path() + QLatin1Char('/');
        // The plug-in's disk cache follows the temporary folder, its package folder the
        // cache folder: keep both in here.
        const QString tmp = root + QLatin1String("tmp");
        QDir().mkpath(tmp);
        qputenv("TMPDIR", QFile::encodeName(tmp));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QLatin1String("cache")));
        PathConfig::InitWorkPath(root);
        return root;
    }();
    return path;
}

void WriteFile(const QString &path, const QByteArray &data)
{
    static qint64 stamp = kFirstStampSecs;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("fuzz: cannot write %s", qPrintable(path));
    file.write(data);
    file.flush();
    file.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
}

void BlockNetwork()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, QLatin1String(kProxyHost), kDeadPort));
}

}
