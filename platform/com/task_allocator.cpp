/*
 * Wraps the CoTaskMem functions in one static IMalloc object that callers share. CoGetMalloc hands
 * out its address, and allocation requests pass straight on to those functions, so the object
 * keeps no state and its lifetime does not depend on references.
 */
#include "platform/com/task_allocator.h"

#include <malloc.h>

#include "platform/com/task_mem.h"

namespace {

class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == platform::com::uuidof<IUnknown>() || riid == platform::com::uuidof<IMalloc>()) {
            *ppv = static_cast<IMalloc*>(this);
            // No AddRef is needed before returning, because the count is a constant and Release
            // destroys nothing.
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // A process-wide object: counting references would only pretend.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    void* Alloc(std::size_t cb) override { return CoTaskMemAlloc(cb); }
    void* Realloc(void* pv, std::size_t cb) override { return CoTaskMemRealloc(pv, cb); }
    void Free(void* pv) override { CoTaskMemFree(pv); }
    std::size_t GetSize(void* pv) override {
        return pv ? ::malloc_usable_size(pv) : static_cast<std::size_t>(-1);
    }
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override { ::malloc_trim(0); }
};

}  // namespace

HRESULT CoGetMalloc(DWORD memContext, IMalloc** ppMalloc) {
    if (!ppMalloc)
        return E_INVALIDARG;
    *ppMalloc = nullptr;
    if (memContext != MEMCTX_TASK)
        return E_INVALIDARG;
    // Built on the first valid request; the language runs this initialization once even when
    // threads compete.
    static TaskAllocator allocator;
    *ppMalloc = &allocator;
    return S_OK;
}
