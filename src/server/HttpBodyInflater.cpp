/*
 * Inflates a coded body piece by piece, or passes it to the sink untouched when its coding is
 * another one or was not offered. The constructor makes that choice once, by creating m_pStream or
 * leaving it null, and write() and isComplete() go by that pointer. zlib's state lives on between
 * writes, so the pieces must come in order but may be cut anywhere.
 */
#include "server/HttpBodyInflater.h"

#include <utility>
#include <vector>

#include <zlib.h>

namespace {
// zlib's window bits with 32 added: a gzip or a zlib header, told apart by the stream.
constexpr int kAnyHeaderWindowBits = MAX_WBITS + 32;
}

// Owns zlib's state, which the destructor frees; a copy would free it twice.
struct HttpBodyInflater::Stream
{
    z_stream zlib{};
    std::vector<Bytef> out = std::vector<Bytef>(size_t(kPieceBytes));
    bool ended = false;

    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream() { inflateEnd(&zlib); }
};

HttpBodyInflater::HttpBodyInflater(const QByteArray &contentEncoding, bool inflate, Sink sink)
    : m_sink(std::move(sink))
{
    const bool coded = contentEncoding == "gzip" || contentEncoding == "x-gzip" || contentEncoding == "deflate";
    if (!inflate || !coded)
        return;
    m_pStream = std::make_unique<Stream>();
    if (inflateInit2(&m_pStream->zlib, kAnyHeaderWindowBits) != Z_OK)
        m_pStream.reset();
}

HttpBodyInflater::~HttpBodyInflater() = default;

bool HttpBodyInflater::write(const char *data, qint64 size)
{
    if (!m_pStream)
        return m_sink(data, size);
    Stream &stream = *m_pStream;
    if (stream.ended)
        return true;
    // zlib takes at most 4 GiB per call; a reader's pieces are far smaller.
    stream.zlib.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    stream.zlib.avail_in = uInt(size);
    // A full output buffer can mean that zlib holds more output, so the loop goes on even with no
    // input left.
    while (stream.zlib.avail_in > 0 || stream.zlib.avail_out == 0) {
        stream.zlib.next_out = stream.out.data();
        stream.zlib.avail_out = uInt(stream.out.size());
        const int result = inflate(&stream.zlib, Z_NO_FLUSH);
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return false;
        const qint64 made = qint64(stream.out.size()) - stream.zlib.avail_out;
        if (made > 0 && !m_sink(reinterpret_cast<const char *>(stream.out.data()), made))
            return false;
        if (result == Z_STREAM_END) {
            // Whatever follows the coded body is not part of it.
            stream.ended = true;
            return true;
        }
        // No progress was possible: with the input used up, zlib is just waiting for the next
        // write.
        if (result == Z_BUF_ERROR && made == 0)
            return stream.zlib.avail_in == 0;
    }
    return true;
}

bool HttpBodyInflater::isComplete() const
{
    return !m_pStream || m_pStream->ended;
}
