/*
 * Keeps words in a doubly linked chain between two sentinel nodes that live inside the list
 * object. Nodes come from one mutex-guarded pool shared by all lists and go back to it on removal.
 * Positions are resolved by FindIndex, which remembers its last node and index as the cursor;
 * InsertAt and Unlink must keep that pair in step with the chain, or later lookups would return
 * the wrong node.
 */
#include "foundation/containers/wlist.h"

#include <cstdlib>
#include <mutex>
#include <new>

namespace wlist_pool {
namespace {

// Lists live on engine threads as well as the user-interface thread, so the
// shared free list is guarded. The pool state is never destroyed: lists in
// objects torn down at exit may still hand nodes back.
struct Pool {
    std::mutex lock;
    CWPtrListNode* free = nullptr;
    int freeCount = 0;
};

Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
}

}  // namespace

CWPtrListNode* Allocate() {
    Pool& p = ThePool();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.free == nullptr) {
        // Nodes are carved out of one block, so a single node can never be passed to free. The
        // lock is held throughout, so a waiting thread finds the refilled list.
        auto* block = static_cast<CWPtrListNode*>(std::malloc(sizeof(CWPtrListNode) * kBlockNodes));
        if (block == nullptr)
            return nullptr;
        for (int i = 0; i < kBlockNodes; ++i)
            block[i].next = i + 1 < kBlockNodes ? &block[i + 1] : nullptr;
        p.free = block;
        p.freeCount += kBlockNodes;
    }
    CWPtrListNode* node = p.free;
    p.free = node->next;
    --p.freeCount;
    return node;
}

// The node must already be out of its list, since its next field is reused for the free chain. The
// last node released is the first handed out again.
void Release(CWPtrListNode* node) {
    Pool& p = ThePool();
    std::lock_guard<std::mutex> guard(p.lock);
    node->next = p.free;
    p.free = node;
    ++p.freeCount;
}

int FreeCount() {
    Pool& p = ThePool();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.freeCount;
}

}  // namespace wlist_pool

// The sentinels point at each other by address, so a list object must not be copied or moved
// bytewise.
CWPtrList::CWPtrList() {
    head_ = {&tail_, nullptr, 0};
    tail_ = {nullptr, &head_, 0};
}

CWPtrList::~CWPtrList() {
    RemoveAll();
}

// Steps from the cursor when the index is at most one away, otherwise walks from the head. With
// the cursor on 41, indexes 40 to 42 cost at most one link, but 43 follows every link from the
// front. An index out of range also clears the cursor.
CWPtrListNode* CWPtrList::FindIndex(int index) {
    if (index < 0 || index >= count_) {
        cursor_ = nullptr;
        cursorIndex_ = -1;
        return nullptr;
    }
    if (cursor_ != nullptr) {
        CWPtrListNode* found = nullptr;
        bool near = true;
        if (index == cursorIndex_)
            found = cursor_;
        else if (index == cursorIndex_ + 1)
            found = cursor_->next;
        else if (index == cursorIndex_ - 1)
            found = cursor_->prev;
        else
            near = false;
        if (near) {
            if (found == &head_ || found == &tail_ || found == nullptr) {
                cursor_ = nullptr;
                cursorIndex_ = -1;
                return nullptr;
            }
            cursor_ = found;
            cursorIndex_ = index;
            return found;
        }
    }
    CWPtrListNode* node = head_.next;
    for (int i = 0; i < index; ++i)
        node = node->next;
    cursor_ = node;
    cursorIndex_ = index;
    return node;
}

// A stored 0 and a missing position look the same to the caller.
CollWord CWPtrList::GetAt(int index) {
    CWPtrListNode* node = FindIndex(index);
    return node != nullptr ? node->value : 0;
}

CollSlot* CWPtrList::GetAtRef(int index) {
    CWPtrListNode* node = FindIndex(index);
    if (node != nullptr)
        return &node->value;
    // One scratch slot per thread, so that two threads reading past the end
    // of their lists do not race on it.
    thread_local CollSlot scratch = 0;
    return &scratch;
}

bool CWPtrList::InsertAt(int index, CollWord value) {
    CWPtrListNode* before;
    if (index == -1 || index == count_) {
        before = &tail_;
        // Turns -1 into the real position, so that the cursor test below does not take an append
        // for an insertion in front of the cursor.
        index = count_;
    } else {
        before = FindIndex(index);
        if (before == nullptr)
            return false;
    }
    CWPtrListNode* node = wlist_pool::Allocate();
    if (node == nullptr)
        return false;
    node->value = value;
    node->next = before;
    node->prev = before->prev;
    before->prev->next = node;
    before->prev = node;
    ++count_;
    // The cursor stays on its node, whose index has grown by one. After an insertion at 3,
    // FindIndex has left the cursor on the old node 3, which is now number 4.
    if (cursor_ != nullptr && index <= cursorIndex_)
        ++cursorIndex_;
    return true;
}

// A start outside the list, negative ones included, finds nothing. On a miss *inOutIndex is left
// unchanged.
bool CWPtrList::FindValue(CollWord value, int* inOutIndex) {
    CWPtrListNode* node = FindIndex(*inOutIndex);
    int i = *inOutIndex;
    for (; node != nullptr && node != &tail_; node = node->next, ++i) {
        if (node->value == value) {
            cursor_ = node;
            cursorIndex_ = i;
            *inOutIndex = i;
            return true;
        }
    }
    return false;
}

bool CWPtrList::Remove(CollWord value) {
    int i = 0;
    if (!FindValue(value, &i))
        return false;
    // FindValue has just left cursor_ on the match. Unlink takes the pointer by value, so it can
    // move cursor_ while still holding the node.
    Unlink(cursor_, i);
    return true;
}

bool CWPtrList::RemoveAt(int index) {
    CWPtrListNode* node = FindIndex(index);
    if (node == nullptr)
        return false;
    Unlink(node, index);
    return true;
}

void CWPtrList::RemoveAll() {
    // Unlink leaves the cursor on the new first node, so each round finds index 0 at once.
    while (count_ > 0)
        RemoveAt(0);
    cursor_ = nullptr;
    cursorIndex_ = -1;
}

void CWPtrList::Unlink(CWPtrListNode* node, int index) {
    // The cursor must leave the node before the release, after which any thread may reuse it.
    // Removing index 2 of 5 puts the cursor on the old node 3 with its index still 2.
    if (node == cursor_) {
        // The next node takes over the removed node's index.
        cursor_ = node->next != &tail_ ? node->next : nullptr;
        if (cursor_ == nullptr)
            cursorIndex_ = -1;
    } else if (cursor_ != nullptr && index < cursorIndex_) {
        --cursorIndex_;
    }
    // Thanks to the sentinels both neighbours exist, even for the first, last or only element.
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --count_;
    wlist_pool::Release(node);
}
