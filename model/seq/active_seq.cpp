#include "model/seq/active_seq.h"

#include <atomic>

namespace {
std::atomic<CBaseSeqCont*> g_activeSeq{nullptr};
}

CBaseSeqCont* GetActiveSeq() {
    return g_activeSeq.load();
}

void SetActiveSeq(CBaseSeqCont* seq) {
    g_activeSeq.store(seq);
}
