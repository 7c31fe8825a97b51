#pragma once

#include <QString>
#include <QtGlobal>

namespace mctest {

class FakeHost;

/// Which endpoint of the URL configuration points somewhere else.
enum class Endpoint { CheckBind, List, ById, Update };

/// The URL configuration with every endpoint on base, except one on other (same paths).
bool writeUrlConfigWith(FakeHost &host, const QString &base, Endpoint endpoint, const QString &other);

/// Resident set size of this process, from /proc/self/statm; 0 when unreadable.
qint64 residentBytes();
/// Peak resident size since the last resetPeakResident(), from /proc/self/status; 0 when unreadable.
qint64 peakResidentBytes();
/// False when the system does not let the peak be reset.
bool resetPeakResident();
/// Hands freed heap pages back to the system, so that the resident size shows what is live.
void releaseFreedMemory();
/// True in sanitizer builds: their allocators keep freed memory and per-thread records
/// resident by design, so the resident size says little about what is live.
bool underSanitizer();

constexpr qint64 kMiB = 1024 * 1024;

} // namespace mctest
