/*
 * Keeps one process-wide atomic counter of nesting; raising and lowering return the value after
 * their own step.
 */
#include "foundation/threads/global_edit_depth.h"

#include <atomic>

namespace {

std::atomic<std::int32_t> g_editDepth{0};

}  // namespace

std::int32_t IncrementGlobalEditDepth() {
    return g_editDepth.fetch_add(1) + 1;
}

std::int32_t DecrementGlobalEditDepth() {
    return g_editDepth.fetch_sub(1) - 1;
}

std::int32_t GetGlobalEditDepth() {
    return g_editDepth.load();
}
