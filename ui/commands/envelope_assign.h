// CCmdAssignEnvelope: moves an automation envelope from the parameter it
// drives to another one. The nodes go into the target parameter's envelope,
// made first when it has none (its first node holding the parameter's
// current value), and the source envelope is deleted. All of it happens on
// the change journal's duplicates; undo swaps them back. User-interface
// thread only.
#pragma once

#include <cstdint>

#include "ui/commands/command.h"

class CSeq;
struct ConnectionAttributesEx;

namespace commands {

class CCmdAssignEnvelope final : public CCommand {
public:
    // Both records are the caller's; the command reads them and points their
    // Stream fields at the journal's duplicates.
    CCmdAssignEnvelope(CSeq* project, ConnectionAttributesEx* source, ConnectionAttributesEx* target);

    CString GetName() override;
    CString GetScriptName() override { return CString(u"N/A"); }
    std::uint32_t GetCommandId() override { return 0; }
    BOOL CanSwapUnguarded(CSelection* selection) override;
    // Unless the selection holds only envelopes it is emptied first; TRUE
    // when the command is done afterwards.
    BOOL RunInteractive(CSelection* selection) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;

private:
    ConnectionAttributesEx* m_source;
    ConnectionAttributesEx* m_target;
};

}  // namespace commands
