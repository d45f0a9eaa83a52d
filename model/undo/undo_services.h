// The neighbours the data model's undo side reaches: the maker of change
// journals (registered by the application, implemented by the edit
// commands) and the project document of a sequence. User-interface thread.
#pragma once

#include "interfaces/change_journal.h"
#include "interfaces/project_document.h"

class CSeq;

// Null unregisters. Without a factory no journal can be made.
void SetChangeJournalFactory(IChangeJournalFactory* factory);
IChangeJournalFactory* GetChangeJournalFactory();

// A journal over the project for the selection through the registered
// factory; null without one or when it cannot be made.
IChangeJournal* CreateChangeJournal(CSeq* seq, CSelection* selection);

// The project document that shows the sequence (through the registered
// document list), or null.
IProjectDocument* GetDocFromSeq(CSeq* seq);
