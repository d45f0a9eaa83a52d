// CThreadMsg: a named, registered message bound to the thread that registers
// it, with a handler. Any thread may Post; the owning thread's message loop
// hands each posted message to DispatchThreadMessage, which calls the
// handler there. Objects are created, registered and destroyed on the thread
// that dispatches their messages.
#pragma once

#include <cstdint>

#include "platform/system/messages.h"
#include "platform/system/text.h"

class CThreadMsg {
public:
    // Registers at once when a name is given.
    explicit CThreadMsg(const WCHAR* name = nullptr);
    virtual ~CThreadMsg();
    CThreadMsg(const CThreadMsg&) = delete;
    CThreadMsg& operator=(const CThreadMsg&) = delete;

    virtual void OnThreadMessage(WPARAM wParam, LPARAM lParam) = 0;

    // Binds the object to the calling thread and the message number of name.
    // False when another live object already receives that number (it keeps
    // receiving it) or when no number can be had.
    bool Register(const WCHAR* name);
    // Posts to the owning thread's queue. False when not registered, or when
    // the owning thread has no message queue (or has ended).
    bool Post(WPARAM wParam, LPARAM lParam) const;

    std::uint32_t GetThreadId() const { return ownerThreadId_; }
    std::uint32_t GetMessageId() const { return messageId_; }
    bool IsRegistered() const { return registered_; }

    // Called by a thread's message loop for each message it takes. A message
    // addressed to a window is not handled; a thread message whose number
    // belongs to a live object is given to its handler. True when handled.
    static bool DispatchThreadMessage(const platform::ThreadMessage& msg,
                                      const void* window = nullptr);

private:
    std::uint32_t messageId_ = 0;
    bool registered_ = false;
    std::uint32_t ownerThreadId_ = 0;
};
