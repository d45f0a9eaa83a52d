// Doubly linked list of words with pooled nodes and a remembered cursor
// (CWPtrList), and its typed form CWList<T>. A list is not locked (its owner
// guards it); the node pool behind all lists is safe from any thread.
#pragma once

#include "foundation/containers/collection.h"

// One list node: three pointer-width fields.
struct CWPtrListNode {
    CWPtrListNode* next;
    CWPtrListNode* prev;
    CollSlot value;
};

// The process-wide pool of list nodes, refilled in blocks of 64 that are kept
// for the life of the process.
namespace wlist_pool {
inline constexpr int kBlockNodes = 64;
CWPtrListNode* Allocate();  // null when no memory can be had
void Release(CWPtrListNode* node);
// Number of nodes on the free list (for tests and diagnostics).
int FreeCount();
}  // namespace wlist_pool

class CWPtrList : public CCollection {
public:
    CWPtrList();
    // Returns any nodes still held to the pool.
    ~CWPtrList() override;
    CWPtrList(const CWPtrList&) = delete;
    CWPtrList& operator=(const CWPtrList&) = delete;

    int GetCount() const { return count_; }
    bool IsEmpty() const { return head_.next == &tail_; }

    // The node at a position, or null out of range. Leaves the cursor on the
    // node, so that stepping one position up or down costs one link.
    CWPtrListNode* FindIndex(int index);
    // 0 for a position that does not exist.
    CollWord GetAt(int index);
    // A position that does not exist gives a scratch slot owned by the
    // calling thread; writing through it changes no list.
    CollSlot* GetAtRef(int index);
    // index equal to the count, or -1, appends; otherwise inserts before the
    // node at index.
    bool InsertAt(int index, CollWord value);
    // Searches forward from *inOutIndex; found: *inOutIndex is the position.
    bool FindValue(CollWord value, int* inOutIndex);
    bool Remove(CollWord value);
    bool RemoveAt(int index);
    void RemoveAll();

    // Cursor state, for tests: the index the cursor stands on, -1 when unset.
    int GetCursorIndex() const { return cursorIndex_; }

private:
    void Unlink(CWPtrListNode* node, int index);

    CWPtrListNode head_;
    CWPtrListNode tail_;
    int count_ = 0;
    CWPtrListNode* cursor_ = nullptr;
    int cursorIndex_ = -1;
};

template <CollElement T>
class CWList : public CCollection {
public:
    CWList() = default;
    CWList(const CWList&) = delete;
    CWList& operator=(const CWList&) = delete;

    int GetCount() const { return core_.GetCount(); }
    bool IsEmpty() const { return core_.IsEmpty(); }
    T GetAt(int index) { return coll::FromWord<T>(core_.GetAt(index)); }
    T* GetAtRef(int index) { return reinterpret_cast<T*>(core_.GetAtRef(index)); }
    bool InsertAt(int index, T value) { return core_.InsertAt(index, coll::ToWord(value)); }
    bool Add(T value) { return core_.InsertAt(-1, coll::ToWord(value)); }
    bool FindValue(T value, int* inOutIndex) {
        return core_.FindValue(coll::ToWord(value), inOutIndex);
    }
    bool Remove(T value) { return core_.Remove(coll::ToWord(value)); }
    bool RemoveAt(int index) { return core_.RemoveAt(index); }
    void RemoveAll() { core_.RemoveAll(); }

    CWPtrList& Core() { return core_; }

private:
    CWPtrList core_;
};
