// The edit commands' maker of change journals for the data model's undo
// records; the application registers it with the model at start-up.
#pragma once

#include "interfaces/change_journal.h"

IChangeJournalFactory& ChangeJournalFactory();
