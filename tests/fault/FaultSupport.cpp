/*
 * Helpers for the fault tests: one writes a URL configuration with a single diverted endpoint, the
 * others measure and steer this process's memory. The memory functions are meant to be combined:
 * releaseFreedMemory() before a resident reading, resetPeakResident() before the phase whose peak
 * is wanted, then residentBytes() or peakResidentBytes(). They read Linux's /proc and keep no
 * state here, so a reading covers the whole process, other threads included.
 */
#include "FaultSupport.h"

#include <malloc.h>
#include <unistd.h>

#include <QFile>

#include "FakeHost.h"

namespace mctest {

namespace {
const char kStatm[] = "/proc/self/statm";
const char kStatus[] = "/proc/self/status";
const char kClearRefs[] = "/proc/self/clear_refs";
// Written to clear_refs, resets the peak resident size to the current one.
const char kResetPeak[] = "5";
const QByteArray kPeakField = "VmHWM:";
constexpr qint64 kKiB = 1024;

// Builds one ini line, key=base+target, with its newline, so the calls can be joined directly
// under the section heading.
QString lineOf(const QString &key, const QString &base, const char *target)
{
    return key + QLatin1Char('=') + base + QLatin1String(target) + QLatin1Char('\n');
}
} // namespace

bool writeUrlConfigWith(FakeHost &host, const QString &base, Endpoint endpoint, const QString &other)
{
    // Picks the base for one endpoint: with endpoint List, only the msg line gets other and the
    // remaining three keep base. The targets stay the same either way.
    const auto baseOf = [&](Endpoint which) { return which == endpoint ? other : base; };
    const QString text = QStringLiteral("[url]\n")
        + lineOf(QStringLiteral("msg"), baseOf(Endpoint::List), FakeHost::kMsgTarget)
        + lineOf(QStringLiteral("msg_by_id"), baseOf(Endpoint::ById), FakeHost::kMsgByIdTarget)
        + lineOf(QStringLiteral("check_bind_member"), baseOf(Endpoint::CheckBind), FakeHost::kCheckBindTarget)
        + lineOf(QStringLiteral("update"), baseOf(Endpoint::Update), FakeHost::kUpdateTarget);
    return host.writeFile(QStringLiteral("MessageCenter/conf/url_config.ini"), text.toUtf8());
}

qint64 residentBytes()
{
    QFile file{QLatin1String(kStatm)};
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = file.readAll().split(' ');
    // The second field of statm counts resident pages, not bytes. A line starting "2000 500" with
    // 4096-byte pages gives 500 * 4096 = 2048000.
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

qint64 peakResidentBytes()
{
    QFile file{QLatin1String(kStatus)};
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The value is in kB and padded with blanks: "VmHWM:   5120 kB" becomes "5120 kB" after
        // trimming, then "5120", and the result is 5120 * 1024 = 5242880 bytes.
        if (line.startsWith(kPeakField))
            return line.mid(kPeakField.size()).trimmed().split(' ').value(0).toLongLong() * kKiB;
    }
    return 0;
}

// The kernel's peak only grows until it is reset, so a caller measuring one phase has to call this
// first, or an earlier, higher peak hides the phase.
bool resetPeakResident()
{
    QFile file{QLatin1String(kClearRefs)};
    return file.open(QIODevice::WriteOnly) && file.write(kResetPeak) == qint64(qstrlen(kResetPeak));
}

void releaseFreedMemory()
{
    malloc_trim(0);
}

// GCC announces a sanitizer through macros, Clang through __has_feature. The __has_feature test is
// nested because a preprocessor without that operator could not parse it in the same condition.
bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace mctest
