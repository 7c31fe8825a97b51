#include "ListReply.h"

#include <QJsonDocument>

namespace mctest {

namespace {
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

ListReply::ListReply(const QJsonArray &data) : m_data(data) {}

ListReply &ListReply::add(const Message &message)
{
    m_data.append(element(message));
    return *this;
}

ListReply &ListReply::add(const QJsonObject &element)
{
    m_data.append(element);
    return *this;
}

QJsonObject ListReply::element(const Message &message)
{
    QJsonObject item{
        {QStringLiteral("id"), QString::number(message.id)},
        {QStringLiteral("push_message_id"), QString::number(message.push)},
        {QStringLiteral("coupon_id"), QString::number(message.coupon)},
        {QStringLiteral("title"), message.title},
        {QStringLiteral("content"), message.content},
        {QStringLiteral("effective_time"), QString::number(message.effective)},
        {QStringLiteral("thumbnail_url"), message.thumbnail},
        {QStringLiteral("open_url"), message.openUrl},
        {QStringLiteral("image_url"), message.image},
        {QStringLiteral("is_pop"), flag(message.pop)},
    };
    if (message.top)
        item.insert(QStringLiteral("is_top"), flag(*message.top));
    return item;
}

QJsonObject ListReply::object() const
{
    return QJsonObject{{QStringLiteral("code"), 200}, {QStringLiteral("message"), QStringLiteral("ok")},
                       {QStringLiteral("data"), m_data}};
}

QByteArray ListReply::bytes() const
{
    return QJsonDocument(object()).toJson(QJsonDocument::Compact);
}

} // namespace mctest
