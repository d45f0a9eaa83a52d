// The task allocator as an interface (IMalloc), for code that asks the
// runtime for it instead of calling CoTaskMemAlloc directly. It is the same
// allocator; blocks may be freed either way. Any thread.
#pragma once

#include <cstddef>

#include "platform/com/unknown.h"

struct IMalloc : IUnknown {
    VEXIL_INTERFACE_ID(IMalloc, "00000002-0000-0000-C000-000000000046");
    virtual void* Alloc(std::size_t cb) = 0;
    virtual void* Realloc(void* pv, std::size_t cb) = 0;
    virtual void Free(void* pv) = 0;
    // The usable size of the block, which may exceed the size asked for;
    // (size_t)-1 for a null pointer.
    virtual std::size_t GetSize(void* pv) = 0;
    // -1: the allocator cannot tell whether it made a block.
    virtual int DidAlloc(void* pv) = 0;
    virtual void HeapMinimize() = 0;

protected:
    ~IMalloc() = default;
};
inline constexpr IID IID_IMalloc = IMalloc::iid;

constexpr DWORD MEMCTX_TASK = 1;

// The process's task allocator (the same object every time; its reference
// count never destroys it). E_INVALIDARG for any context but MEMCTX_TASK.
HRESULT CoGetMalloc(DWORD memContext, IMalloc** ppMalloc);
