#include "messages/CMessageLoadJob.h"

#include <algorithm>
#include <charconv>

#include <QDateTime>
#include <QJsonArray>
#include <QLocale>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

#include "config/DiagnosticLog.h"
#include "messages/CStateStore.h"
#include "messages/RunMergeSort.h"
#include "messages/StateFile.h"
#include "server/ServerRequest.h"
#include "server/SyncHttpClient.h"

namespace {
const char kKeyData[] = "data";
const char kKeyIds[] = "ids";
const char kKeyId[] = "id";
const char kKeyPushId[] = "push_message_id";
const char kKeyIsTop[] = "is_top";
const char kLangQuery[] = "&lang=%1";
const char kJsonContentType[] = "application/json";
constexpr int kKeepDays = 30;
const char kLogCategory[] = "default";
// Two labels of at most 15 characters, two 32-bit numbers, three spaces.
constexpr int kComparisonLineMaxChars = 64;

QString text(const QJsonObject &object, const char *key)
{
    // A missing member and one that is not a JSON string both give an empty text, which textToInt
    // turns into 0: "id":"12" reads as 12, "id":12 as 0.
    return object.value(QLatin1String(key)).toString();
}

int textToInt(const QJsonObject &object, const char *key)
{
    return text(object, key).toInt(nullptr, 10);
}

// The text and context that the debug stream gives two labelled ints, without the stream
// and the locale, which cost ten times as much: the sort writes these lines on every comparison.
void logComparison(const char *aLabel, int a, const char *bLabel, int b)
{
    char text[kComparisonLineMaxChars];
    char *const end = text + sizeof(text);
    char *at = text;
    const auto put = [&at, end](const char *label, int value) {
        while (*label && at < end)
            *at++ = *label++;
        if (at < end)
            *at++ = ' ';
        // to_chars writes no terminating zero, so the distance from text to at is the only record
        // of the length.
        at = std::to_chars(at, end, value).ptr;
    };
    put(aLabel, a);
    if (at < end)
        *at++ = ' ';
    put(bLabel, b);
    qt_message_output(QtDebugMsg, QMessageLogContext(nullptr, 0, nullptr, kLogCategory),
                      QString::fromLatin1(text, int(at - text)));
}

// The stored ids in their order, then those of the list that were not among them.
QList<int> UnionOf(const QList<int> &stored, const QList<int> &shownIds)
{
    QList<int> ids = stored;
    QSet<int> known(stored.cbegin(), stored.cend());
    for (int id : shownIds) {
        if (!known.contains(id)) {
            known.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

// The ids that the reply carries under a pair received earlier. Under another push id of
// the same reply such a message is not pushed again: it is the one received, and it keeps
// that receipt's time through the fetch by id.
QSet<int> idsOfReceivedPairs(const QJsonArray &data, const QSet<QPair<int, int>> &receivedPairs)
{
    QSet<int> ids;
    for (const QJsonValue &element : data) {
        const QJsonObject object = element.toObject();
        const int id = textToInt(object, kKeyId);
        if (receivedPairs.contains({id, textToInt(object, kKeyPushId)}))
            ids.insert(id);
    }
    return ids;
}

uint nowSeconds()
{
    return uint(QDateTime::currentSecsSinceEpoch());
}

// The compact JSON that QJsonDocument writes for {"ids":[{"id":..,"push_message_id":..},..]},
// built directly: the list holds every receipt of the user and is never pruned.
QByteArray idArrayBody(const QList<STReceivedMsgInfo> &received)
{
    QByteArray body;
    // An estimate, not a limit: an entry takes 27 characters with its comma, which leaves 13 for
    // the digits of both numbers. Longer ones only make the array grow.
    body.reserve(16 + received.size() * 40);
    body += "{\"";
    body += kKeyIds;
    body += "\":[";
    for (int i = 0; i < received.size(); ++i) {
        if (i > 0)
            body += ',';
        body += "{\"";
        body += kKeyId;
        body += "\":";
        body += QByteArray::number(received.at(i).id);
        body += ",\"";
        body += kKeyPushId;
        body += "\":";
        body += QByteArray::number(received.at(i).push_message_id);
        body += '}';
    }
    body += "]}";
    return body;
}
}

CMessageLoadJob::ReceivedIndex::ReceivedIndex(QList<STReceivedMsgInfo> &target)
    : list(target)
{
    for (int i = 0; i < list.size(); ++i) {
        // The same id may stand in the list several times, so each id maps to all its positions.
        // They stay valid because entries are overwritten or appended, never removed or moved.
        pairs.insert({list.at(i).id, list.at(i).push_message_id});
        positions[list.at(i).id].append(i);
    }
}

bool CMessageLoadJob::ReceivedIndex::AddReceivedMsgInfo(const STReceivedMsgInfo &info)
{
    const IdPair pair{info.id, info.push_message_id};
    // A known pair keeps its first receive time, from which the days of display are counted.
    if (pairs.contains(pair))
        return false;
    const QList<int> same = positions.value(info.id);
    // A known id with a new push id takes over the old entry's place. With (5,1),(7,2) in the
    // list, adding (5,3) gives (5,3),(7,2), and the pair (5,1) is forgotten here.
    for (int position : same) {
        STReceivedMsgInfo &entry = list[position];
        pairs.remove({entry.id, entry.push_message_id});
        entry = info;
    }
    if (same.isEmpty()) {
        // The size is taken before the append, when it equals the index the new entry is about to
        // get.
        positions[info.id].append(list.size());
        list.append(info);
    }
    pairs.insert(pair);
    changed = true;
    return true;
}

CMessageLoadJob::CMessageLoadJob(const LoadSnapshot &snapshot, SyncHttpClient *http)
    : m_snapshot(snapshot)
    , m_pHttp(http)
    , m_listGuestReceived(snapshot.guestReceived)
    , m_listMemberReceived(snapshot.memberReceived)
    , m_bHasNewMessage(snapshot.hasNewMessage)
    , m_strDateFormat(QLocale::system().dateFormat(QLocale::ShortFormat))
{
}

void CMessageLoadJob::ParseMessageItem(const QJsonObject &reply)
{
    m_vecMessages.clear();
    const QJsonArray data = reply.value(QLatin1String(kKeyData)).toArray();
    m_vecMessages.reserve(size_t(data.size() + m_listGuestReceived.size() + m_listMemberReceived.size()));

    QList<int> shownIds;
    const QList<STReceivedMsgInfo> received = m_listMemberReceived + m_listGuestReceived;
    QSet<IdPair> receivedPairs;
    for (const STReceivedMsgInfo &info : received)
        receivedPairs.insert({info.id, info.push_message_id});
    const QSet<int> receivedIds = idsOfReceivedPairs(data, receivedPairs);
    LoadReadIds();

    ReceivedIndex target(m_snapshot.memberKey.isEmpty() ? m_listGuestReceived : m_listMemberReceived);
    for (const QJsonValue &element : data) {
        const QJsonObject object = element.toObject();
        const int id = textToInt(object, kKeyId);
        const int pushId = textToInt(object, kKeyPushId);
        const uint now = nowSeconds();
        if (receivedPairs.contains({id, pushId}) || receivedIds.contains(id))
            continue;
        if (!target.AddReceivedMsgInfo({id, pushId, now}))
            continue;
        AppendMessage(object, id, pushId, now, shownIds);
    }

    GetMsgByMsgId(received, shownIds, target);
    // An aborted load is never shown: nothing of it may count as received or seen.
    if (m_pHttp->isAborted())
        return;
    WriteState(target, shownIds);
    // A load gives a run of fresh messages sharing one receive time, then earlier ones:
    // found as runs, the list costs few comparisons, and each writes its log lines.
    RunMergeSort(m_vecMessages.begin(), m_vecMessages.end(), MessageOrder);
}

void CMessageLoadJob::AppendMessage(const QJsonObject &object, int id, int pushId, uint fromDate, QList<int> &shownIds)
{
    m_vecMessages.push_back(
        BuildMessageInfo(object, id, pushId, fromDate, DateText(fromDate), m_setReadMsgIds.contains(id)));
    shownIds.append(id);
    m_setShownIds.insert(id);
    // Once set, the flag stays set and no further id is checked; if the snapshot already had it,
    // the stored ids are not read at all.
    if (!m_bHasNewMessage)
        m_bHasNewMessage = CheckMsgIsNew(id);
}

void CMessageLoadJob::GetMsgByMsgId(const QList<STReceivedMsgInfo> &received, QList<int> &shownIds,
                                    ReceivedIndex &target)
{
    if (received.isEmpty())
        return;
    const QString url = m_snapshot.msgByIdUrl + QString::fromLatin1(kLangQuery).arg(ServerRequest::QueryValue(m_snapshot.language));
    const QByteArray body = idArrayBody(received);
    if (m_snapshot.showDebugInfo)
        mcDebug() << "get message by msgid url:" << url << "idArray:" << body;

    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray(kJsonContentType));
    ServerRequest::ApplyRawHeaders(request, m_snapshot.requestHeaders);
    const SyncHttpClient::Reply reply = m_pHttp->post(request, body, BoundedReply::Kind::FetchById);

    const ServerRequest::Envelope envelope = ServerRequest::JudgeReply(reply.error, reply.body);
    if (envelope.status == ServerRequest::Envelope::BadCode)
        mcWarning() << "get msg by msgid MessageCenter:" << envelope.message;
    // A failed fetch only leaves out the earlier messages; the load itself succeeds, but
    // the list it leaves is partial.
    if (!envelope.ok()) {
        m_bListComplete = false;
        return;
    }

    // The first entry of a pair counts: the member's receipt comes before the guest's.
    // A message returned under another push id keeps the first receipt of its id.
    QHash<IdPair, uint> firstReceipt;
    QHash<int, uint> firstReceiptOfId;
    for (const STReceivedMsgInfo &info : received) {
        const IdPair pair{info.id, info.push_message_id};
        if (!firstReceipt.contains(pair))
            firstReceipt.insert(pair, info.receive_time);
        if (!firstReceiptOfId.contains(info.id))
            firstReceiptOfId.insert(info.id, info.receive_time);
    }
    // One "now" and one local cut-off serve the whole reply: a receipt is kept while now
    // is earlier than its local date-time plus the keep days, that is while the receipt
    // is later than now minus the keep days.
    const QDateTime now = QDateTime::currentDateTime();
    const uint nowSecs = uint(now.toSecsSinceEpoch());
    const qint64 cutOffSecs = now.addDays(-kKeepDays).toSecsSinceEpoch();
    const QJsonArray data = envelope.root.value(QLatin1String(kKeyData)).toArray();
    for (const QJsonValue &element : data) {
        const QJsonObject object = element.toObject();
        const int id = textToInt(object, kKeyId);
        const int pushId = textToInt(object, kKeyPushId);
        if (m_setShownIds.contains(id))
            continue;
        uint from = nowSecs;
        if (const auto receipt = firstReceipt.constFind({id, pushId}); receipt != firstReceipt.cend())
            from = receipt.value();
        else if (const auto idReceipt = firstReceiptOfId.constFind(id); idReceipt != firstReceiptOfId.cend())
            from = idReceipt.value();
        else
            target.AddReceivedMsgInfo({id, pushId, nowSecs});
        if (qint64(from) <= cutOffSecs)
            continue;
        AppendMessage(object, id, pushId, from, shownIds);
    }
}

bool CMessageLoadJob::CheckMsgIsNew(int id)
{
    // "lastOpen" changes only at the end of this parse, so one read serves every check.
    if (!m_lastOpenIds) {
        const QList<int> ids = ReadStoredIds(StateFile::kGroupLastOpen);
        m_lastOpenIds = QSet<int>(ids.cbegin(), ids.cend());
    }
    return !m_lastOpenIds->contains(id);
}

void CMessageLoadJob::LoadReadIds()
{
    m_listReadMsgIds.clear();
    m_setReadMsgIds.clear();
    for (int id : ReadStoredIds(StateFile::kGroupMsg)) {
        if (!m_setReadMsgIds.contains(id)) {
            m_setReadMsgIds.insert(id);
            m_listReadMsgIds.append(id);
        }
    }
}

// The guest's ids, then those under the readers' member key ("id_" when no member).
QList<int> CMessageLoadJob::ReadStoredIds(const QString &group) const
{
    QList<int> ids;
    const QString memberKey = QStringLiteral("id_%1").arg(m_snapshot.memberKey);
    m_snapshot.stateStore->call(m_snapshot.stateFilePath, [&](StateFileAccess &file) {
        QSettings *settings = file.settings();
        if (!settings)
            return;
        settings->beginGroup(group);
        ids = StateFile::ReadIntList(*settings, StateFile::kKeyId);
        ids += StateFile::ReadIntList(*settings, memberKey);
        settings->endGroup();
    });
    return ids;
}

// One write of the file per parse: the received list whole, as a write per fresh message
// would leave it, and the list's ids for the next newness check. Waited for, so that the
// file holds the load once its result is handed over.
void CMessageLoadJob::WriteState(const ReceivedIndex &index, const QList<int> &shownIds) const
{
    const QStringList received = index.changed ? StateFile::FormatReceivedList(index.list) : QStringList();
    m_snapshot.stateStore->call(m_snapshot.stateFilePath, [&](StateFileAccess &file) {
        QSettings *settings = file.settings();
        if (!settings)
            return;
        if (index.changed) {
            settings->beginGroup(m_snapshot.memberKey.isEmpty() ? StateFile::kGroupGuestReceived
                                                                : StateFile::MemberReceivedGroup(m_snapshot.memberKey));
            settings->setValue(m_snapshot.language, received);
            settings->endGroup();
        }
        settings->beginGroup(StateFile::kGroupLastOpen);
        const QString key = StateFile::MemberIdKey(m_snapshot.memberKey);
        // A partial list must not move the newness baseline: what it left out stays seen.
        const QList<int> seen = m_bListComplete ? shownIds : UnionOf(StateFile::ReadIntList(*settings, key), shownIds);
        settings->setValue(key, StateFile::IntListValue(seen));
        settings->endGroup();
    });
}

// Messages first seen in one load share their second, and so their date text.
QString CMessageLoadJob::DateText(uint seconds)
{
    auto found = m_mapDateTexts.constFind(seconds);
    if (found == m_mapDateTexts.cend())
        found = m_mapDateTexts.insert(seconds, QDateTime::fromSecsSinceEpoch(seconds).toString(m_strDateFormat));
    return found.value();
}

LoadResult CMessageLoadJob::TakeResult()
{
    LoadResult result;
    result.loadState = LoadState::Loaded;
    result.messages = std::move(m_vecMessages);
    result.readIds = std::move(m_listReadMsgIds);
    result.memberKey = m_snapshot.memberKey;
    result.readIdSet = std::move(m_setReadMsgIds);
    result.guestReceived = std::move(m_listGuestReceived);
    result.memberReceived = std::move(m_listMemberReceived);
    result.receivedLoaded = true;
    result.hasNewMessage = m_bHasNewMessage;
    result.listComplete = m_bListComplete;
    return result;
}

bool CMessageLoadJob::MessageOrder(const STMessageInfo &a, const STMessageInfo &b)
{
    const int aFrom = int(a.from_date);
    const int bFrom = int(b.from_date);
    const int aPush = int(a.push_date);
    const int bPush = int(b.push_date);
    logComparison("a.from_date:", aFrom, "b.from_date:", bFrom);
    logComparison("a.push_date:", aPush, "b.push_date:", bPush);
    // Ascending, so the oldest comes first: (100,50), (100,70), (200,10). Two equal messages give
    // false both ways, as std::sort requires, and their relative order is not fixed.
    if (aFrom != bFrom)
        return aFrom < bFrom;
    return aPush < bPush;
}

STMessageInfo CMessageLoadJob::BuildMessageInfo(const QJsonObject &object, int id, int pushId, uint fromDate,
                                                const QString &dateText, bool isRead)
{
    STMessageInfo message;
    message.id = id;
    message.push_message_id = pushId;
    message.coupon_id = textToInt(object, "coupon_id");
    message.title = text(object, "title");
    message.content = text(object, "content");
    message.date_text = dateText;
    message.from_date = fromDate;
    // Missing, negative or non-numeric text gives 0, which sorts before later dates of the same
    // receive time.
    message.push_date = text(object, "effective_time").toUInt(nullptr, 10);
    message.thumbnail_url = text(object, "thumbnail_url");
    message.open_url = text(object, "open_url");
    message.image_url = text(object, "image_url");
    message.is_read = isRead;
    message.is_pop = textToInt(object, "is_pop") != 0;
    // Without the member, is_top keeps the default of STMessageInfo. When present, only 1 sets it,
    // whereas any number but 0 sets is_pop.
    if (object.contains(QLatin1String(kKeyIsTop)))
        message.is_top = textToInt(object, kKeyIsTop) == 1;
    return message;
}
