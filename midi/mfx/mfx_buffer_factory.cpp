#include "midi/mfx/mfx_buffer_factory.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "midi/mfx/buffer_tokens.h"
#include "platform/com/task_mem.h"

using platform::com::uuidof;

namespace {

// "MfxB" in UTF-16LE.
constexpr std::uint8_t kSignature[8] = {'M', 0, 'f', 0, 'x', 0, 'B', 0};

std::uint32_t BlockSize(const std::uint8_t* block) {
    std::uint32_t size;
    std::memcpy(&size, block + CMfxBufferFactory::kSizeOffset, sizeof size);
    return size;
}

}  // namespace

CMfxBufferFactory& CMfxBufferFactory::Get() {
    // Saved events may be destroyed during exit, after function statics:
    // the instance stays for the whole run.
    static CMfxBufferFactory* const s_instance = new CMfxBufferFactory;
    return *s_instance;
}

HRESULT CMfxBufferFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == uuidof<IUnknown>() || riid == uuidof<IMfxBufferFactory>()) {
        *ppv = static_cast<IMfxBufferFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMfxBufferFactory::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CMfxBufferFactory::Release() {
    return m_refs.fetch_sub(1, std::memory_order_relaxed) - 1;
}

HRESULT CMfxBufferFactory::Alloc(std::uint32_t size, MfxBuffer* buffer) {
    if (!buffer)
        return E_POINTER;
    if (size > std::numeric_limits<std::uint32_t>::max() - kHeaderBytes)
        return E_OUTOFMEMORY;
    auto* block = static_cast<std::uint8_t*>(CoTaskMemAlloc(std::size_t{size} + kHeaderBytes));
    if (!block)
        return E_OUTOFMEMORY;
    std::memset(block, 0, std::size_t{size} + kHeaderBytes);
    std::memcpy(block, kSignature, sizeof kSignature);
    std::memcpy(block + kSizeOffset, &size, sizeof size);
    const MfxBuffer token = NextMfxBufferToken();
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        m_blocks.emplace(token, block);
    } catch (const std::bad_alloc&) {
        CoTaskMemFree(block);
        return E_OUTOFMEMORY;
    }
    *buffer = token;
    return S_OK;
}

HRESULT CMfxBufferFactory::CreateCopy(MfxBuffer source, std::uint32_t size, MfxBuffer* buffer) {
    void* from = nullptr;
    std::uint32_t fromSize = 0;
    HRESULT hr = GetPointer(source, &from, &fromSize);
    if (FAILED(hr))
        return hr;
    MfxBuffer copy = 0;
    hr = Alloc(size, &copy);
    if (FAILED(hr))
        return hr;
    void* to = nullptr;
    hr = GetPointer(copy, &to, &size);
    if (FAILED(hr))
        return hr;
    // The source stays while its owner lives; owners copy on their own thread.
    std::memcpy(to, from, std::min(size, fromSize));
    *buffer = copy;
    return S_OK;
}

HRESULT CMfxBufferFactory::GetPointer(MfxBuffer buffer, void** data, std::uint32_t* size) {
    if (!data || !size)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    std::uint8_t* block = Resolve(buffer);
    if (!block)
        return E_INVALIDARG;
    *data = block + kDataOffset;
    *size = BlockSize(block);
    return S_OK;
}

HRESULT CMfxBufferFactory::Free(MfxBuffer buffer) {
    std::uint8_t* block;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        block = Resolve(buffer);
        if (!block)
            return E_INVALIDARG;
        m_blocks.erase(buffer);
    }
    std::memset(block, 0xDD, sizeof kSignature);
    CoTaskMemFree(block);
    return S_OK;
}

std::uint8_t* CMfxBufferFactory::Resolve(MfxBuffer buffer) const {
    const auto it = m_blocks.find(buffer);
    if (it == m_blocks.end() || std::memcmp(it->second, kSignature, sizeof kSignature) != 0)
        return nullptr;
    return it->second;
}
