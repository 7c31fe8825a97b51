#include "platform/MacHelper.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#import <Foundation/Foundation.h>
#import <SystemConfiguration/SystemConfiguration.h>

QString MacHelper::getCurrentLoginUser()
{
    CFStringRef name = SCDynamicStoreCopyConsoleUser(nullptr, nullptr, nullptr);
    if (!name)
        return QString();
    const QString user = QString::fromCFString(name);
    CFRelease(name);
    return user;
}

// The owner is changed on the opened file, without following a symbolic link, so that a
// planted link can never hand another file to the console user.
bool MacHelper::changeFileOwner(const QString &user, const QString &path)
{
    if (user.isEmpty())
        return false;
    const QByteArray name = user.toUtf8();
    const passwd *entry = getpwnam(name.constData());
    if (!entry)
        return false;
    const uid_t uid = entry->pw_uid;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::fchown(fd, uid, gid_t(-1)) == 0;
    ::close(fd);
    return ok;
}
