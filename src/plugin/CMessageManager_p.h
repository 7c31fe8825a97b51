#pragma once

// Internals of CMessageManager that its tests reach; not part of the host's interface.

namespace LoadWait {

/// The waits of LoadMessage() for a host that is not ready yet. One count for the whole
/// process, never reset by the plug-in: the tenth wait is the last before the host is
/// taken to have no member signed in.
int &RetryCount();

}
