/*
 * Keeps two process-wide atomics, the sequence being loaded and an import depth, with two scope
 * classes that change them on entry and undo the change on exit.
 */
#include "model/seq/seq_load_state.h"

namespace {

std::atomic<CSeq*> g_seqBeingLoaded{nullptr};
std::atomic<std::uint32_t> g_importNesting{0};

}  // namespace

CSeq* GetSeqBeingLoaded() {
    return g_seqBeingLoaded.load(std::memory_order_acquire);
}

void SetSeqBeingLoaded(CSeq* seq) {
    g_seqBeingLoaded.store(seq, std::memory_order_release);
}

void ClearSeqBeingLoaded() {
    SetSeqBeingLoaded(nullptr);
}

std::uint32_t GetImportNesting() {
    return g_importNesting.load(std::memory_order_acquire);
}

CImportNestingScope::CImportNestingScope() {
    g_importNesting.fetch_add(1, std::memory_order_acq_rel);
}

CImportNestingScope::~CImportNestingScope() {
    g_importNesting.fetch_sub(1, std::memory_order_acq_rel);
}

// The old pointer is read before the new one is stored, so nested scopes unwind to the outer
// sequence, not to null.
CSeqLoadingScope::CSeqLoadingScope(CSeq* seq) : m_previous(GetSeqBeingLoaded()) {
    SetSeqBeingLoaded(seq);
}

CSeqLoadingScope::~CSeqLoadingScope() {
    SetSeqBeingLoaded(m_previous);
}
