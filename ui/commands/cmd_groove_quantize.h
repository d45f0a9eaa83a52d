// CCmdGrooveQuantize: moves the selected events toward the points of a groove pattern (from a
// groove file or the clipboard), pulling lengths and velocities toward the pattern's, each with
// its own strength; a window decides what happens to events far from every point. The options,
// the current groove and the chosen file and pattern are program-wide. User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/commands/command.h"
#include "ui/commands/groove_pattern.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"

class CSeq;

struct GrooveOptions {
    CPropInt resolution{0, INT32_MIN, INT32_MAX};
    CPropInt window{100, 1, 100};
    CPropInt timeStrength{100, 0, 100};
    CPropInt durationStrength{100, 0, 100};
    CPropInt velocityStrength{100, 0, 100};
    CPropInt outsideWindow{0, INT32_MIN, INT32_MAX};
    CPropInt fileIndex{0, INT32_MIN, INT32_MAX};
    CPropInt patternIndex{0, INT32_MIN, INT32_MAX};
    CPropBool allKinds{TRUE};
    CPropBool spareFlag{FALSE};
    CPropText fileName{CString(), 259};
    CPropText patternName{CString(), 127};
};
GrooveOptions& GetGrooveOptions();

// The file and pattern last chosen on the page (both empty: the clipboard supplies the pattern).
std::u16string& GrooveFileBuffer();
std::u16string& GroovePatternNameBuffer();
// The pattern the running command uses, owned by the run.
std::unique_ptr<GroovePattern>& CurrentGroove();

class CCmdGrooveQuantize : public CCommand, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32866;

    CString GetScriptName() override { return u"EditGrooveQuantize40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    GUID GetPresetClassId() override;
    BOOL CanAudition() override { return m_canAudition; }
    BOOL IsPresetCapable(void*, void*, void*) override { return TRUE; }
    BOOL RunInteractive(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL DoIt(CSelection* working) override;
    int Visit(CSelection* selection, CStream* stream) override;

    // The pattern the buffers name (loaded at 960 per quarter), or the clipboard's; none when
    // neither gives one.
    static std::unique_ptr<GroovePattern> ObtainPattern();

private:
    std::int32_t m_from = 0;
    std::int32_t m_thru = 0;
    std::int32_t m_window = 0;
    std::int32_t m_mode = 0;
    GrooveMatchState m_match;
    BOOL m_canAudition = TRUE;
};
