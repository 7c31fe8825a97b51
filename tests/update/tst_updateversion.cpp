/*
 * Checks the version rules of the update: which texts are plain enough for a folder name, which of
 * two versions is newer, when an offer is refused as a replay, and which plug-in folder follows
 * from the recorded version. Each _data method fills a table, and Qt runs the method it is named
 * after once per row, fetching the columns by name. The first three tests only compare results of
 * CUpdateVersion; the last one writes a state file into a temporary work directory and asks a
 * CMessageManager for the folder.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "LogCapture.h"
#include "config/PathConfig.h"
#include "plugin/CMessageManager.h"
#include "update/CUpdateVersion.h"

namespace {
// Marks the row that writes no state file at all. An empty text cannot do this, because another
// row records an empty value in the file.
const char kNothingRecorded[] = "<none>";
}

class tst_UpdateVersion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainText_data();
    void plainText();
    void newer_data();
    void newer();
    void replay_data();
    void replay();
    void recordedFolder_data();
    void recordedFolder();
};

void tst_UpdateVersion::plainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("plain");
    QTest::newRow("dotted") << "3.9.0" << true;
    QTest::newRow("with suffix") << "3.9.0-beta_2" << true;
    QTest::newRow("with build data") << "3.9.0+1" << true;
    QTest::newRow("pre-release with build data") << "3.9.0-rc.1+exp.sha.5114f85" << true;
    // Only "." and ".." have a meaning of their own in a path; three dots are an ordinary name and
    // pass.
    QTest::newRow("three dots") << "..." << true;
    // The longest text that passes; the last row differs from it by one character more.
    QTest::newRow("64 characters") << QString(64, QLatin1Char('9')) << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("parent step") << "../3.9.0" << false;
    QTest::newRow("slash") << "3.9/0" << false;
    QTest::newRow("backslash") << "3.9\\0" << false;
    QTest::newRow("space") << "3.9 0" << false;
    // A regular expression ending in $ would let this through, since $ also matches before a final
    // newline. The row holds the check to the whole text.
    QTest::newRow("newline") << "3.9.0\n" << false;
    QTest::newRow("percent") << "%2e%2e" << false;
    QTest::newRow("tilde") << "~" << false;
    // QChar::isLetter() is true for this character, so the row fails if the check goes by Unicode
    // letters instead of ASCII.
    QTest::newRow("non-ASCII letter") << QString::fromUtf8("3.9.\xc3\xa9") << false;
    QTest::newRow("65 characters") << QString(65, QLatin1Char('9')) << false;
}

void tst_UpdateVersion::plainText()
{
    QFETCH(QString, text);
    QFETCH(bool, plain);
    QCOMPARE(CUpdateVersion::IsPlainText(text), plain);
}

// The order is strict: equal versions are not newer. Numbers compare by value, a pre-release after
// the hyphen comes before its release, and build data after the plus counts for nothing.
void tst_UpdateVersion::newer_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("newer");
    QTest::newRow("nothing installed") << "3.9.0" << "" << true;
    QTest::newRow("one against nothing") << "1" << "" << true;
    QTest::newRow("equal") << "3.9.0" << "3.9.0" << false;
    QTest::newRow("3.9 against 3.9.0") << "3.9" << "3.9.0" << false;
    // A missing part is not read as zero. 3.9 is the beginning of 3.9.0, and the longer number is
    // the newer one.
    QTest::newRow("3.9.0 against 3.9") << "3.9.0" << "3.9" << true;
    // As text "3.10" would sort before "3.9.9", because 1 comes before 9; as numbers 10 is above
    // 9.
    QTest::newRow("numeric, not textual") << "3.10" << "3.9.9" << true;
    QTest::newRow("older") << "3.8.9" << "3.9.0" << false;
    QTest::newRow("empty offered") << "" << "3.9.0" << false;
    QTest::newRow("both empty") << "" << "" << false;
    // Without a leading number an offer is not newer even than nothing.
    QTest::newRow("text offered") << "beta" << "" << false;
    QTest::newRow("suffix after newer") << "3.9.1x" << "3.9.0" << true;
    QTest::newRow("pre-release against its release") << "3.9.0-rc1" << "3.9.0" << false;
    QTest::newRow("release against its pre-release") << "3.9.0" << "3.9.0-rc1" << true;
    QTest::newRow("pre-release against nothing") << "3.9.0-rc1" << "" << true;
    QTest::newRow("pre-release of a newer number") << "3.9.1-rc1" << "3.9.0" << true;
    QTest::newRow("later pre-release") << "3.9.0-rc2" << "3.9.0-rc1" << true;
    QTest::newRow("earlier pre-release") << "3.9.0-rc1" << "3.9.0-rc2" << false;
    QTest::newRow("same pre-release") << "3.9.0-rc1" << "3.9.0-rc1" << false;
    QTest::newRow("numeric identifiers by value") << "3.9.0-rc.10" << "3.9.0-rc.9" << true;
    // An identifier with letters ranks above one made of digits only, so rc beats 1.
    QTest::newRow("words after numbers") << "3.9.0-rc" << "3.9.0-1" << true;
    QTest::newRow("longer pre-release") << "3.9.0-rc.1.1" << "3.9.0-rc.1" << true;
    QTest::newRow("build data against none") << "3.9.0+1" << "3.9.0" << false;
    QTest::newRow("build data against build data") << "3.9.0+2" << "3.9.0+1" << false;
    QTest::newRow("release after a pre-release with build data") << "3.9.0+1" << "3.9.0-rc1+7" << true;
    QTest::newRow("newer number with build data") << "3.9.1+1" << "3.9.0" << true;
    // Build data ends the pre-release on either side, and only there.
    QTest::newRow("later pre-release against build data") << "3.9.0-rc.10" << "3.9.0-rc.9+b1" << true;
    // If +b1 stayed on the pre-release, its last identifier would be the word 9+b1, which ranks
    // above the number 10 and would turn the result round.
    QTest::newRow("build data against a later pre-release") << "3.9.0-rc.9+b1" << "3.9.0-rc.10" << false;
    QTest::newRow("build data on both sides") << "3.9.0-rc.10+b1" << "3.9.0-rc.9+b2" << true;
    QTest::newRow("same pre-release, other build data") << "3.9.0-rc.9+b2" << "3.9.0-rc.9+b1" << false;
}

void tst_UpdateVersion::newer()
{
    QFETCH(QString, offered);
    QFETCH(QString, installed);
    QFETCH(bool, newer);
    QCOMPARE(CUpdateVersion::IsNewer(offered, installed), newer);
}

void tst_UpdateVersion::replay_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("running");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<CUpdateVersion::Replay>("replay");
    using Replay = CUpdateVersion::Replay;
    QTest::newRow("older than running, nothing installed") << "3.0.0" << "3.8.5" << "" << Replay::OlderThanRunning;
    QTest::newRow("older than installed") << "3.8.9" << "3.8.5" << "3.9.0" << Replay::OlderThanInstalled;
    // 3.0.0 is below both versions; the expected value settles that the running version is
    // reported first.
    QTest::newRow("older than both") << "3.0.0" << "3.8.5" << "3.9.0" << Replay::OlderThanRunning;
    QTest::newRow("pre-release of the running version") << "3.8.5-rc1" << "3.8.5" << "" << Replay::OlderThanRunning;
    QTest::newRow("3.9 against an installed 3.9.0") << "3.9" << "3.8.5" << "3.9.0" << Replay::OlderThanInstalled;
    // The same version again is a repair, not a replay.
    QTest::newRow("running version again") << "3.8.5" << "3.8.5" << "" << Replay::None;
    QTest::newRow("installed version again") << "3.9.0" << "3.8.5" << "3.9.0" << Replay::None;
    QTest::newRow("same, with other build data") << "3.9.0+2" << "3.8.5" << "3.9.0+1" << Replay::None;
    QTest::newRow("newer than both") << "3.9.1" << "3.8.5" << "3.9.0" << Replay::None;
    QTest::newRow("newer, nothing installed") << "3.9.0" << "3.8.5" << "" << Replay::None;
    // The offer has to be no older than either version: 3.8.6 is above the running 3.8.5 and the
    // installed 3.8.0, so it passes.
    QTest::newRow("older installed than running") << "3.8.6" << "3.8.5" << "3.8.0" << Replay::None;
    // With both texts empty there is nothing to be older than, so even a low version passes.
    QTest::newRow("no running version known") << "3.0.0" << "" << "" << Replay::None;
}

// An older offer is refused with exactly one warning; anything else passes in silence.
void tst_UpdateVersion::replay()
{
    QFETCH(QString, offered);
    QFETCH(QString, running);
    QFETCH(QString, installed);
    QFETCH(CUpdateVersion::Replay, replay);
    // Has to exist before the call below, or the warning would be missed.
    mctest::LogCapture log;
    QCOMPARE(CUpdateVersion::RefusedAsReplay(offered, running, installed), replay);
    const QStringList warnings = log.textsOf(QtWarningMsg);
    QCOMPARE(warnings.size(), replay == CUpdateVersion::Replay::None ? 0 : 1);
    if (!warnings.isEmpty())
        QVERIFY2(warnings.at(0).contains(offered), qPrintable(warnings.at(0)));
}

// The expected folder is relative to the work directory, whose path is known only when the test
// runs. An empty one means that the manager must return an empty path.
void tst_UpdateVersion::recordedFolder_data()
{
    QTest::addColumn<QString>("recorded");
    QTest::addColumn<QString>("folder");
    QTest::newRow("no state file") << kNothingRecorded << "";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("version") << "3.9.0" << "MessageCenter/data/3.9.0";
    // From MessageCenter/data these two steps would lead back up to the work directory itself.
    QTest::newRow("parent steps") << "../../elsewhere" << "";
    QTest::newRow("absolute") << "/etc" << "";
}

// GetCurrentNewPluginDir reads the state file at every call and puts no plain-less text in a path.
void tst_UpdateVersion::recordedFolder()
{
    QFETCH(QString, recorded);
    QFETCH(QString, folder);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    PathConfig::InitWorkPath(work.path());
    const QString stateFile = work.filePath(QStringLiteral("MessageCenter/data/version.ini"));
    if (recorded != QLatin1String(kNothingRecorded)) {
        // The block ends this object before the manager reads: QSettings writes its pending
        // changes at the latest in its destructor.
        QSettings settings(stateFile, QSettings::IniFormat);
        settings.setValue(QStringLiteral("plugin/last_checked"), recorded);
    }
    const CMessageManager manager;
    // The empty case is kept apart, as joining would give the work path with a slash instead of an
    // empty text.
    const QString expected = folder.isEmpty() ? QString() : work.path() + QLatin1Char('/') + folder;
    QCOMPARE(manager.GetCurrentNewPluginDir(), expected);

    // Read again at every call: a later install is seen at once.
    QSettings(stateFile, QSettings::IniFormat).setValue(QStringLiteral("plugin/last_checked"), QStringLiteral("4.0.0"));
    // The manager is the same object as above, so a folder remembered from the first call would
    // fail here, also in the rows that started without a usable version.
    QCOMPARE(manager.GetCurrentNewPluginDir(), work.path() + QLatin1String("/MessageCenter/data/4.0.0"));
}

// Creates a QCoreApplication only, so the test runs without a display. The moc file is included
// below because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_UpdateVersion)
#include "tst_updateversion.moc"
