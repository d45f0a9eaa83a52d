// The lock of one automation document. The document, its group collection,
// groups, gangs, connection table and renderer all take this one recursive
// lock, so that calls between them (a group into its collection, the
// collection into a group, a gang from member to member) can never wait on
// each other in opposite orders. Leaf tables with no calls out (named GUIDs,
// GUID atoms) keep locks of their own. Any thread.
#pragma once

#include <memory>
#include <mutex>

using AutomationLock = std::recursive_mutex;
using AutomationLockRef = std::shared_ptr<AutomationLock>;

inline AutomationLockRef MakeAutomationLock() {
    return std::make_shared<AutomationLock>();
}
