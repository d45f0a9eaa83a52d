/*
 * Keeps a clip's block list and settings, and does the splitting, inserting and removing that
 * range edits are built on. An edit finds its place with FindBlock, opens slots with SplitAt,
 * fills them and calls Renumber. Between SplitAt and Renumber the starts can be stale, so
 * GetLength and FindBlock must not be relied on until the renumbering is done.
 */
#include "audio/data/aud_event_imp.h"

#include <atomic>
#include <new>
#include <utility>

namespace {

// Relaxed order is enough: the atomic increment alone keeps the numbers apart, and no other data
// is published through the counter.
std::atomic<std::uint32_t> g_nextIdentity{0};

// Identities start at 1 and skip 0 when the counter wraps, so that 0 never
// names clip data.
std::uint32_t NewIdentity() {
    std::uint32_t id = 0;
    while (id == 0)
        id = g_nextIdentity.fetch_add(1, std::memory_order_relaxed) + 1;
    return id;
}

}  // namespace

CAudEventImp::CAudEventImp() : m_identity(NewIdentity()) {}

CAudEventImp::CAudEventImp(const CAudEventImp& other)
    : m_identity(NewIdentity()), m_blocks(other.m_blocks) {
    CopySettings(other);
}

// Used by both the copy constructor and Assign, so a setting added to the class must be added here
// or copies will lose it.
void CAudEventImp::CopySettings(const CAudEventImp& other) {
    grooveFlag = other.grooveFlag;
    loopFlag = other.loopFlag;
    beatCount = other.beatCount;
    tempo = other.tempo;
    timeScale = other.timeScale;
    groovePosition = other.groovePosition;
    grooveValue3 = other.grooveValue3;
    sliceList = other.sliceList;
    rootNoteFlag = other.rootNoteFlag;
    rootPitchClass = other.rootPitchClass;
    ratioFactor = other.ratioFactor;
    pitchRatio = other.pitchRatio;
    sliceMarkerFlag = other.sliceMarkerFlag;
    gain = other.gain;
    pan = other.pan;
}

// The blocks are copied first and swapped in last, so they stay as they were when memory runs out.
// The identity is kept.
bool CAudEventImp::Assign(const CAudEventImp& other) {
    if (this == &other)
        return true;
    try {
        std::vector<CRegion> blocks(other.m_blocks);
        std::vector<std::int32_t> slices(other.sliceList);
        CopySettings(other);
        m_blocks.swap(blocks);
        sliceList.swap(slices);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

std::int32_t CAudEventImp::GetLength() const {
    if (m_blocks.empty())
        return 0;
    return m_blocks.back().start + m_blocks.back().length;
}

// With blocks starting at 0, 100 and 250 and a length of 300, frame 260 first tries block 1, moves
// lo to 2 and, with one candidate left, answers 2 without testing it.
std::int32_t CAudEventImp::FindBlock(std::int32_t position) const {
    const std::int32_t n = GetBlockCount();
    if (n == 0 || position == 0)
        return 0;
    if (position >= GetLength())
        return n;
    std::int32_t lo = 0;
    std::int32_t hi = n - 1;
    std::int32_t mid = (n - 1) / 2;
    // A binary search over contiguous blocks; the bound on the rounds only
    // guards against lists whose invariant is broken.
    for (std::int32_t round = 0; round <= n + 1; ++round) {
        const CRegion& b = m_blocks[std::size_t(mid)];
        if (position < b.start)
            hi = mid - 1;
        else if (position < b.start + b.length)
            return mid;
        else
            lo = mid + 1;
        if (hi < 0 || lo >= n)
            return 0;
        const std::int32_t next = (hi + lo) / 2;
        if (hi == lo)
            return next;
        if (next == mid)
            return 0;
        mid = next;
    }
    return 0;
}

// Splitting a block 0..100 at 30 with room 2 gives a head of length 30 at index 0, empty slots at
// 1 and 2, and the remaining 70 frames at 3; the answer is 1. A position on a block's edge or at
// the end only opens the slots.
std::int32_t CAudEventImp::SplitAt(std::int32_t position, std::int32_t room) {
    const std::int32_t i = FindBlock(position);
    try {
        if (i < GetBlockCount() && m_blocks[std::size_t(i)].start != position) {
            // One insertion makes both the head's place and the room, pushing the original block
            // to i + room + 1. References are taken afterwards because inserting may move the
            // storage.
            m_blocks.insert(m_blocks.begin() + i, std::size_t(room) + 1, CRegion{});
            CRegion& split = m_blocks[std::size_t(i + room + 1)];
            const std::int32_t front = position - split.start;
            CRegion& head = m_blocks[std::size_t(i)];
            head = split;
            head.length = front;
            if (split.fileOffset != -1)  // silence has no file position to advance
                split.fileOffset += front;
            split.length -= front;
            // Without room the two halves already adjoin and the list is valid at once. With room,
            // the start depends on what fills the slots, so the caller must renumber.
            if (room == 0)
                split.start = position;
            return i + 1;
        }
        if (room >= 1)
            m_blocks.insert(m_blocks.begin() + i, std::size_t(room), CRegion{});
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return i;
}

// Trusts the start of the block before the index and every length; for index 0 or 1 it begins at
// the first block and sets that to 0.
void CAudEventImp::Renumber(std::int32_t index) {
    std::size_t k = index > 0 ? std::size_t(index) - 1 : 0;
    if (k >= m_blocks.size())
        return;
    if (k == 0)
        m_blocks[0].start = 0;
    for (++k; k < m_blocks.size(); ++k)
        m_blocks[k].start = m_blocks[k - 1].start + m_blocks[k - 1].length;
}

bool CAudEventImp::InsertBlock(const CRegion& block, std::int32_t position) {
    const std::int32_t i = SplitAt(position, 1);
    if (i < 0)
        return false;
    // The block's own start does not matter, as Renumber replaces it.
    m_blocks[std::size_t(i)] = block;
    Renumber(i);
    return true;
}

bool CAudEventImp::RemoveBlocks(std::int32_t first, std::int32_t last, std::vector<CRegion>* cut) {
    try {
        // The cut is filled before anything is erased, so running out of memory leaves the list
        // whole.
        if (cut) {
            cut->assign(m_blocks.begin() + first, m_blocks.begin() + last);
            std::int32_t start = 0;
            for (CRegion& b : *cut) {
                b.start = start;
                start += b.length;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_blocks.erase(m_blocks.begin() + first, m_blocks.begin() + last);
    Renumber(first);
    return true;
}

// Starts are taken as given; CopyRange renumbers right after.
void CAudEventImp::SetBlocks(std::vector<CRegion> blocks) {
    m_blocks = std::move(blocks);
}
