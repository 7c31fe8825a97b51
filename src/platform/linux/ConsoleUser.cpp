#include "platform/MacHelper.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <QFile>

#ifdef MC_HAVE_SD_LOGIN
#include <cstdlib>
#include <systemd/sd-login.h>
#endif

namespace {
constexpr size_t kPasswdBufferSize = 16384;

#ifdef MC_HAVE_SD_LOGIN
const char kConsoleSeat[] = "seat0";

QString userNameOf(uid_t uid)
{
    std::vector<char> buffer(kPasswdBufferSize);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}
#endif

bool uidOf(const QString &user, uid_t *uid)
{
    std::vector<char> buffer(kPasswdBufferSize);
    passwd entry{};
    passwd *found = nullptr;
    const QByteArray name = user.toLocal8Bit();
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    *uid = found->pw_uid;
    return true;
}
}

// The console user is the user of the active session on the first seat.
QString MacHelper::getCurrentLoginUser()
{
#ifdef MC_HAVE_SD_LOGIN
    char *session = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active(kConsoleSeat, &session, &uid) < 0)
        return QString();
    std::free(session);
    return userNameOf(uid);
#else
    return QString();
#endif
}

bool MacHelper::changeFileOwner(const QString &user, const QString &path)
{
    uid_t uid = 0;
    if (user.isEmpty() || !uidOf(user, &uid))
        return false;
    // Open without following a link, so a planted symlink never hands over another file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info{};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchown(fd, uid, gid_t(-1)) == 0;
    ::close(fd);
    return ok;
}
