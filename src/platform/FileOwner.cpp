#include "platform/MacHelper.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <QFile>

namespace {
constexpr size_t kPasswdBufferSize = 16384;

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

// The owner is changed on the opened file, without following a symbolic link, so that a
// planted link can never hand another file to the console user.
bool MacHelper::changeFileOwner(const QString &user, const QString &path)
{
    uid_t uid = 0;
    if (user.isEmpty() || !uidOf(user, &uid))
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info{};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchown(fd, uid, gid_t(-1)) == 0;
    ::close(fd);
    return ok;
}
