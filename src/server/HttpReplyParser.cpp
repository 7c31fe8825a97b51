/*
 * Turns the bytes of a reply, cut into pieces at any point, into a status, a few header values and
 * body pieces for the consumer. feed() hands the bytes to FeedHead() or FeedBody() by m_state, and
 * one call may pass from head to body. TakeHead() reads the finished head, then BeginBody() picks
 * the framing that FeedBody() follows. m_baLine carries unfinished text from call to call, first
 * for the head, then for chunk lines. Once the state is Done or Failed, feed() takes nothing more;
 * the owner calls endOfInput() when the connection closes.
 */
#include "server/HttpReplyParser.h"

#include <cstring>
#include <utility>

#include <QList>

#include "config/HexDigit.h"

namespace {
// A chunk-size line is a few hex digits, perhaps with an extension; far more is hostile.
constexpr int kMaxChunkLineBytes = 4096;
// Fifteen hex digits stay below 2^60: no overflow while reading them.
constexpr int kMaxChunkSizeDigits = 15;
// Eighteen digits stay below 10^18, which a qint64 holds, so decimalOf() cannot overflow.
constexpr int kMaxLengthDigits = 18;
constexpr int kNoContent = 204;
constexpr int kNotModified = 304;
constexpr int kSwitchingProtocols = 101;

// Digits only; -1 otherwise.
qint64 decimalOf(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > kMaxLengthDigits)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

qint64 hexOf(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > kMaxChunkSizeDigits)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

// "HTTP/1.x NNN reason": the code, or 0 when the line is not a status line.
int statusOf(const QByteArray &line)
{
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line.at(8) != ' ')
        return 0;
    const QByteArray digits = line.mid(9, 3);
    if (line.size() > 12 && line.at(12) != ' ')
        return 0;
    const qint64 code = decimalOf(digits);
    return code >= 100 && code <= 999 ? int(code) : 0;
}

QByteArray withoutCarriageReturn(QByteArray line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// The end of the head: the offset of its blank line and the length of the terminator.
std::pair<int, int> headEnd(const QByteArray &head, int from)
{
    const int crlf = head.indexOf("\r\n\r\n", from);
    const int lf = head.indexOf("\n\n", from);
    // The earlier terminator wins, so that a blank line inside the body is not taken for the
    // head's end.
    if (lf >= 0 && (crlf < 0 || lf < crlf))
        return {lf, 2};
    return {crlf, 4};
}
} // namespace

HttpReplyParser::HttpReplyParser(BodyConsumer consumer)
    : m_consumer(std::move(consumer))
{
}

qint64 HttpReplyParser::feed(const char *data, qint64 size)
{
    qint64 taken = 0;
    while (taken < size && (m_state == State::Head || m_state == State::Body)) {
        const qint64 step = m_state == State::Head ? FeedHead(data + taken, size - taken)
                                                   : FeedBody(data + taken, size - taken);
        taken += step;
        if (step == 0)
            break;
    }
    return taken;
}

void HttpReplyParser::endOfInput()
{
    // Length and Chunked know their own end, so a close while still in Body means that a part is
    // missing.
    if (m_state == State::Body && m_framing == Framing::UntilClose)
        m_state = State::Done;
    else if (m_state == State::Head || m_state == State::Body)
        Fail("the connection ended before the reply");
}

qint64 HttpReplyParser::FeedHead(const char *data, qint64 size)
{
    const int before = m_baLine.size();
    // The terminator may straddle two pieces.
    const qint64 room = kMaxHeadBytes + 4 - before;
    const qint64 take = qMin(size, room);
    m_baLine.append(data, int(take));
    // Three bytes back finds a four-byte terminator of which only the last byte is new.
    const auto [end, terminator] = headEnd(m_baLine, qMax(0, before - 3));
    if (end < 0) {
        if (m_baLine.size() >= kMaxHeadBytes + 4)
            Fail("the reply's head is too long");
        return take;
    }
    // Only the new bytes count: with 100 held and the terminator at 98, 98 + 4 - 100 = 2 are
    // taken, and the rest of the piece is left for the body.
    const qint64 consumed = end + terminator - before;
    m_baLine.truncate(end);
    if (end > kMaxHeadBytes) {
        Fail("the reply's head is too long");
        return consumed;
    }
    if (TakeHead())
        BeginBody();
    return consumed;
}

// False while the head was an interim reply or could not be read.
bool HttpReplyParser::TakeHead()
{
    const QList<QByteArray> lines = std::exchange(m_baLine, QByteArray()).split('\n');
    m_nStatus = statusOf(withoutCarriageReturn(lines.first()));
    // Fields of an interim reply must not frame the final one, so each head starts afresh.
    m_nContentLength = -1;
    m_baTransferCoding.clear();
    m_baContentEncoding.clear();
    if (m_nStatus == 0) {
        Fail("not an HTTP/1 status line");
        return false;
    }
    for (int i = 1; i < lines.size(); ++i) {
        if (!TakeHeaderField(withoutCarriageReturn(lines.at(i))))
            return false;
    }
    if (m_nStatus == kSwitchingProtocols) {
        Fail("the server switched protocols");
        return false;
    }
    // 100 Continue and the like: the final reply follows.
    if (m_nStatus < 200) {
        // m_state stays Head, so feed() reads the next head; status() shows 0 until the final one.
        m_nStatus = 0;
        return false;
    }
    return true;
}

bool HttpReplyParser::TakeHeaderField(const QByteArray &line)
{
    if (line.isEmpty())
        return true;
    const int colon = line.indexOf(':');
    // Folded lines and names with spaces are refused: they frame bodies differently per reader.
    if (colon <= 0 || line.at(0) == ' ' || line.at(0) == '\t' || line.left(colon).contains(' ')
        || line.left(colon).contains('\t')) {
        Fail("a malformed header field");
        return false;
    }
    const QByteArray name = line.left(colon).toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
        const qint64 length = decimalOf(value);
        // A repeated field passes if it says the same: 12 and 12 do, 12 and 13 fail, as does "12,
        // 12" in one field.
        if (length < 0 || (m_nContentLength >= 0 && m_nContentLength != length)) {
            Fail("a malformed Content-Length");
            return false;
        }
        m_nContentLength = length;
    } else if (name == "transfer-encoding") {
        // Only the last coding frames the body.
        m_baTransferCoding = value.mid(value.lastIndexOf(',') + 1).trimmed().toLower();
    } else if (name == "content-encoding") {
        m_baContentEncoding = value.toLower();
    }
    return true;
}

// Picks the framing in order of precedence: a 204 or 304 has no body whatever its fields say, and
// chunked outranks Content-Length. With a length of 10 and chunked both given, the chunks decide
// and contentLength() gives -1.
void HttpReplyParser::BeginBody()
{
    m_state = State::Body;
    if (m_nStatus == kNoContent || m_nStatus == kNotModified) {
        m_state = State::Done;
    } else if (m_baTransferCoding == "chunked") {
        m_framing = Framing::Chunked;
        m_chunkStep = ChunkStep::Size;
    } else if (m_nContentLength >= 0 && (m_baTransferCoding.isEmpty() || m_baTransferCoding == "identity")) {
        m_framing = Framing::Length;
        m_nRemaining = m_nContentLength;
        // No body byte may follow to move the state on, so an empty body ends here.
        if (m_nRemaining == 0)
            m_state = State::Done;
    } else {
        // No length, or a transfer coding other than chunked: the body runs to the end of
        // the connection.
        m_framing = Framing::UntilClose;
    }
    // A length that gave way to a transfer coding announces nothing.
    if (m_framing != Framing::Length)
        m_nContentLength = -1;
}

qint64 HttpReplyParser::FeedBody(const char *data, qint64 size)
{
    switch (m_framing) {
    case Framing::Length: {
        const qint64 take = qMin(size, m_nRemaining);
        // On a refusal Deliver() has set Failed; going on could turn that into Done on the last
        // piece.
        if (!Deliver(data, take))
            return take;
        m_nRemaining -= take;
        if (m_nRemaining == 0)
            m_state = State::Done;
        return take;
    }
    case Framing::UntilClose:
        Deliver(data, size);
        return size;
    case Framing::Chunked:
        return FeedChunked(data, size);
    }
    return size;
}

// Trace for "5", "hello", "0" and an empty line: Size sets m_nRemaining to 5, Data delivers hello,
// DataEnd takes the line break after it, Size reads 0 and moves to Trailer, and the empty line
// there gives Done.
qint64 HttpReplyParser::FeedChunked(const char *data, qint64 size)
{
    if (m_chunkStep != ChunkStep::Data)
        return FeedChunkLine(data, size);
    const qint64 take = qMin(size, m_nRemaining);
    if (!Deliver(data, take))
        return take;
    m_nRemaining -= take;
    if (m_nRemaining == 0)
        m_chunkStep = ChunkStep::DataEnd;
    return take;
}

qint64 HttpReplyParser::FeedChunkLine(const char *data, qint64 size)
{
    const void *newline = std::memchr(data, '\n', size_t(size));
    const qint64 length = newline ? static_cast<const char *>(newline) - data : size;
    const int limit = m_chunkStep == ChunkStep::Trailer ? kMaxHeadBytes : kMaxChunkLineBytes;
    // Checked before appending, so a line without an end cannot grow m_baLine past the limit.
    if (m_baLine.size() + length > limit) {
        Fail("a chunk line is too long");
        return size;
    }
    m_baLine.append(data, int(length));
    if (!newline)
        return size;
    TakeChunkLine(withoutCarriageReturn(std::exchange(m_baLine, QByteArray())));
    return length + 1;
}

void HttpReplyParser::TakeChunkLine(const QByteArray &line)
{
    switch (m_chunkStep) {
    case ChunkStep::Size: {
        const int extension = line.indexOf(';');
        // An extension is cut off: "10;a=b" reads as hex 10, a chunk of 16 bytes.
        const qint64 chunk = hexOf((extension < 0 ? line : line.left(extension)).trimmed());
        if (chunk < 0) {
            Fail("a malformed chunk size");
        } else if (chunk == 0) {
            m_chunkStep = ChunkStep::Trailer;
        } else {
            m_nRemaining = chunk;
            m_chunkStep = ChunkStep::Data;
        }
        return;
    }
    case ChunkStep::DataEnd:
        if (!line.isEmpty())
            Fail("a chunk longer than its size");
        m_chunkStep = ChunkStep::Size;
        return;
    case ChunkStep::Trailer:
        // The sum runs over all trailer lines, with two bytes added for each line end, so that
        // many short lines are bounded too.
        m_nTrailerBytes += line.size() + 2;
        if (line.isEmpty())
            m_state = State::Done;
        else if (m_nTrailerBytes > kMaxHeadBytes)
            Fail("the trailer is too long");
        return;
    case ChunkStep::Data:
        return;
    }
}

bool HttpReplyParser::Deliver(const char *data, qint64 size)
{
    if (size == 0 || m_consumer(data, size))
        return true;
    m_bConsumerStopped = true;
    Fail("the reader stopped");
    return false;
}

// Keeps the pointer, not a copy: pass only text that outlives the parser, such as a literal.
void HttpReplyParser::Fail(const char *why)
{
    m_state = State::Failed;
    m_pFailure = why;
}
