// The private heap of a laid-out row: voice, slot, note-head and mark nodes
// come from blocks owned by the heap and go back to a free list per node
// kind, so clearing a measure and laying it out again reuses the memory.
// Every node handed out is zero-filled. User-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace notation {

// Out of memory while laying out; the staff view shows the message.
inline constexpr std::uint32_t kLayoutOutOfMemory = 17146;

struct LayoutError {
    std::uint32_t code;
};

class CLayoutHeap {
public:
    // The first block; later blocks double up to a limit.
    static constexpr std::size_t kInitialBytes = 4096;

    CLayoutHeap() = default;
    CLayoutHeap(const CLayoutHeap&) = delete;
    CLayoutHeap& operator=(const CLayoutHeap&) = delete;

    // A zero-filled node; throws LayoutError when no memory is left.
    template <class T>
    T* New() {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= kSlotBytes);
        return static_cast<T*>(Take(KindOf(sizeof(T))));
    }
    template <class T>
    void Free(T* node) {
        if (node)
            Give(node, KindOf(sizeof(T)));
    }

    // Nodes handed out and not freed.
    std::size_t LiveNodes() const { return m_live; }
    // Bytes of the blocks held.
    std::size_t ReservedBytes() const { return m_reserved; }
    // A test hook: after this many more blocks, block allocation fails
    // (negative = never).
    void FailAfterBlocks(std::int32_t blocks) { m_failAfter = blocks; }

private:
    // Two size classes cover every node kind.
    static constexpr std::size_t kSmall = 32;
    static constexpr std::size_t kSlotBytes = 64;
    static std::size_t KindOf(std::size_t size) { return size <= kSmall ? 0 : 1; }
    static std::size_t BytesOf(std::size_t kind) { return kind == 0 ? kSmall : kSlotBytes; }

    void* Take(std::size_t kind);
    void Give(void* node, std::size_t kind);
    void Grow(std::size_t kind);

    struct FreeNode {
        FreeNode* next;
    };
    FreeNode* m_free[2] = {nullptr, nullptr};
    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    std::size_t m_nextBlockBytes = kInitialBytes;
    std::size_t m_reserved = 0;
    std::size_t m_live = 0;
    std::int32_t m_failAfter = -1;
};

}  // namespace notation
