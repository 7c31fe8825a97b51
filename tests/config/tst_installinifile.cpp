/*
 * Checks that an ini value containing commas is returned as one text, although Qt's own reader
 * splits it into a list. Each data row writes a small file, reads the key through the class under
 * test, then compares the split computed by the syntax helper with the one QSettings makes of the
 * same file. Two further tests cover a missing file and a temporary folder that cannot be used.
 */
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "config/IniSyntax.h"
#include "config/InstallIniFile.h"

class tst_InstallIniFile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void wholeText_data();
    void wholeText();
    void missingFile();
    void withoutTemporaryFolder();
};

namespace {
// Returns the path of the written file, or an empty string when opening fails or fewer bytes are
// written than given, so callers must check it first.
QString writeIni(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("install.ini"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// The value of group/key as Qt's reader gives it from the file itself.
QStringList qtElements(const QString &path, const QString &group, const QString &key)
{
    QSettings settings(path, QSettings::IniFormat);
    // Without a codec Qt 5 reads the bytes of an ini file as Latin-1, and the row with accented
    // letters would not match.
    settings.setIniCodec("UTF8");
    settings.beginGroup(group);
    return settings.value(key).toStringList();
}
}

void tst_InstallIniFile::wholeText_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << QByteArray("[g]\nk=abc\n") << "k" << "abc";
    QTest::newRow("comma") << QByteArray("[g]\nk=a,b\n") << "k" << "a,b";
    QTest::newRow("blanks around commas") << QByteArray("[g]\nk=a , b,\tc\n") << "k" << "a , b,\tc";
    // Hex escapes take in the digits that follow them. If a comma were rewritten as such an
    // escape, the "2f" after it would be swallowed.
    QTest::newRow("hex digits after commas") << QByteArray("[g]\nk=1,2f,Ab,9\n") << "k" << "1,2f,Ab,9";
    QTest::newRow("quoted comma") << QByteArray("[g]\nk=\"a,b\"\n") << "k" << "a,b";
    QTest::newRow("quoted parts") << QByteArray("[g]\nk=\"a\", \"b\"\n") << "k" << "a, b";
    QTest::newRow("escape before and after") << QByteArray("[g]\nk=\\x41,\\x42\n") << "k" << "A,B";
    // The backslash and the comma after it both vanish, as an unknown escape does in Qt's reader,
    // so the comma neither splits nor remains.
    QTest::newRow("escaped comma") << QByteArray("[g]\nk=a\\,b\n") << "k" << "ab";
    QTest::newRow("comment after the value") << QByteArray("[g]\nk=a,b ;c, d\n") << "k" << "a,b";
    QTest::newRow("line continuation") << QByteArray("[g]\nk=a,\\\nb,c\n") << "k" << "a,b,c";
    // A line break inside quotes belongs to the value, so the value ends only at the second line
    // break.
    QTest::newRow("quoted line break") << QByteArray("[g]\nk=\"x\ny,z\",w\n") << "k" << "x\ny,z,w";
    QTest::newRow("CR LF lines") << QByteArray("[g]\r\nk=a,b\r\nl=c\r\n") << "k" << "a,b";
    QTest::newRow("commas only") << QByteArray("[g]\nk=,,\n") << "k" << ",,";
    QTest::newRow("UTF-8 after a comma") << QByteArray("[g]\nk=caf\xc3\xa9,\xc3\xa9t\xc3\xa9\n") << "k"
                                         << QString::fromUtf8("caf\xc3\xa9,\xc3\xa9t\xc3\xa9");
    QTest::newRow("outer blanks") << QByteArray("[g]\nk=  a,b  \n") << "k" << "a,b";
    QTest::newRow("equals sign in the value") << QByteArray("[g]\nk=a=b,c\n") << "k" << "a=b,c";
    QTest::newRow("comma in a key") << QByteArray("[g]\na,b=1,2\nk=x\n") << "a,b" << "1,2";
    // The last assignment wins: the repeated section gives 2,3 and not the earlier 1.
    QTest::newRow("section repeated") << QByteArray("[g]\nk=1\n[h]\nk=0\n[g]\nk=2,3\n") << "k" << "2,3";
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf[g]\nk=a,b\n") << "k" << "a,b";
    QTest::newRow("missing key") << QByteArray("[g]\nk=a,b\n") << "other" << QString();
}

// Whole texts where Qt's reader splits, and Qt's own split where it does.
void tst_InstallIniFile::wholeText()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, key);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = writeIni(dir, file);
    QVERIFY(!path.isEmpty());
    InstallIniFile ini(path);
    QVERIFY(ini.isReadable());
    ini.beginGroup(QStringLiteral("g"));
    QCOMPARE(ini.text(key), text);

    // The split the reader undoes is the one Qt makes: the last line of the key decides.
    QStringList ours;
    for (const IniSyntax::Range &value : IniSyntax::Values(file)) {
        // Keeps values whose line starts with the key. For "[g]\nk=a,b" the value begins at index
        // 6, and the 5 bytes before the equals sign end in a line break and "k". Sections are not
        // looked at, so a later match from another one would count too.
        if (!file.left(value.from - 1).endsWith("\n" + key.toUtf8()))
            continue;
        // Starting afresh at each match leaves the elements of the last one.
        ours.clear();
        for (const QByteArray &element : IniSyntax::Elements(file, value))
            ours << QString::fromUtf8(element);
    }
    // The row with the missing key has no value to split, so it is not compared.
    if (!text.isEmpty())
        QCOMPARE(ours, qtElements(path, QStringLiteral("g"), key));
}

void tst_InstallIniFile::missingFile()
{
    QTemporaryDir dir;
    InstallIniFile ini(dir.filePath(QStringLiteral("none.ini")));
    QVERIFY(!ini.isReadable());
    QCOMPARE(ini.text(QStringLiteral("k")), QString());
    QVERIFY(ini.allKeys().isEmpty());
}

// Where no copy can be made, the file is still read; only the values with commas are split.
void tst_InstallIniFile::withoutTemporaryFolder()
{
    // Must be created before TMPDIR is changed, because it needs a usable temporary folder itself.
    QTemporaryDir dir;
    const QString path = writeIni(dir, "[g]\nk=a,b\nplain=x\n");
    QVERIFY(!path.isEmpty());
    const QByteArray savedTmp = qgetenv("TMPDIR");
    // A file where the temporary folder should be: no folder can be made in it.
    qputenv("TMPDIR", QFile::encodeName(path));
    InstallIniFile ini(path);
    // Restored before the checks, which return on failure. A null array means the variable was
    // unset, whereas an empty one was set and is put back empty.
    if (savedTmp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", savedTmp);
    QVERIFY(ini.isReadable());
    ini.beginGroup(QStringLiteral("g"));
    QCOMPARE(ini.text(QStringLiteral("plain")), QStringLiteral("x"));
}

QTEST_MAIN(tst_InstallIniFile)
#include "tst_installinifile.moc"
