/*
 * Hands out one factory, built on the first call and shared afterwards, whose journals are
 * CDuperSwapper objects for the given sequence and selection.
 */
#include "ui/commands/journal_factory.h"

#include "ui/commands/duper_swapper.h"

namespace {

class CDuperSwapperFactory final : public IChangeJournalFactory {
public:
    IChangeJournal* CreateJournal(CSeq* seq, CSelection* selection) override {
        return CDuperSwapper::Create(seq, selection);
    }
};

}  // namespace

IChangeJournalFactory& ChangeJournalFactory() {
    static CDuperSwapperFactory factory;
    return factory;
}
