/*
 * Keeps one process-wide atomic counter; Lock and Unlock only move it, so every Lock needs exactly
 * one Unlock.
 */
#include "Automation/module_lock.h"

#include <atomic>

namespace automation_module {
namespace {
std::atomic<long> g_lockCount{0};
}

void Lock() {
    g_lockCount.fetch_add(1, std::memory_order_acq_rel);
}

void Unlock() {
    g_lockCount.fetch_sub(1, std::memory_order_acq_rel);
}

long LockCount() {
    return g_lockCount.load(std::memory_order_acquire);
}

}  // namespace automation_module
