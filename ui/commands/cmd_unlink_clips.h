// CCmdUnlinkClips: ends the sharing of event data for the selected clips. Method 0 gives the
// selected clips, as a group, their own copy of what they share with clips outside the
// selection (selected clips that shared data stay linked with each other); method 1 gives every
// selected clip a private copy. The menu runs it through the program's unlink dialog, whose
// choice lasts for the program's run. User-interface thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/ptr_set.h"
#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"

enum class EUnlinkMethod : std::int32_t { kUnlinkGroup = 0, kUnlinkEach = 1 };

class CCmdUnlinkClips : public CCommand, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32790;
    static constexpr std::uint32_t kNameText = 16577;

    explicit CCmdUnlinkClips(std::int32_t method = 0);

    CString GetName() override;
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CStream* stream) override;

    std::int32_t GetMethod() const { return static_cast<std::int32_t>(m_method.Get()); }

private:
    CPropEnum<EUnlinkMethod> m_method;
    // The visited streams of method 0; empty between runs.
    CSet<CStream*> m_streams{16};
};
