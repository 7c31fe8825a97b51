// A message server reply as the plug-in's own HTTP client reads it: the input is the raw
// bytes from the socket, handed to HttpReplyParser in pieces whose sizes the first byte
// picks, and the body goes through HttpBodyInflater under a small cap, as
// SocketHttpRequest does. Whatever the bytes, the parser holds no more than its head
// bound, the body no more than the cap and one inflated piece.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <QByteArray>

#include "server/HttpBodyInflater.h"
#include "server/HttpReplyParser.h"

namespace {
constexpr qint64 kCap = 64 * 1024;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // 1 to 256 bytes a piece: heads, chunk lines and codings straddle the pieces.
    const size_t piece = size_t(data[0]) + 1;
    const char *bytes = reinterpret_cast<const char *>(data + 1);
    const qint64 length = qint64(size - 1);

    qint64 kept = 0;
    std::unique_ptr<HttpBodyInflater> inflater;
    std::unique_ptr<HttpReplyParser> parser;
    parser = std::make_unique<HttpReplyParser>([&](const char *body, qint64 bodySize) {
        if (!inflater) {
            inflater = std::make_unique<HttpBodyInflater>(parser->contentEncoding(), true,
                [&kept](const char *, qint64 made) {
                    if (made > HttpBodyInflater::kPieceBytes)
                        std::abort();
                    kept += made;
                    return kept <= kCap;
                });
        }
        return inflater->write(body, bodySize);
    });
    for (qint64 at = 0; at < length && parser->state() <= HttpReplyParser::State::Body;) {
        const qint64 step = qMin<qint64>(qint64(piece), length - at);
        const qint64 taken = parser->feed(bytes + at, step);
        if (taken < 0 || taken > step)
            std::abort();
        at += step;
    }
    parser->endOfInput();
    if (kept > kCap + HttpBodyInflater::kPieceBytes)
        std::abort();
    volatile bool complete = parser->state() == HttpReplyParser::State::Done && (!inflater || inflater->isComplete());
    Q_UNUSED(complete);
    return 0;
}
