/*
 * Checks a set of helpers: the digest, a cipher that combines text with a digest pad and encodes
 * it as base64, the site code read from a file, the product id taken from a URL, and a layout that
 * centres a widget vertically. Fixed tables supply most inputs and expected results. The site code
 * test also needs a fake host for its file and a log capture, because the logged line is part of
 * what it checks.
 */
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "FakeHost.h"
#include "LogCapture.h"
#include "config/CPublicFunction.h"

class tst_PublicFunction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void md5_data();
    void md5();
    void cipher_data();
    void cipher();
    void decipherStopsAtZeroAndSkipsJunk();
    void domain_data();
    void domain();
    void productId_data();
    void productId();
    void centringLayout();
};

void tst_PublicFunction::md5_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    // Reference digests from Python's hashlib.
    QTest::newRow("empty") << QString() << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
    // This digest is also the pad for the 33-byte cipher row below, which uses the same key.
    QTest::newRow("key") << QStringLiteral("abcdefg") << QStringLiteral("7ac66c0f148de9519b8bd264312c4d64");
}

void tst_PublicFunction::md5()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(encryptMd5(text), digest);
}

void tst_PublicFunction::cipher_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("cipher");
    // Vectors computed independently with Python (hashlib.md5 pad, XOR, base64).
    QTest::newRow("short") << QStringLiteral("hello") << QStringLiteral("devsalt") << QStringLiteral("DQBZWls=");
    QTest::newRow("empty") << QString() << QStringLiteral("devsalt") << QString();
    // The pad is the 32 hex characters of the key's digest, so byte 33 wraps round to its first
    // character. Here that is '7': 0x41 xor 0x37 gives 0x76 for both the first and the last byte.
    QTest::newRow("33 bytes reuse pad byte 0")
        << QString(33, QLatin1Char('A')) << QStringLiteral("abcdefg")
        << QStringLiteral("diAid3cicSdwdXklJHh0cHgjeSMlc3d1cnBzInUld3V2");
    QTest::newRow("binding answer") << QStringLiteral("{\"is_bind_member\":1,\"member_id\":42}")
                                    << QStringLiteral("devsalt")
                                    << QStringLiteral("HkdcRWsGUVoAa10GWQdQRBoKV0kSWFMLBF0WOVoHElhRV0g=");
    // The cipher works on UTF-8 bytes, not characters: three characters make 9 bytes and so 12
    // base64 characters.
    QTest::newRow("utf-8") << QString::fromUtf8("日本語") << QStringLiteral("qwertyu") << QStringLiteral("g6+TgPjP2pim");
}

void tst_PublicFunction::cipher()
{
    QFETCH(QString, plain);
    QFETCH(QString, key);
    QFETCH(QString, cipher);
    QCOMPARE(CPublicFunction::getEncryptDecryptByte(plain, key), cipher);
    // Applying the same pad twice cancels it out, so each row is checked in both directions.
    QCOMPARE(CPublicFunction::Decrypt(cipher, key), plain);
}

void tst_PublicFunction::decipherStopsAtZeroAndSkipsJunk()
{
    // The pad is applied by hand here to build a text with a zero byte in it. Five bytes are fewer
    // than the pad's 32, so no wrapping is needed.
    const QByteArray pad = encryptMd5(QStringLiteral("devsalt")).toLatin1();
    QByteArray data("ab");
    // Added as a single character, since a zero inside a string literal would end the text there.
    data.append('\0');
    data.append("cd");
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(data.at(i) ^ pad.at(i));
    QCOMPARE(CPublicFunction::Decrypt(QString::fromLatin1(data.toBase64()), QStringLiteral("devsalt")), QStringLiteral("ab"));
    // Characters outside the alphabet are skipped by the decoder, not fatal.
    QCOMPARE(CPublicFunction::Decrypt(QStringLiteral("DQB*ZW\nls="), QStringLiteral("devsalt")), QStringLiteral("hello"));
}

void tst_PublicFunction::domain_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    // The default code is for a missing file only; the empty file below yields an empty code.
    QTest::newRow("no file") << false << QByteArray() << QStringLiteral("com_english");
    QTest::newRow("trailing newline") << true << QByteArray("jp_japanese\r\n") << QStringLiteral("jp_japanese");
    // Line breaks are removed wherever they stand, not just at the end, so the three pieces join
    // up.
    QTest::newRow("inner breaks join") << true << QByteArray("de_\nger\rman") << QStringLiteral("de_german");
    QTest::newRow("empty file") << true << QByteArray() << QString();
    // The length of 14 covers 9 letters, the zero and 4 more letters. Without it the array would
    // stop at the zero and the case would not be tested.
    QTest::newRow("zero byte ends it") << true << QByteArray("fr_french\0junk", 14) << QStringLiteral("fr_french");
}

void tst_PublicFunction::domain()
{
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    // Starts without the site code file.
    mctest::FakeHost host;
    if (present)
        QVERIFY(host.writeDomain(content));
    // Capture starts after the host is set up, so that only messages from the call below are
    // compared.
    mctest::LogCapture log;
    QCOMPARE(CPublicFunction::GetDomainStr(), expected);
    host.removeDomain();
    QString quoted;
    // QDebug puts quotes round a string and a space after it. The expected line is built the same
    // way, and trimmed() takes off the space.
    QDebug(&quoted) << expected;
    QCOMPARE(log.texts(), QStringList{QStringLiteral("domain: ") + quoted.trimmed()});
}

void tst_PublicFunction::productId_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("pid");
    QTest::newRow("among others") << QStringLiteral("https://h/p?a=1&information_sources=12&b=2") << QStringLiteral("12");
    QTest::newRow("no query") << QStringLiteral("https://h/p") << QString();
    // A parameter without an equals sign gives an empty id, just as an absent one does.
    QTest::newRow("no value") << QStringLiteral("https://h/p?information_sources&b=2") << QString();
    QTest::newRow("decoded") << QStringLiteral("https://h/p?information_sources=a%20b") << QStringLiteral("a b");
    QTest::newRow("first wins") << QStringLiteral("https://h/p?information_sources=1&information_sources=2")
                                << QStringLiteral("1");
    QTest::newRow("malformed") << QStringLiteral("::not a url::") << QString();
}

void tst_PublicFunction::productId()
{
    QFETCH(QString, url);
    QFETCH(QString, pid);
    QCOMPARE(CPublicFunction::GetPidByRequestUrl(url), pid);
}

void tst_PublicFunction::centringLayout()
{
    QWidget host;
    auto *child = new QWidget;
    QVBoxLayout *layout = CPublicFunction::CreateVCenterLayout(child);
    // The layout must come back without a parent, because a widget can only take over a layout
    // that no other owns.
    QVERIFY(!layout->parent());
    QCOMPARE(layout->contentsMargins(), QMargins());
    QCOMPARE(layout->count(), 3);
    QVERIFY(layout->itemAt(0)->spacerItem());
    // Equal stretch above and below shares the spare height evenly, which is what keeps the child
    // in the middle.
    QCOMPARE(layout->stretch(0), 1);
    QCOMPARE(layout->itemAt(1)->widget(), child);
    QVERIFY(layout->itemAt(2)->spacerItem());
    QCOMPARE(layout->stretch(2), 1);
    host.setLayout(layout);
    // Setting the layout also makes the host the parent of the child, so the child is deleted
    // along with the host at the end of the test.
    QCOMPARE(child->parentWidget(), &host);
}

QTEST_MAIN(tst_PublicFunction)
#include "tst_publicfunction.moc"
