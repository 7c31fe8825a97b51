/*
 * Asks logind for the uid active on seat0 and turns it into a name through the password database;
 * a failed step, or a build without MC_HAVE_SD_LOGIN, gives an empty string.
 */
#include "platform/MacHelper.h"

#ifdef MC_HAVE_SD_LOGIN
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <systemd/sd-login.h>

namespace {
constexpr size_t kPasswdBufferSize = 16384;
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
}
#endif

// The console user is the user of the active session on the first seat.
QString MacHelper::getCurrentLoginUser()
{
#ifdef MC_HAVE_SD_LOGIN
    char *session = nullptr;
    uid_t uid = 0;
    if (sd_seat_get_active(kConsoleSeat, &session, &uid) < 0)
        return QString();
    // The library allocates the session id and leaves it to the caller to free.
    std::free(session);
    return userNameOf(uid);
#else
    return QString();
#endif
}
