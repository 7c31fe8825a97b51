#pragma once

#include <optional>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace mctest {

/**
 * The message server's list reply, {"code":200,"message":"ok","data":[...]}, built from
 * message records; the fetch by id answers in the same form.
 *
 *     server.setReply(FakeHost::kMsgPath, ScriptedReply{200, {}, ListReply().add(message).bytes()});
 */
class ListReply
{
public:
    /// One message as the server sends it: numbers as decimal text, flags as "1" or "0".
    struct Message
    {
        int id = 0;
        int push = 0;
        int coupon = 0;
        QString title;
        QString content;
        uint effective = 0;
        QString thumbnail;
        QString openUrl;
        QString image;
        bool pop = false;
        /// "is_top" is one the server may leave out; it is sent only when set.
        std::optional<bool> top;
    };

    /// A reply whose data are these elements, as they stand.
    explicit ListReply(const QJsonArray &data = {});

    ListReply &add(const Message &message);
    /// An element as it stands, for members no record carries: numbers, odd texts, members left out.
    ListReply &add(const QJsonObject &element);

    /// The element that carries the message.
    static QJsonObject element(const Message &message);
    QJsonObject object() const;
    /// The reply as compact JSON.
    QByteArray bytes() const;

private:
    QJsonArray m_data;
};

} // namespace mctest
