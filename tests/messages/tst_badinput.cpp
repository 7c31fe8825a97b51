/*
 * Runs the message manager against damaged replies from a scripted host and checks what it shows,
 * logs and keeps in the state file. Each data row pairs one reply with its expected outcome, and
 * the test first puts something good in place, by an earlier load or a stored receipt, so that a
 * loss would show. One pair of tests spoils the list reply and the other the fetch by id; between
 * them, a size test loads ten thousand messages twice. A reply has to be scripted before the load
 * that is to meet it.
 */
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include "LoadHarness.h"
#include "LogCapture.h"
#include "plugin/CMessageManager.h"
#include "plugin/CMessageManager_p.h"

using mctest::FakeHost;
using mctest::LoadHarness;
using mctest::LogCapture;
using mctest::ScriptedReply;
using mctest::sortedIds;

namespace {

const QString kGuestGroup = QStringLiteral("receivedMsg_noMember");
const QString kLastOpen = QStringLiteral("lastOpen");
const QString kId = QStringLiteral("id");
constexpr int kManyMessages = 10000;

ScriptedReply replyOf(int status, const QByteArray &body)
{
    return ScriptedReply{status, {}, body};
}

// The status stays 200 and the body is whole JSON, so the broken transfer alone has to make the
// request fail.
ScriptedReply cutOff(const QByteArray &body)
{
    ScriptedReply reply{200, {}, body};
    reply.closeMidBody = true;
    return reply;
}

QByteArray listOf(const QJsonArray &messages)
{
    return LoadHarness::envelope(messages);
}

QStringList warnings(const LogCapture &log, const QString &prefix)
{
    // The anchor matters: the fetch by id logs "get msg by msgid MessageCenter: ...", which an
    // unanchored "MessageCenter:" would count too. Escaping keeps a prefix from being read as a
    // pattern.
    return log.textsOf(QtWarningMsg).filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
}

// The sort writes two lines per comparison; ten thousand messages would flood the output.
class DiscardLog
{
public:
    // The handler is process-wide, so while this object lives the messages of every thread are
    // dropped. The destructor puts the earlier one back, also when a failing QVERIFY returns from
    // the test early.
    DiscardLog() : m_previous(qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {})) {}
    ~DiscardLog() { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous;
};

} // namespace

// QTest needs the metatype to carry a reply through addColumn() and QFETCH().
Q_DECLARE_METATYPE(mctest::ScriptedReply)

class tst_BadInput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badListReply_data();
    void badListReply();
    void tenThousandMessages();
    void badFetchReply_data();
    void badFetchReply();
};

void tst_BadInput::badListReply_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<int>("loadState");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QString>("warning");

    // Holds message 2, so a failure row that wrongly used this body would show 2 instead of the
    // expected 1.
    const QByteArray good = listOf({LoadHarness::message(2, 20)});
    // Failures keep the list of the load before, which showed message 1.
    QTest::newRow("not JSON") << replyOf(200, "<html>busy</html>") << 2 << QList<int>{1} << QString();
    QTest::newRow("empty body") << replyOf(200, QByteArray()) << 2 << QList<int>{1} << QString();
    QTest::newRow("JSON not an object")
        << replyOf(200, "[1,2,3]") << 2 << QList<int>{1} << QStringLiteral("MessageCenter: \"\"");
    // replace() changes its object, hence the copy. Only the type of the code differs from a good
    // reply, and that is enough to refuse it.
    QTest::newRow("code as text") << replyOf(200, QByteArray(good).replace("\"code\":200", "\"code\":\"200\"")) << 2
                                  << QList<int>{1} << QStringLiteral("MessageCenter: \"ok\"");
    QTest::newRow("code 500") << replyOf(200, R"({"code":500,"message":"busy"})") << 2 << QList<int>{1}
                              << QStringLiteral("MessageCenter: \"busy\"");
    QTest::newRow("HTTP 500 with JSON body") << replyOf(500, good) << 2 << QList<int>{1} << QString();
    QTest::newRow("cut off mid-transfer") << cutOff(good) << 2 << QList<int>{1} << QString();
    // Usable envelopes: the earlier message still comes back by id.
    QTest::newRow("data an object") << replyOf(200, R"({"code":200,"data":{"id":"2"}})") << 1 << QList<int>{1}
                                    << QString();
    QTest::newRow("data a text") << replyOf(200, R"({"code":200,"data":"2"})") << 1 << QList<int>{1} << QString();
    QTest::newRow("no data") << replyOf(200, R"({"code":200})") << 1 << QList<int>{1} << QString();
    // None of these numbers is read: the record gets id 0 and push id 0, an empty title and no pop
    // flag.
    QTest::newRow("members as numbers")
        << replyOf(200, R"({"code":200,"data":[{"id":2,"push_message_id":20,"title":7,"is_pop":1}]})") << 1
        << QList<int>{0, 1} << QString();
    // Both ids become 0, but the push ids become 0 and 9. The pairs differ, so both records are
    // shown beside message 1.
    QTest::newRow("ids that do not convert")
        << replyOf(200, R"({"code":200,"data":[{"id":"two","push_message_id":"2.5"},{"id":"0x3","push_message_id":"9"}]})")
        << 1 << QList<int>{0, 0, 1} << QString();
    // Three elements give three records with id 0 and push id 0. They are one and the same pair,
    // so a single 0 is shown.
    QTest::newRow("elements not objects") << replyOf(200, R"({"code":200,"data":[5,"x",null]})") << 1
                                          << QList<int>{0, 1} << QString();
    // The id is 2^32 + 1. Cut down to 32 bits it would be 1 and pass for the earlier message; it
    // has to read as 0.
    QTest::newRow("id beyond int") << replyOf(200, R"({"code":200,"data":[{"id":"4294967297","push_message_id":"1"}]})")
                                   << 1 << QList<int>{0, 1} << QString();
}

// A bad list reply never costs what the file holds: a failed load leaves the list
// and the state file exactly as they were; a usable envelope with bad members gives
// records whose fields read as empty or 0.
void tst_BadInput::badListReply()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(int, loadState);
    QFETCH(QList<int>, shown);
    QFETCH(QString, warning);
    LoadHarness h;
    QVERIFY(h.isReady());
    h.setList({LoadHarness::message(1, 10)});
    h.setById({LoadHarness::message(1, 10)});
    CMessageManager &manager = h.startManager();
    QVERIFY(h.load());
    QCOMPARE(sortedIds(manager.messages()), QList<int>{1});
    // Copied as a value, because the second load replaces the list.
    const uint firstReceipt = manager.messages().front().from_date;
    const QByteArray stateBefore = h.stateBytes();

    h.server().setReply(FakeHost::kMsgPath, reply);
    // Created after the first load, so that it holds the lines of the bad one alone.
    LogCapture log;
    QVERIFY(h.load());
    QCOMPARE(manager.loadState(), loadState);
    QCOMPARE(sortedIds(manager.messages()), shown);
    QCOMPARE(warnings(log, QStringLiteral("MessageCenter:")), warning.isEmpty() ? QStringList() : QStringList{warning});
    for (const STMessageInfo &message : manager.messages()) {
        if (message.id == 1)
            QCOMPARE(message.from_date, firstReceipt);
        else
            QVERIFY(message.id == 0 && message.title.isEmpty() && !message.is_pop);
    }
    // A failed load gives no unread answer at all: the one signal counted is that of the first
    // load.
    if (loadState == 2) {
        QCOMPARE(h.stateBytes(), stateBefore);
        QCOMPARE(h.unreadSignals().size(), 1);
    } else {
        // Records with id 0 count as shown too. The receipt of message 1 keeps its place at the
        // front of the stored ones.
        QCOMPARE(h.readIds(kLastOpen, kId).size(), shown.size());
        QVERIFY(h.readReceived(kGuestGroup).first().startsWith(QLatin1String("1_")));
    }
}

void tst_BadInput::tenThousandMessages()
{
    LoadHarness h;
    QVERIFY(h.isReady());
    QJsonArray list;
    for (int id = 1; id <= kManyMessages; ++id)
        list.append(LoadHarness::message(id, id + 100000));
    h.setList(list);
    CMessageManager &manager = h.startManager();
    {
        DiscardLog quiet;
        QVERIFY(h.load(60000));
    }
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(int(manager.messages().size()), kManyMessages);
    QCOMPARE(h.readReceived(kGuestGroup).size(), kManyMessages);
    QCOMPARE(h.readIds(kLastOpen, kId).size(), kManyMessages);

    // The next load asks for all of them by id and shows each once.
    h.setById(list);
    {
        DiscardLog quiet;
        QVERIFY(h.load(60000));
    }
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(int(manager.messages().size()), kManyMessages);
    // One request carries all ten thousand ids; they are not split over several.
    QCOMPARE(QJsonDocument::fromJson(h.server().requestsFor(FakeHost::kMsgByIdPath).last().body)
                 .object()
                 .value(QStringLiteral("ids"))
                 .toArray()
                 .size(),
             kManyMessages);
    // The first load set this, and it stays set although the second load brought nothing unseen.
    QVERIFY(CMessageManagerTestAccess::hasNewMessage(manager));
}

void tst_BadInput::badFetchReply_data()
{
    QTest::addColumn<ScriptedReply>("reply");
    QTest::addColumn<QString>("warning");
    // Holds the earlier message 1, so a row whose reply was used after all would show 1 beside 2.
    const QByteArray good = listOf({LoadHarness::message(1, 10)});
    QTest::newRow("not JSON") << replyOf(200, "{\"code\":200,") << QString();
    QTest::newRow("JSON not an object") << replyOf(200, "[]") << QStringLiteral("get msg by msgid MessageCenter: \"\"");
    QTest::newRow("code 500") << replyOf(200, R"({"code":500,"message":"gone"})")
                              << QStringLiteral("get msg by msgid MessageCenter: \"gone\"");
    QTest::newRow("code as text") << replyOf(200, QByteArray(good).replace("\"code\":200", "\"code\":\"200\""))
                                  << QStringLiteral("get msg by msgid MessageCenter: \"ok\"");
    QTest::newRow("data not an array") << replyOf(200, R"({"code":200,"data":{"id":"1"}})") << QString();
    QTest::newRow("HTTP 500 with JSON body") << replyOf(500, good) << QString();
    QTest::newRow("cut off mid-transfer") << cutOff(good) << QString();
    QTest::newRow("HTTP 404") << replyOf(404, QByteArray()) << QString();
}

// A failed fetch by id leaves out only the earlier messages; the load succeeds with
// the fresh ones and every receipt stays in the file.
void tst_BadInput::badFetchReply()
{
    QFETCH(ScriptedReply, reply);
    QFETCH(QString, warning);
    LoadHarness h;
    QVERIFY(h.isReady());
    // An entry reads id, receive time, push id. At one day old it is well within the 30 days for
    // which a fetched message is shown, so only the bad reply can keep it out.
    const QString earlier = QStringLiteral("1_%1_10").arg(LoadHarness::daysAgo(1));
    h.writeReceived(kGuestGroup, QLatin1String(LoadHarness::kLanguage), {earlier});
    h.setList({LoadHarness::message(2, 20)});
    h.server().setReply(FakeHost::kMsgByIdPath, reply);
    CMessageManager &manager = h.startManager();
    LogCapture log;
    QVERIFY(h.load());
    QCOMPARE(h.server().requestCount(FakeHost::kMsgByIdPath), 1);
    QCOMPARE(manager.loadState(), 1);
    QCOMPARE(sortedIds(manager.messages()), QList<int>{2});
    const QStringList stored = h.readReceived(kGuestGroup);
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.first(), earlier);
    // The ids seen come from what was shown, so message 1 is missing here although its receipt
    // stays stored.
    QCOMPARE(h.readIds(kLastOpen, kId), QList<int>{2});
    QCOMPARE(warnings(log, QStringLiteral("get msg by msgid")), warning.isEmpty() ? QStringList() : QStringList{warning});
    QCOMPARE(h.unreadSignals(), QList<bool>{false});
}

QTEST_MAIN(tst_BadInput)
#include "tst_badinput.moc"
