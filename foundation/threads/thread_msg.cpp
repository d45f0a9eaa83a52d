#include "foundation/threads/thread_msg.h"

#include <mutex>
#include <string_view>

#include "foundation/containers/dict.h"
#include "platform/system/thread.h"

namespace {

// Message number -> receiving object. The table exists while at least one
// object is registered. The mutex only guards the table itself; handlers run
// without it, so they may create and destroy other objects.
struct Table {
    std::mutex lock;
    CDict<std::uint32_t, CThreadMsg*>* map = nullptr;
    int registrations = 0;
};

Table& TheTable() {
    static auto* table = new Table;
    return *table;
}

}  // namespace

CThreadMsg::CThreadMsg(const WCHAR* name) {
    if (name != nullptr)
        Register(name);
}

CThreadMsg::~CThreadMsg() {
    if (!registered_)
        return;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // Only this object's own entry goes: a second object registered under
    // the same name must not take the first one's messages away.
    CThreadMsg* holder = nullptr;
    if (t.map != nullptr && t.map->Lookup(messageId_, &holder) && holder == this)
        t.map->RemoveKey(messageId_);
    if (--t.registrations == 0) {
        delete t.map;
        t.map = nullptr;
    }
}

bool CThreadMsg::Register(const WCHAR* name) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    if (registered_) {
        // Registering again moves the object to the new name.
        CThreadMsg* holder = nullptr;
        if (t.map != nullptr && t.map->Lookup(messageId_, &holder) && holder == this)
            t.map->RemoveKey(messageId_);
        --t.registrations;
    }
    ownerThreadId_ = GetCurrentThreadId();
    messageId_ = name != nullptr ? RegisterWindowMessageW(std::u16string_view(name)) : 0;
    if (t.map == nullptr)
        t.map = new CDict<std::uint32_t, CThreadMsg*>(16, 0, true);
    ++t.registrations;
    registered_ = true;
    return messageId_ != 0 && t.map->Add(messageId_, this);
}

bool CThreadMsg::Post(WPARAM wParam, LPARAM lParam) const {
    if (!registered_ || messageId_ == 0)
        return false;
    return PostThreadMessageW(ownerThreadId_, messageId_, wParam, lParam);
}

bool CThreadMsg::DispatchThreadMessage(const platform::ThreadMessage& msg, const void* window) {
    if (window != nullptr)
        return false;
    CThreadMsg* target = nullptr;
    {
        Table& t = TheTable();
        std::lock_guard<std::mutex> guard(t.lock);
        if (t.map == nullptr || !t.map->Lookup(msg.message, &target))
            return false;
    }
    target->OnThreadMessage(msg.wParam, msg.lParam);
    return true;
}
