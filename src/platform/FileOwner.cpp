/*
 * Resolves an account name to a uid and makes that account the owner of a regular file.
 * GiveToConsoleUser() looks up the name first, then hands it on with the path; either step can be
 * replaced through an atomic pointer, where null selects MacHelper's own. Given an empty name,
 * MacHelper's change returns false and leaves the file untouched.
 */
#include "platform/MacHelper.h"

#include <atomic>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <QFile>

#include "platform/FileOwnerSeam_p.h"

namespace {
constexpr size_t kPasswdBufferSize = 16384;

std::atomic<FileOwnerSeam::ConsoleUserLookup> s_consoleUserLookup{nullptr};
std::atomic<FileOwnerSeam::OwnerChange> s_ownerChange{nullptr};

bool uidOf(const QString &user, uid_t *uid)
{
    std::vector<char> buffer(kPasswdBufferSize);
    passwd entry{};
    passwd *found = nullptr;
    const QByteArray name = user.toLocal8Bit();
    // An unknown name also returns 0 but leaves found null, so both are tested.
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
    // The type check and the change act on the same open descriptor, so a file renamed onto the
    // path in between is not affected. Group -1 keeps the group as it is.
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchown(fd, uid, gid_t(-1)) == 0;
    ::close(fd);
    return ok;
}

bool FileOwnerSeam::GiveToConsoleUser(const QString &path)
{
    const ConsoleUserLookup lookup = s_consoleUserLookup.load();
    const OwnerChange change = s_ownerChange.load();
    const QString user = lookup ? lookup() : MacHelper::getCurrentLoginUser();
    return change ? change(user, path) : MacHelper::changeFileOwner(user, path);
}

void FileOwnerSeam::SetConsoleUserLookup(ConsoleUserLookup lookup)
{
    s_consoleUserLookup.store(lookup);
}

void FileOwnerSeam::SetOwnerChange(OwnerChange change)
{
    s_ownerChange.store(change);
}
