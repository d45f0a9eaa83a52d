// The library's lock count: live component objects, class objects held by
// callers and LockServer locks. The library may be unloaded only while it is
// zero. Any thread (interlocked).
#pragma once

namespace automation_module {

void Lock();
void Unlock();
long LockCount();

// Held by every plain or aggregated component object for its lifetime.
class ObjectLock {
public:
    ObjectLock() { Lock(); }
    ~ObjectLock() { Unlock(); }
    ObjectLock(const ObjectLock&) = delete;
    ObjectLock& operator=(const ObjectLock&) = delete;
};

}  // namespace automation_module
