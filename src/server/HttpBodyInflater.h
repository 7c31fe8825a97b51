#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QtGlobal>

/**
 * Undoes the content coding of a reply body as it arrives: gzip and deflate are inflated
 * into pieces of at most kPieceBytes, each handed on before the next is made, so that a
 * small body that inflates to gigabytes never costs more than the reader lets it keep.
 * Any other coding is handed on as it came.
 */
class HttpBodyInflater
{
public:
    using Sink = std::function<bool(const char *data, qint64 size)>;

    static constexpr qint64 kPieceBytes = 64 * 1024;

    /// contentEncoding: the reply's Content-Encoding, lower case; inflate: whether the
    /// request offered the codings this class undoes.
    HttpBodyInflater(const QByteArray &contentEncoding, bool inflate, Sink sink);
    ~HttpBodyInflater();

    HttpBodyInflater(const HttpBodyInflater &) = delete;
    HttpBodyInflater &operator=(const HttpBodyInflater &) = delete;

    /// False when the bytes are not of their coding or the sink refused a piece.
    bool write(const char *data, qint64 size);
    /// True when the body ended where its coding ends.
    bool isComplete() const;

private:
    struct Stream;

    Sink m_sink;
    std::unique_ptr<Stream> m_pStream;
};
