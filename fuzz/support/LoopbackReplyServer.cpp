#include "LoopbackReplyServer.h"

#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace {
const char kHost[] = "127.0.0.1";
const char kContentType[] = "application/json";
}

struct LoopbackReplyServer::Private
{
    httplib::Server server;
    std::thread thread;
    int port = -1;
    std::mutex mutex;
    std::string body;
};

LoopbackReplyServer::LoopbackReplyServer()
    : d(std::make_unique<Private>())
{
    const auto answer = [this](const httplib::Request &, httplib::Response &response) {
        std::lock_guard<std::mutex> lock(d->mutex);
        response.set_content(d->body, kContentType);
    };
    d->server.Get(".*", answer);
    d->server.Post(".*", answer);
    d->port = d->server.bind_to_any_port(kHost);
    if (d->port > 0)
        d->thread = std::thread([this] { d->server.listen_after_bind(); });
}

LoopbackReplyServer::~LoopbackReplyServer()
{
    d->server.stop();
    if (d->thread.joinable())
        d->thread.join();
}

QString LoopbackReplyServer::BaseUrl() const
{
    return d->port > 0 ? QStringLiteral("http://%1:%2").arg(QLatin1String(kHost)).arg(d->port) : QString();
}

void LoopbackReplyServer::SetBody(const QByteArray &body)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->body.assign(body.constData(), size_t(body.size()));
}
