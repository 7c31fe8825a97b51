/*
 * Drives whole loads against a scripted local server and compares what they log with expected
 * text. lines() takes one label a row and looks for its complete line, or for its absence when the
 * log switch silences it; loadOrder() compares only the sequence of labels over two loads. In
 * both, the host is set up before the manager starts, and a LogCapture lives around the calls
 * whose output counts.
 */
#include <QDateTime>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTest>

#include "LoadHarness.h"
#include "LogCapture.h"
#include "plugin/CMessageManager.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::LogCapture;

namespace {
const char kInstallTime[] = "2024-03-01 10:00:00";
const int kMember = 42;

// QDebug itself does the quoting and escaping, so the expected text is formed as the logged one
// is. trimmed() drops the space QDebug adds after each item.
QString quoted(const QString &text)
{
    QString out;
    QDebug(&out) << text;
    return out.trimmed();
}

QString quoted(const QByteArray &bytes)
{
    QString out;
    QDebug(&out) << bytes;
    return out.trimmed();
}

// Escaping keeps the ? and . of a URL literal, and the anchors reject a line with anything before
// or after the text.
QString exactly(const QString &text)
{
    return QLatin1Char('^') + QRegularExpression::escape(text) + QLatin1Char('$');
}

// receivedEntry(3, 30) gives 3, the daysAgo(1) time and 30, joined by underscores.
QByteArray receivedEntry(int id, int pushId)
{
    return QByteArray::number(id) + '_' + QByteArray::number(LoadHarness::daysAgo(1)) + '_' + QByteArray::number(pushId);
}
}

// Every diagnostic line of a load, word for word, with the host's log switch on and off.
class tst_DiagnosticLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lines_data();
    void lines();
    void loadOrder();
};

void tst_DiagnosticLog::lines_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("gated");
    // The flag says whether the line obeys the log switch: the nine marked true must vanish when
    // it is off, the last three are expected either way. Twelve labels by two settings make 24
    // rows.
    const QList<QPair<const char *, bool>> lines{
        {"update reg status:", true},   {"msg current lang:", true}, {"install time is:", true},
        {"msg reg status:", true},      {"get message url:", true},  {"binding reply", true},
        {"binding reply body", true},   {"receiveMsg for member:", true}, {"get message by msgid url:", true},
        {"domain:", false},             {"a.from_date:", false},     {"a.push_date:", false},
    };
    for (bool on : {true, false}) {
        for (const auto &line : lines)
            QTest::addRow("%s log %s", line.first, on ? "on" : "off") << on << QString::fromLatin1(line.first) << line.second;
    }
}

void tst_DiagnosticLog::lines()
{
    QFETCH(bool, on);
    QFETCH(QString, line);
    QFETCH(bool, gated);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.host().setShowDebugInfo(on);
    h.host().setMember(kMember, QStringLiteral("token"));
    h.host().setInstallTime(QLatin1String(kInstallTime));
    const QByteArray bindReply = LoadHarness::bindEnvelope(LoadHarness::encipheredAnswer(R"({"is_bind_member":0})"));
    h.server().setReply(FakeHost::kCheckBindPath, mctest::ScriptedReply{200, {}, bindReply});
    h.setList({LoadHarness::message(1, 10), LoadHarness::message(2, 20)});
    // Id 3 is stored as received and missing from the list above; it is the one the expected
    // idArray line names.
    h.writeReceived(QStringLiteral("receivedMsg_42"), QLatin1String(LoadHarness::kLanguage),
                    {QString::fromLatin1(receivedEntry(3, 30))});

    // Started before the manager, so lines logged during its start are captured along with those
    // of the load.
    LogCapture log;
    h.startManager(QLatin1String(LoadHarness::kLanguage), 1);
    QVERIFY(h.load());
    QCOMPARE(h.manager().loadState(), 1);

    const QString base = h.server().baseUrl();
    // fromString() reads the install time as local time, so its seconds depend on the machine's
    // time zone and have to be computed here.
    const QDateTime install = QDateTime::fromString(QLatin1String(kInstallTime), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString listUrl = base + QLatin1String(FakeHost::kMsgTarget)
        + QStringLiteral("&lang=English&source_site=com_english&member_id=42&pid_last_install_time=%1&software_code=g-1")
              .arg(install.toSecsSinceEpoch());
    const QMap<QString, QString> expected{
        {QStringLiteral("update reg status:"), exactly(QStringLiteral("update reg status: 1 1"))},
        {QStringLiteral("msg current lang:"), exactly(QStringLiteral("msg current lang: \"English\" \"English\""))},
        {QStringLiteral("install time is:"), exactly(QStringLiteral("install time is: true \"2024-03-01 10:00:00\""))},
        {QStringLiteral("msg reg status:"),
         exactly(QStringLiteral("msg reg status: 1 msg memberid: \"42\" guest uuid: \"g-1\""))},
        {QStringLiteral("get message url:"), exactly(QStringLiteral("get message url: ") + quoted(listUrl))},
        {QStringLiteral("binding reply"),
         QStringLiteral("^.*OnBindReplyFinished.* \\d+ QNetworkReply::NoError \"Unknown error\" QDateTime\\(.+\\)$")},
        {QStringLiteral("binding reply body"), exactly(quoted(bindReply))},
        {QStringLiteral("receiveMsg for member:"), exactly(QStringLiteral("receiveMsg for member: \"receivedMsg_42\""))},
        {QStringLiteral("get message by msgid url:"),
         exactly(QStringLiteral("get message by msgid url: ")
                 + quoted(base + QLatin1String(FakeHost::kMsgByIdTarget) + QStringLiteral("&lang=English"))
                 + QStringLiteral(" idArray: ") + quoted(QByteArray(R"({"ids":[{"id":3,"push_message_id":30}]})")))},
        {QStringLiteral("domain:"), exactly(QStringLiteral("domain: \"com_english\""))},
        {QStringLiteral("a.from_date:"), QStringLiteral("^a\\.from_date: \\d+ b\\.from_date: \\d+$")},
        {QStringLiteral("a.push_date:"), QStringLiteral("^a\\.push_date: 1700000000 b\\.push_date: 1700000000$")},
    };
    // Each label of lines_data() needs an entry above: value() returns an empty pattern for an
    // unknown one, which is valid and matches every line.
    const QRegularExpression pattern(expected.value(line));
    QVERIFY(pattern.isValid());
    int matching = 0;
    for (const LogCapture::Line &captured : log.lines()) {
        if (!pattern.match(captured.text).hasMatch())
            continue;
        ++matching;
        QCOMPARE(captured.type, QtDebugMsg);
        QCOMPARE(captured.category, QStringLiteral("default"));
    }
    // A silenced line must not appear in its full form, nor in another that begins with the label.
    // The two binding reply labels do not begin their lines, so for them the pattern is what
    // counts.
    if (gated && !on) {
        QCOMPARE(matching, 0);
        const QStringList texts = log.texts();
        for (const QString &text : texts)
            QVERIFY2(!text.startsWith(line), qPrintable(text));
        return;
    }
    QVERIFY2(matching >= 1, qPrintable(log.texts().join(QLatin1Char('\n'))));
}

// A load reads the received lists first, then the install time, then asks for the list;
// its lines come in that order, on the first load (after the binding reply) and on later ones.
void tst_DiagnosticLog::loadOrder()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    h.host().setShowDebugInfo(true);
    h.host().setMember(kMember, QStringLiteral("token"));
    h.host().setInstallTime(QLatin1String(kInstallTime));
    h.setList({LoadHarness::message(1, 10)});
    h.startManager(QLatin1String(LoadHarness::kLanguage), 1);
    const QStringList labels{QStringLiteral("receiveMsg for member:"), QStringLiteral("install time is:"),
                             QStringLiteral("msg reg status:"), QStringLiteral("get message url:")};
    for (int load = 1; load <= 2; ++load) {
        // A new capture for each load keeps the first one's lines out of the second comparison.
        LogCapture log;
        QVERIFY(h.load());
        QStringList seen;
        for (const QString &text : log.texts()) {
            for (const QString &label : labels) {
                if (text.startsWith(label))
                    seen << label;
            }
            if (text.contains(QLatin1String("OnBindReplyFinished")))
                seen << QStringLiteral("binding reply");
        }
        // The first load must give five entries and the second four, in this order; a repeated or
        // missing label fails as well.
        QStringList expected = labels;
        if (load == 1)
            expected.prepend(QStringLiteral("binding reply"));
        QCOMPARE(seen, expected);
    }
}

QTEST_MAIN(tst_DiagnosticLog)
#include "tst_diagnosticlog.moc"
