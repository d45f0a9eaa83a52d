/*
 * Holds the registered journal factory in an atomic pointer and forwards journal and document
 * requests, answering null when the service or the sequence is absent.
 */
#include "model/undo/undo_services.h"

#include <atomic>

#include "model/seq/seq_services.h"

namespace {
std::atomic<IChangeJournalFactory*> g_journals{nullptr};
}  // namespace

void SetChangeJournalFactory(IChangeJournalFactory* factory) {
    g_journals.store(factory);
}

IChangeJournalFactory* GetChangeJournalFactory() {
    return g_journals.load();
}

IChangeJournal* CreateChangeJournal(CSeq* seq, CSelection* selection) {
    // One read serves both the null test and the call, so they use the same factory.
    IChangeJournalFactory* factory = GetChangeJournalFactory();
    return factory && seq ? factory->CreateJournal(seq, selection) : nullptr;
}

IProjectDocument* GetDocFromSeq(CSeq* seq) {
    ISeqDocuments* documents = GetSeqDocuments();
    return documents && seq ? documents->GetDocFromSeq(seq) : nullptr;
}
