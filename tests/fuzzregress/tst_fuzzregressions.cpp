// Inputs that the fuzz targets (fuzz/) found crashing, fed through the same paths.
//
// All of them are INI files whose stored variant ("@Variant(...)", or "@DateTime(...)",
// which Qt reads the same way) claims a Qt list type with a huge element count: Qt's INI
// reader reserves that count while it parses the section, the allocation fails and the
// process aborts inside QSettings. Found by fuzz_state_file and fuzz_url_config; the same
// values in the other INI files of the installation take the same path.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QPoint>
#include <QSettings>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>

#include "FakeHost.h"
#include "ListReply.h"
#include "config/IniFileCheck.h"
#include "config/PathConfig.h"
#include "messages/CMessageLoadJob.h"
#include "messages/CStateStore.h"
#include "messages/StateFile.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"
#include "server/SyncHttpClient.h"
#include "ui/CAdvPushDialog.h"

using mctest::FakeHost;

namespace {
const char kLanguage[] = "English";

// The input fuzz_state_file first crashed on, as it found it.
const QByteArray kFirstStateFileCrash =
    "[msg]\nid=not a list\nid_42=@Var0\\0\\0\\x7f\\0\\0\\0\\vQList<int>\\0\\xff\\xff|xff\\xff\\0\\0\\0\\x1)\n"
    "[lastOpen]\ndate=-1\nid=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQList<pchf\\xff|xff\\xff\\0\\0\\0\\x1)\n"
    "[lastOpen]\ndate=-1\nid=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQStringList"
    "QList<pchar>\\0\\0\\0\\0\\x1\\0)\n";

// The input fuzz_url_config crashed on: a list whose first element is a "@DateTime(".
const QByteArray kFirstUrlConfigCrash = QByteArray::fromBase64(
    "W3VybF0KbXNnPUBEYXRlVGltZShcMFwwXDBcdkD//////////zBcQVt4MGYpLCwsLCw=");

// A QStringList of 2^28 elements: more than Qt's largest allocation.
const QByteArray kHugeStringList = "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQStringList\\x10\\0\\0\\0)";

// Hostile stored variants, each as the value of one key.
void addHostileValues()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("user type QStringList") << kHugeStringList;
    QTest::newRow("user type QVariantList") << QByteArray("@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\fQVariantList\\x10\\0\\0\\0)");
    QTest::newRow("built-in type id") << QByteArray("@Variant(\\0\\0\\0\\v\\x10\\0\\0\\0)");
    QTest::newRow("marker by hex escape") << QByteArray("\\x40Variant(\\0\\0\\0\\v\\x10\\0\\0\\0)");
    QTest::newRow("marker by octal escape") << QByteArray("\\100Variant(\\0\\0\\0\\v\\x10\\0\\0\\0)");
    QTest::newRow("marker split by quotes") << QByteArray("\"@Var\" \"iant(\\0\\0\\0\\v\\x10\\0\\0\\0)\"");
    QTest::newRow("type split by quotes") << QByteArray("@Variant(\\0\\0\\0\"\" \\v\\x10\\0\\0\\0)");
    QTest::newRow("list element") << QByteArray("1_2_3, ") + kHugeStringList;
    QTest::newRow("date-time form") << QByteArray("@DateTime(\\0\\0\\0\\v\\0\\x10\\0\\0\\0)");
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QJsonObject listReply()
{
    mctest::ListReply::Message message;
    message.id = 5;
    message.push = 50;
    message.title = QStringLiteral("fresh");
    return mctest::ListReply().add(message).object();
}
}

class tst_FuzzRegressions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void stateFile_data();
    void stateFile();
    void urlConfig_data();
    void urlConfig();
    void urlConfigCrash();
    void requestHeaders_data();
    void requestHeaders();
    void languageFile_data();
    void languageFile();
    void ownIntListsStillRead();
    void check_data();
    void check();
};

void tst_FuzzRegressions::init()
{
    StateFile::RegisterIntListType();
}

void tst_FuzzRegressions::stateFile_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("first crash") << kFirstStateFileCrash;
    const QList<QByteArray> sections{"msg", "lastOpen", "receivedMsg_noMember", "plugin"};
    for (const QByteArray &section : sections) {
        QTest::addRow("huge list in [%s]", section.constData())
            << "[" + section + "]\nother=1\nhostile=" + kHugeStringList + "\n[receivedMsg_noMember]\nEnglish=7_1_70\n";
    }
}

// Every reader and writer of the state file: none may crash, the damaged file is kept
// aside with its bytes intact, and a load still shows and records the list reply's messages.
void tst_FuzzRegressions::stateFile()
{
    QFETCH(QByteArray, file);
    FakeHost host;
    PathConfig::InitWorkPath(host.workDir());
    const QString path = PathConfig::GetVersionConfigPath();
    QVERIFY(writeAll(path, file));

    CMessageManager manager;
    manager.UpdateLanguage(QLatin1String(kLanguage));
    manager.GetReceivedMsgId();
    QVERIFY(CMessageManagerTestAccess::guestReceived(manager).isEmpty());
    // No close time read: the window counts as never closed.
    QVERIFY(manager.CheckDateIsNew());
    QCOMPARE(manager.GetCurrentNewPluginDir(), QString());
    QCOMPARE(QSettings(path, QSettings::IniFormat)
                 .value(StateFile::kGroupPlugin + QLatin1Char('/') + StateFile::kKeyLastChecked, QStringLiteral("none"))
                 .toString(),
             QStringLiteral("none"));
    manager.UpdateLocalReadedMessageId();
    CMessageManagerTestAccess::waitForStateWrites(manager);

    LoadSnapshot snapshot;
    snapshot.language = QLatin1String(kLanguage);
    snapshot.stateFilePath = path;
    snapshot.stateStore = std::make_shared<CStateStore>();
    SyncHttpClient http;
    CMessageLoadJob job(snapshot, &http);
    job.ParseMessageItem(listReply());
    const LoadResult result = job.TakeResult();
    QCOMPARE(int(result.messages.size()), 1);
    QCOMPARE(result.messages.front().id, 5);
    QVERIFY(result.hasNewMessage);

    const QDir dataDir = QFileInfo(path).dir();
    const QStringList aside = dataDir.entryList({QStringLiteral("version.ini.damaged-*")}, QDir::Files);
    QCOMPARE(aside.size(), 1);
    QCOMPARE(readAll(dataDir.filePath(aside.first())), file);
    QVERIFY(IniFileCheck::IsSafeToRead(path));
    QCOMPARE(QSettings(path, QSettings::IniFormat)
                 .value(StateFile::kGroupGuestReceived + QLatin1Char('/') + QLatin1String(kLanguage))
                 .toString()
                 .left(2),
             QStringLiteral("5_"));
}

void tst_FuzzRegressions::urlConfig_data()
{
    addHostileValues();
}

// A damaged url_config.ini reads as a missing one.
void tst_FuzzRegressions::urlConfig()
{
    QFETCH(QByteArray, value);
    FakeHost host;
    QVERIFY(host.writeFile(QStringLiteral("MessageCenter/conf/url_config.ini"),
                           "[url]\nmsg=http://127.0.0.1:1/msg?x=1\n[RTL_Lang]\nNeedRTLLang=" + value + "\n"));
    CMessageManager manager;
    manager.ParseConfigUrl();
    QCOMPARE(manager.msgUrl(), QString());
    QVERIFY(manager.rtlLanguages().isEmpty());
}

void tst_FuzzRegressions::urlConfigCrash()
{
    FakeHost host;
    QVERIFY(host.writeFile(QStringLiteral("MessageCenter/conf/url_config.ini"), kFirstUrlConfigCrash));
    CMessageManager manager;
    manager.ParseConfigUrl();
    QCOMPARE(manager.msgUrl(), QString());
}

void tst_FuzzRegressions::requestHeaders_data()
{
    addHostileValues();
}

void tst_FuzzRegressions::requestHeaders()
{
    QFETCH(QByteArray, value);
    FakeHost host;
    QVERIFY(host.writeFile(QStringLiteral("Member/testEx.ini"), "[RequestHeader]\nX-Test=1\nX-Bad=" + value + "\n"));
    CMessageManager manager;
    manager.ParseConfigUrl();
    QVERIFY(CMessageManagerTestAccess::requestHeaders(manager).isEmpty());
}

void tst_FuzzRegressions::languageFile_data()
{
    addHostileValues();
}

// A damaged language file reads as a missing one: the window keeps empty texts.
void tst_FuzzRegressions::languageFile()
{
    QFETCH(QByteArray, value);
    FakeHost host;
    QVERIFY(host.writeFile(QStringLiteral("MessageCenter/language/Fuzzish.ini"),
                           "[language]\nLoading=Loading\nClose=" + value + "\n"));
    CAdvPushDialog dialog(nullptr, QPoint(), nullptr);
    dialog.setupUiText(QStringLiteral("Fuzzish"));
    QCOMPARE(dialog.ui().m_pLabelLoading->text(), QString());
}

// The check lets through what the plug-in itself writes.
void tst_FuzzRegressions::ownIntListsStillRead()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("version.ini"));
    // Bytes that Qt writes quoted or escaped: comma, semicolon, equals sign, quote, backslash.
    const QList<int> ids{1, -7, 0x0a0b0c0d, 44, 59, 61, 34, 92, 0x2c3b3d22};
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup(StateFile::kGroupMsg);
        settings.setValue(StateFile::kKeyId, StateFile::IntListValue(ids));
        settings.setValue(QStringLiteral("id_42"), StateFile::IntListValue({}));
        settings.endGroup();
    }
    QVERIFY(IniFileCheck::IsSafeToRead(path));
    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(StateFile::kGroupMsg);
    QCOMPARE(StateFile::ReadIntList(settings, StateFile::kKeyId), ids);
}

void tst_FuzzRegressions::check_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("safe");
    QTest::newRow("no variant") << QByteArray("[url]\nmsg=http://user@host/x?a=1\n") << true;
    QTest::newRow("int list") << QByteArray("[msg]\nid=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQList<int>\\0\\0\\0\\0\\x1\\0\\0\\0\\x2)\n")
                              << true;
    QTest::newRow("byte array") << QByteArray("[a]\nb=@ByteArray(\\xff\\xff\\xff\\xff)\n") << true;
    QTest::newRow("quoted int list")
        << QByteArray("[msg]\nid=\"@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQList<int>\\0\\0\\0\\0\\0)\"\n") << true;
    QTest::newRow("state file crash") << kFirstStateFileCrash << false;
    QTest::newRow("huge string list") << QByteArray("[a]\nb=") + kHugeStringList << false;
    QTest::newRow("cut int list") << QByteArray("[a]\nb=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\vQList<in") << false;
    QTest::newRow("wide hex escape") << QByteArray("[a]\nb=@Variant(\\0\\0\\0\\x1007f\\0\\0\\0\\vQList<int>\\0)\n") << true;
    QTest::newRow("date-time") << QByteArray("[a]\nb=@DateTime(\\0\\0\\0\\x10\\0)\n") << false;
    QTest::newRow("url config crash") << kFirstUrlConfigCrash << false;
    // Qt decodes a value only where it starts, after blanks, quotes and escapes.
    QTest::newRow("marker in a comment") << "[a]\n; b=" + kHugeStringList + "\nc=1\n" << true;
    QTest::newRow("marker after a value's comment") << "[a]\nb=1 ;" + kHugeStringList + "\n" << true;
    QTest::newRow("marker inside a value") << "[url]\nmsg=http://h/m?x=" + kHugeStringList + "\n" << true;
    QTest::newRow("marker after a second equals sign") << "[a]\nb=c=" + kHugeStringList + "\n" << true;
    QTest::newRow("escaped marker") << "[a]\nb=@" + kHugeStringList + "\nc=@@DateTime(\\0)\n" << true;
    QTest::newRow("marker in a key") << "[a]\n" + kHugeStringList + "=1\n" << true;
    QTest::newRow("marker in a section name") << "[" + kHugeStringList + "]\nb=1\n" << true;
    QTest::newRow("marker after an equals sign in a section line") << "[a=" + kHugeStringList + "]\nb=1\n" << true;
    QTest::newRow("marker on a quoted value's second line") << "[a]\nb=\"x\n" + kHugeStringList + "\"\n" << true;
    QTest::newRow("marker after a quoted comma") << "[a]\nb=\"x," + kHugeStringList + "\"\n" << true;
    QTest::newRow("marker after blanks and a quote") << "[a]\nb= \t\"" + kHugeStringList + "\"\n" << false;
    QTest::newRow("marker after an unquoted comma") << "[a]\nb=\"x\", " + kHugeStringList + "\n" << false;
    QTest::newRow("marker after a line continuation") << "[a]\nb=\\\n" + kHugeStringList + "\n" << false;
    QTest::newRow("marker after a comment line") << "[a]\n;c=1\nb=" + kHugeStringList + "\n" << false;
    QTest::newRow("marker after a quoted equals sign in the key") << "[a]\n\"b=c\"=" + kHugeStringList + "\n"
                                                                  << false;
    QTest::newRow("marker after a byte order mark") << "\xef\xbb\xbf[a]\nb=" + kHugeStringList + "\n" << false;
    QTest::newRow("hex escape beyond latin-1") << QByteArray("[a]\nb=@Variant(\\0\\0\\0\\x17f\\0\\0\\0\\vQList<int>\\0)\n")
                                               << false;
}

void tst_FuzzRegressions::check()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, safe);
    QCOMPARE(IniFileCheck::IsSafeText(text), safe);
    if (!safe)
        return;
    // What the check lets through, Qt's reader reads: a wrong verdict aborts here.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("check.ini"));
    QVERIFY(writeAll(path, text));
    QSettings settings(path, QSettings::IniFormat);
    for (const QString &key : settings.allKeys())
        settings.value(key);
}

QTEST_MAIN(tst_FuzzRegressions)
#include "tst_fuzzregressions.moc"
