/*
 * Checks the fake host by reading back what it writes, through QSettings, QImageReader, plain
 * files and application properties, and checks that log capture works across threads and when
 * nested. Each test builds its own FakeHost and relies on construction to clear what an earlier
 * one left. The resources folder, the domain file and the properties are shared by the whole
 * process, so just one host is alive at a time; where a test needs two, the first ends in an inner
 * scope.
 */
#include "FakeHost.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSettings>
#include <QThread>
#include <QtTest>

using mctest::FakeHost;
using mctest::LogCapture;

namespace {

// Joins without cleaning the path, so dot segments in relative are left for the file system to
// resolve.
QString resourceFile(const FakeHost &host, const QString &relative)
{
    return host.resourcesDir() + QLatin1Char('/') + relative;
}

} // namespace

class TestFakeHost : public QObject
{
    Q_OBJECT

private slots:
    void laysOutFreshInstallation();
    void urlConfigReadsBackThroughSettings();
    void requestHeadersReadBackThroughSettings();
    void languageFileKeepsUtf8AndCommas();
    void skinPicturesDecode();
    void writeFileStaysInsideResources_data();
    void writeFileStaysInsideResources();
    void domainFileLivesInAppDir();
    void propertiesAreClearedWithHost();
    void logCaptureCollectsWorkerThreadLines();
};

// The first host leaves two files behind when its scope ends, as its destructor does not delete
// them. Their absence afterwards shows that the second construction wiped the folder and did not
// merely add to it.
void TestFakeHost::laysOutFreshInstallation()
{
    {
        FakeHost first;
        QVERIFY(first.writeFile(QStringLiteral("Member/stale.txt"), "old"));
        QVERIFY(first.writeTestMarker());
    }
    FakeHost host;
    QCOMPARE(host.resourcesDir(), QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources")));
    for (const char *folder : {"MessageCenter/conf", "MessageCenter/language", "MessageCenter/skin", "Member"})
        QVERIFY2(QFileInfo(resourceFile(host, QLatin1String(folder))).isDir(), folder);
    QVERIFY(!QFile::exists(resourceFile(host, QStringLiteral("Member/stale.txt"))));
    QVERIFY(!QFile::exists(resourceFile(host, QStringLiteral("Member/temp.dat"))));
    QVERIFY(QFileInfo(host.workDir()).isDir());
    QVERIFY(QFileInfo(host.workDir()).isWritable());
}

void TestFakeHost::urlConfigReadsBackThroughSettings()
{
    FakeHost host;
    const QString base = QStringLiteral("http://127.0.0.1:4567");
    QVERIFY(host.writeUrlConfig(base, QStringLiteral("[RTL_Lang]\nNeedRTLLang=Arabic,Farsi\n")));

    QSettings settings(resourceFile(host, QStringLiteral("MessageCenter/conf/url_config.ini")), QSettings::IniFormat);
    settings.setIniCodec("UTF8");
    QCOMPARE(settings.value(QStringLiteral("url/msg")).toString(), base + QLatin1String(FakeHost::kMsgTarget));
    QCOMPARE(settings.value(QStringLiteral("url/msg_by_id")).toString(), base + QLatin1String(FakeHost::kMsgByIdTarget));
    // The key differs from the endpoint's path, which is "/check_bind".
    QCOMPARE(settings.value(QStringLiteral("url/check_bind_member")).toString(),
             base + QLatin1String(FakeHost::kCheckBindTarget));
    QCOMPARE(settings.value(QStringLiteral("url/update")).toString(), base + QLatin1String(FakeHost::kUpdateTarget));
    // QSettings reads an unquoted comma in an INI value as a list separator, so the raw text
    // "Arabic,Farsi" must come back as two entries.
    QCOMPARE(settings.value(QStringLiteral("RTL_Lang/NeedRTLLang")).toStringList(),
             QStringList({QStringLiteral("Arabic"), QStringLiteral("Farsi")}));
    QVERIFY(QByteArray(FakeHost::kCheckBindTarget).startsWith(FakeHost::kCheckBindPath));
}

void TestFakeHost::requestHeadersReadBackThroughSettings()
{
    FakeHost host;
    QVERIFY(host.writeRequestHeaders({{QStringLiteral("X-Env"), QStringLiteral("staging")},
                                      {QStringLiteral("X-Token"), QStringLiteral("abc123")}}));
    QSettings settings(resourceFile(host, QStringLiteral("Member/testEx.ini")), QSettings::IniFormat);
    settings.setIniCodec("UTF8");
    settings.beginGroup(QStringLiteral("RequestHeader"));
    // The names are in both written and alphabetical order, so the comparison does not depend on
    // which of the two QSettings returns.
    QCOMPARE(settings.childKeys(), QStringList({QStringLiteral("X-Env"), QStringLiteral("X-Token")}));
    QCOMPARE(settings.value(QStringLiteral("X-Token")).toString(), QStringLiteral("abc123"));
}

void TestFakeHost::languageFileKeepsUtf8AndCommas()
{
    FakeHost host;
    // The comma would split an unquoted value into a list, and toString() on a list of two gives
    // an empty string. The escaped bytes are UTF-8 outside Latin-1, so a wrong codec would show as
    // well.
    const QString title = QString::fromUtf8("Centre de messages, \xe6\xb6\x88\xe6\x81\xaf");
    QVERIFY(host.writeLanguage(QStringLiteral("French"), {{QStringLiteral("title"), title}}));
    QSettings settings(resourceFile(host, QStringLiteral("MessageCenter/language/French.ini")), QSettings::IniFormat);
    settings.setIniCodec("UTF8");
    QCOMPARE(settings.value(QStringLiteral("language/title")).toString(), title);
    // The language becomes part of a file name, so one that climbs out of the folder has to be
    // refused.
    QVERIFY(!host.writeLanguage(QStringLiteral("../escape"), {}));
}

void TestFakeHost::skinPicturesDecode()
{
    FakeHost host;
    QVERIFY(host.writeSkin());

    QImageReader gif(resourceFile(host, QStringLiteral("MessageCenter/skin/loading.gif")));
    QVERIFY2(gif.canRead(), qPrintable(gif.errorString()));
    QVERIFY(gif.supportsAnimation());
    QSet<QRgb> colours;
    int frames = 0;
    // Each read() moves on to the next frame, and a null image after the last one ends the loop.
    for (QImage frame = gif.read(); !frame.isNull(); frame = gif.read()) {
        QCOMPARE(frame.size(), QSize(FakeHost::kSkinPictureSide, FakeHost::kSkinPictureSide));
        const QRgb corner = frame.pixel(0, 0);
        // Equal pixels at (0, 0) and (15, 15) stand for a frame of one colour.
        QCOMPARE(frame.pixel(FakeHost::kSkinPictureSide - 1, FakeHost::kSkinPictureSide - 1), corner);
        colours.insert(corner);
        ++frames;
    }
    QCOMPARE(frames, FakeHost::kLoadingFrameCount);
    // As many colours as frames means that no two frames share one, so a test can tell them apart
    // by a single pixel.
    QCOMPARE(colours.size(), FakeHost::kLoadingFrameCount);

    for (const char *name : {"failed.png", "empty.png"}) {
        const QImage picture(resourceFile(host, QStringLiteral("MessageCenter/skin/") + QLatin1String(name)));
        QVERIFY2(!picture.isNull(), name);
        QCOMPARE(picture.size(), QSize(FakeHost::kSkinPictureSide, FakeHost::kSkinPictureSide));
    }
}

// Qt Test pairs this with the test of the same name and runs that once per row. What counts is
// where the path ends up, not whether it contains "..": in "Member/../../outside.txt" the first
// ".." cancels Member and the second leaves the resources folder.
void TestFakeHost::writeFileStaysInsideResources_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("nested") << QStringLiteral("MessageCenter/new/deep/file.txt") << true;
    QTest::newRow("dot segments inside") << QStringLiteral("Member/../Member/x.txt") << true;
    QTest::newRow("parent") << QStringLiteral("../outside.txt") << false;
    QTest::newRow("parent after folder") << QStringLiteral("Member/../../outside.txt") << false;
    QTest::newRow("absolute") << QDir::tempPath() + QStringLiteral("/outside.txt") << false;
}

void TestFakeHost::writeFileStaysInsideResources()
{
    QFETCH(QString, relative);
    QFETCH(bool, accepted);
    FakeHost host;
    QCOMPARE(host.writeFile(relative, "data"), accepted);
    if (accepted) {
        QFile file(resourceFile(host, relative));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("data"));
    }
}

// The file lies beside the test binary and not under the resources folder, so wiping that folder
// would not remove it. A leftover "jp" must be gone once the next host exists.
void TestFakeHost::domainFileLivesInAppDir()
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/domain");
    {
        FakeHost host;
        QVERIFY(host.writeDomain("jp"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("jp"));
    }
    FakeHost next;
    QVERIFY(!QFile::exists(path));
    QVERIFY(next.writeDomain("de"));
    next.removeDomain();
    QVERIFY(!QFile::exists(path));
}

void TestFakeHost::propertiesAreClearedWithHost()
{
    const QList<QByteArray> names = {"guest_uuid", "record_guest_info", "member_id", "member_token",
                                     "install_time", "messageCenter_showDebugInfo"};
    {
        FakeHost host;
        host.setGuest(QStringLiteral("guest-1"));
        host.setMember(42, QStringLiteral("tok"));
        host.setInstallTime(QStringLiteral("2024-01-02 03:04:05"));
        host.setShowDebugInfo(true);
        QCOMPARE(QCoreApplication::instance()->property("guest_uuid").toString(), QStringLiteral("guest-1"));
        // Set by setGuest() along with the uuid; the test asks for some text and not for a
        // particular value.
        QVERIFY(!QCoreApplication::instance()->property("record_guest_info").toString().isEmpty());
        QCOMPARE(QCoreApplication::instance()->property("member_id").toInt(), 42);
        QCOMPARE(QCoreApplication::instance()->property("member_token").toString(), QStringLiteral("tok"));
        QCOMPARE(QCoreApplication::instance()->property("install_time").toString(), QStringLiteral("2024-01-02 03:04:05"));
        QCOMPARE(QCoreApplication::instance()->property("messageCenter_showDebugInfo").toBool(), true);
    }
    // An invalid variant means that the property is gone, whereas an empty string would still
    // count as set.
    for (const QByteArray &name : names)
        QVERIFY2(!QCoreApplication::instance()->property(name.constData()).isValid(), name.constData());
    QVERIFY(!QCoreApplication::instance()->dynamicPropertyNames().contains("guest_uuid"));
}

void TestFakeHost::logCaptureCollectsWorkerThreadLines()
{
    LogCapture outer;
    {
        LogCapture capture;
        QThread *worker = QThread::create([] { qWarning("from worker"); });
        worker->start();
        // Waiting here fixes the order of the two messages compared below, and lets the thread
        // object be deleted after the thread has finished.
        QVERIFY(worker->wait(10000));
        delete worker;
        qDebug("from test thread");
        QCOMPARE(capture.textsOf(QtWarningMsg), QStringList(QStringLiteral("from worker")));
        QCOMPARE(capture.texts(), QStringList({QStringLiteral("from worker"), QStringLiteral("from test thread")}));
        // Qt files messages logged without a category of their own under "default".
        QCOMPARE(capture.lines().first().category, QStringLiteral("default"));
        capture.clear();
        QVERIFY(capture.texts().isEmpty());
    }
    // The inner capture took the messages alone; once it has ended, the outer one records again.
    QVERIFY(outer.texts().isEmpty());
    qInfo("after inner");
    QCOMPARE(outer.texts(), QStringList(QStringLiteral("after inner")));
}

// Creates a QCoreApplication and no GUI application, which is enough for the application
// directory, the properties and QImage.
QTEST_GUILESS_MAIN(TestFakeHost)
#include "tst_fakehost.moc"
