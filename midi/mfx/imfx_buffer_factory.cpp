#include "midi/mfx/imfx_buffer_factory.h"

#include <algorithm>
#include <cstring>

#include "midi/mfx/buffer_tokens.h"
#include "platform/com/task_mem.h"

namespace {

constexpr std::uint32_t kAlignment = 8;
constexpr std::uint32_t kChunkGranularity = 4096;
constexpr std::uint32_t kFirstTableSize = 64;

std::uint32_t RoundUp(std::uint32_t n, std::uint32_t to) {
    return (n + to - 1) / to * to;
}

}  // namespace

platform::com::ComPtr<CIMfxBufferFactory> CIMfxBufferFactory::Create() {
    return platform::com::MakeComObject<CIMfxBufferFactory>();
}

CIMfxBufferFactory::~CIMfxBufferFactory() {
    for (std::size_t i = 0; i < m_chunkCount; ++i)
        CoTaskMemFree(m_chunks[i].data);
    CoTaskMemFree(m_table);
}

HRESULT CIMfxBufferFactory::Alloc(std::uint32_t size, MfxBuffer* buffer) {
    return CreateCopy(0, size, buffer);
}

HRESULT CIMfxBufferFactory::CreateCopy(MfxBuffer source, std::uint32_t size, MfxBuffer* buffer) {
    if (!buffer)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    const std::uint8_t* from = nullptr;
    std::uint32_t fromSize = 0;
    if (const Entry* e = source ? Find(source) : nullptr) {
        from = e->data;
        fromSize = e->size;
    }
    std::uint8_t* data = nullptr;
    HRESULT hr = Carve(size, &data);
    if (FAILED(hr))
        return hr;
    const Entry entry{NextMfxBufferToken(), size, data};
    if (!Insert(entry))
        return E_OUTOFMEMORY;  // the carved bytes come back with the next Reset
    std::memset(data, 0, size);
    if (from)
        std::memcpy(data, from, std::min(size, fromSize));
    *buffer = entry.token;
    return S_OK;
}

HRESULT CIMfxBufferFactory::GetPointer(MfxBuffer buffer, void** data, std::uint32_t* size) {
    if (!data)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_lock);
    const Entry* e = Find(buffer);
    if (!e)
        return E_INVALIDARG;
    *data = e->data;
    if (size)
        *size = e->size;
    return S_OK;
}

HRESULT CIMfxBufferFactory::Reset() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (const CMfxBufferHolder* h = m_holders; h; h = h->m_nextHolder) {
        if (h->HoldsEvents())
            return S_FALSE;
    }
    if (m_table)
        std::memset(m_table, 0, sizeof(Entry) * m_tableSize);
    m_entries = 0;
    m_chunk = 0;
    m_used = 0;
    return S_OK;
}

void CIMfxBufferFactory::AttachHolder(CMfxBufferHolder* holder) {
    std::lock_guard<std::mutex> lock(m_lock);
    holder->m_nextHolder = m_holders;
    m_holders = holder;
}

void CIMfxBufferFactory::DetachHolder(CMfxBufferHolder* holder) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (CMfxBufferHolder** p = &m_holders; *p; p = &(*p)->m_nextHolder) {
        if (*p == holder) {
            *p = holder->m_nextHolder;
            holder->m_nextHolder = nullptr;
            return;
        }
    }
}

std::uint32_t CIMfxBufferFactory::GetChunkBytes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_chunkBytes;
}

HRESULT CIMfxBufferFactory::Carve(std::uint32_t size, std::uint8_t** data) {
    if (size > kMaxBytes)
        return E_OUTOFMEMORY;
    // Empty buffers take room too, which bounds the number of tokens.
    const std::uint32_t aligned = std::max(RoundUp(size, kAlignment), kAlignment);
    // A request that fits no chunk leaves the current one to the next.
    for (std::size_t i = m_chunk; i < m_chunkCount; ++i) {
        const std::uint32_t used = i == m_chunk ? m_used : 0;
        if (m_chunks[i].size - used >= aligned) {
            *data = m_chunks[i].data + used;
            m_chunk = i;
            m_used = used + aligned;
            return S_OK;
        }
    }
    const HRESULT hr = AddChunk(aligned);
    if (FAILED(hr))
        return hr;
    *data = m_chunks[m_chunk].data;
    m_used = aligned;
    return S_OK;
}

// Appends a chunk of at least `atLeast` bytes and makes it the one carved.
HRESULT CIMfxBufferFactory::AddChunk(std::uint32_t atLeast) {
    const bool first = m_chunkCount == 0;
    if (m_chunkCount == kMaxChunks)
        return E_OUTOFMEMORY;
    std::uint32_t size = first ? kFirstChunkBytes : m_chunks[m_chunkCount - 1].size * 2;
    size = RoundUp(std::max(size, atLeast), kChunkGranularity);
    size = std::min(size, kMaxBytes - m_chunkBytes);
    if (size < atLeast || size == 0)
        return E_OUTOFMEMORY;
    auto* block = static_cast<std::uint8_t*>(CoTaskMemAlloc(size));
    if (!block)
        return first ? E_FAIL : E_OUTOFMEMORY;
    m_chunks[m_chunkCount] = Chunk{block, size};
    m_chunk = m_chunkCount++;
    m_chunkBytes += size;
    return S_OK;
}

std::uint32_t CIMfxBufferFactory::Slot(MfxBuffer token) const {
    // Multiplying by an odd constant spreads consecutive tokens apart.
    return (token * 2654435761u) & (m_tableSize - 1);
}

const CIMfxBufferFactory::Entry* CIMfxBufferFactory::Find(MfxBuffer token) const {
    if (token == 0 || m_tableSize == 0)
        return nullptr;
    for (std::uint32_t i = Slot(token);; i = (i + 1) & (m_tableSize - 1)) {
        const Entry& e = m_table[i];
        if (e.token == token)
            return &e;
        if (e.token == 0)
            return nullptr;
    }
}

bool CIMfxBufferFactory::Insert(const Entry& entry) {
    if ((m_entries + 1) * 2 > m_tableSize && !GrowTable())
        return false;
    std::uint32_t i = Slot(entry.token);
    while (m_table[i].token != 0)
        i = (i + 1) & (m_tableSize - 1);
    m_table[i] = entry;
    ++m_entries;
    return true;
}

bool CIMfxBufferFactory::GrowTable() {
    const std::uint32_t size = m_tableSize ? m_tableSize * 2 : kFirstTableSize;
    auto* table = static_cast<Entry*>(CoTaskMemAlloc(sizeof(Entry) * size));
    if (!table)
        return false;
    std::memset(table, 0, sizeof(Entry) * size);
    Entry* old = m_table;
    const std::uint32_t oldSize = m_tableSize;
    m_table = table;
    m_tableSize = size;
    m_entries = 0;
    for (std::uint32_t i = 0; i < oldSize; ++i) {
        if (old[i].token != 0)
            Insert(old[i]);
    }
    CoTaskMemFree(old);
    return true;
}
