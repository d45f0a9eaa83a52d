// Holds a CRecursiveLock for the length of a scope. Any thread.
#pragma once

#include "foundation/threads/recursive_lock.h"

class CRecursiveLockHold {
public:
    explicit CRecursiveLockHold(CRecursiveLock& lock) : m_lock(lock) { m_lock.Enter(); }
    ~CRecursiveLockHold() { m_lock.Leave(); }
    CRecursiveLockHold(const CRecursiveLockHold&) = delete;
    CRecursiveLockHold& operator=(const CRecursiveLockHold&) = delete;

private:
    CRecursiveLock& m_lock;
};
