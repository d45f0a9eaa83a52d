// Events and semaphores named by handle: the pointer-sized tokens that media-kit interfaces (the
// reference clock's advises) take instead of objects. A token stays valid until CloseHandle;
// tokens are never reused, so a closed or made-up handle is refused rather than reaching another
// object. Waits follow the installed clock. Every function may be called from any thread, and an
// object outlives a CloseHandle that races a Set, Release or Wait on it.
#pragma once

#include <cstdint>

#include "platform/system/clock.h"
#include "platform/system/sync.h"

namespace platform {

using HANDLE = std::uintptr_t;
inline constexpr HANDLE kNullHandle = 0;

// A new event (see platform::Event for the reset rules); never fails with kNullHandle short of
// running out of memory.
HANDLE CreateEventHandle(bool manualReset, bool initiallySet);
// A counting semaphore holding `initialCount` (0 ≤ initial ≤ maximum, maximum ≥ 1), else
// kNullHandle.
HANDLE CreateSemaphoreHandle(std::int32_t initialCount, std::int32_t maximumCount);

// False for a handle that is not an open event.
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);
// Adds `count` (≥ 1) to the semaphore. False, and the count unchanged, for a handle that is not
// an open semaphore or when the count would pass the maximum; `previous` (may be null) receives
// the count before the call when it succeeds.
bool ReleaseSemaphore(HANDLE semaphore, std::int32_t count, std::int32_t* previous);

// WAIT_OBJECT_0 once the object is signalled (an auto-reset event is reset, a semaphore's count
// drops by one), WAIT_TIMEOUT, or WAIT_FAILED for a handle that is not open.
std::uint32_t WaitForSingleObject(HANDLE object, std::uint32_t timeoutMs);

// False for a handle that is not open.
bool CloseHandle(HANDLE object);

enum class SyncHandleKind { None, Event, Semaphore };
// What `object` names while it is open; None for a closed or unknown handle.
SyncHandleKind KindOfSyncHandle(HANDLE object);

}  // namespace platform
