/*
 * Hands out zeroed nodes of two sizes from free lists: Take pops one, calling Grow when the list
 * is empty, and Give pushes a node back for the next Take of that size.
 */
#include "ui/views/notation/layout/layout_heap.h"

namespace notation {

namespace {
constexpr std::size_t kLargestBlock = 1u << 20;
}

void CLayoutHeap::Grow(std::size_t kind) {
    if (m_failAfter == 0)
        throw LayoutError{kLayoutOutOfMemory};
    const std::size_t bytes = m_nextBlockBytes;
    std::unique_ptr<std::byte[]> block(new (std::nothrow) std::byte[bytes]);
    if (!block)
        throw LayoutError{kLayoutOutOfMemory};
    if (m_failAfter > 0)
        --m_failAfter;
    // The block is cut into nodes of the kind asked for and put on its list.
    const std::size_t size = BytesOf(kind);
    std::byte* base = block.get();
    for (std::size_t at = 0; at + size <= bytes; at += size) {
        auto* node = reinterpret_cast<FreeNode*>(base + at);
        node->next = m_free[kind];
        m_free[kind] = node;
    }
    m_blocks.push_back(std::move(block));
    m_reserved += bytes;
    // The blocks run 4096, 8192 and so on, up to 1048576 bytes.
    if (m_nextBlockBytes < kLargestBlock)
        m_nextBlockBytes *= 2;
}

void* CLayoutHeap::Take(std::size_t kind) {
    if (!m_free[kind])
        Grow(kind);
    FreeNode* node = m_free[kind];
    m_free[kind] = node->next;
    // The list link lies in the node's own first bytes, so it must be read before the clearing.
    std::memset(node, 0, BytesOf(kind));
    ++m_live;
    return node;
}

void CLayoutHeap::Give(void* node, std::size_t kind) {
    auto* free = static_cast<FreeNode*>(node);
    free->next = m_free[kind];
    m_free[kind] = free;
    --m_live;
}

}  // namespace notation
