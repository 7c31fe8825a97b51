/*
 * Splits a display name into host and number, then tries to connect to the socket that number maps
 * to. No X protocol is spoken: a completed connect alone counts as an answer. A host that is
 * neither empty, "unix" nor one of the two loopback spellings passes without a probe. The reason
 * is written only when the result is false.
 */
#include "DisplayProbe.h"

#include <QRegularExpression>

#include <cstddef>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
const char kSocketDir[] = "/tmp/.X11-unix/X";
constexpr int kFirstTcpPort = 6000;
// Keeps the TCP port in range: 6000 + 59535 = 65535, the highest port there is.
constexpr int kMaxDisplayNumber = 59535;

// Connects a new socket to the address; the socket is closed again at once.
bool connects(int family, const sockaddr *address, socklen_t length)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, address, length) == 0;
    ::close(fd);
    return ok;
}

// An X server listens on the abstract socket "@/tmp/.X11-unix/X<n>", the file of that name, or both.
bool localSocketAnswers(int number)
{
    const QByteArray path = QByteArray(kSocketDir) + QByteArray::number(number);
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const int offset = abstract ? 1 : 0;
        std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
        // An abstract name starts with a zero byte and its length alone ends it, so no terminator
        // is counted; a file path counts its terminator instead. For display 0 the path has 17
        // bytes, so past the offset of sun_path both forms come to 18: 1 + 17 and 17 + 1.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset + path.size()) + (abstract ? 0 : 1));
        if (connects(AF_UNIX, reinterpret_cast<const sockaddr *>(&address), length))
            return true;
    }
    return false;
}

bool loopbackPortAnswers(int number)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(kFirstTcpPort + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connects(AF_INET, reinterpret_cast<const sockaddr *>(&address), sizeof address);
}
} // namespace

bool DisplayProbe::reachable(const QString &display, QString *reason)
{
    // "localhost:10.0" gives the host "localhost" and the number 10; the screen suffix is accepted
    // but not used.
    static const QRegularExpression form(QStringLiteral("^([^:]*):(\\d+)(\\.\\d+)?$"));
    const QRegularExpressionMatch match = form.match(display);
    if (!match.hasMatch()) {
        *reason = QStringLiteral("DISPLAY=%1 is not a display name such as :0").arg(display);
        return false;
    }
    const QString host = match.captured(1);
    bool ok = false;
    const int number = match.captured(2).toInt(&ok);
    // The pattern admits digits of any length, so toInt can still fail on a number too large for
    // int.
    if (!ok || number > kMaxDisplayNumber) {
        *reason = QStringLiteral("DISPLAY=%1 is not a display name such as :0").arg(display);
        return false;
    }
    bool answered = true;
    if (host.isEmpty() || host == QLatin1String("unix"))
        answered = localSocketAnswers(number);
    else if (host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1"))
        answered = loopbackPortAnswers(number) || localSocketAnswers(number);
    if (!answered)
        *reason = QStringLiteral("no X server answers on the display %1 that DISPLAY names").arg(display);
    return answered;
}
