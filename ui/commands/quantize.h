// Quantize: the note-value table of the program's resolution lists, the grid snapping routine
// QuantizeTime with its strength helpers, the program-wide quantize options and the undoable
// command CCmdQuantize that pulls the selected events (and the anchors of selected audio clips)
// toward a swung grid. User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"

class CSeq;
class CEvent;

// --- note values: 11 rows of {divisor, text}; a row's grid step is 3840 / divisor ticks ---
std::int32_t GetNoteValueCount();
// Loads the row's text into the buffer (always terminated); the length loaded.
std::int32_t GetNoteValueText(std::int32_t row, WCHAR* buffer, std::int32_t capacity);
std::int32_t GetNoteValueDivisor(std::int32_t row);
// The divisor of the first row whose text equals the text without regard to case; 0 for none.
std::int32_t FindNoteValueByText(const WCHAR* text);

inline constexpr std::int32_t kMaxTickTime = 2147483647;

// time + delta x strength / 100 (64-bit product, truncated toward zero).
std::int32_t ApplyStrength(std::int32_t time, std::int32_t delta, std::int32_t strength);
// from + (to - from) x strength / 100 (64-bit product, truncated toward zero).
std::int32_t BlendByStrength(std::int32_t from, std::int32_t to, std::int32_t strength);
// Kinds that the "only notes, lyrics and audio" switches keep.
bool IsQuantizeKind(const CEvent& event);

// Snaps *time toward the grid of pairs of `resolution`-tick steps laid from each measure start
// (the second point of a pair placed by swing), within the window percentage; 1 when the time
// lay inside the window and was set (clamped to 0..kMaxTickTime), 0 when left alone. *next
// receives the grid point after the chosen target in both cases. The resolution must be >= 1.
int QuantizeTime(CSeq* seq, std::int32_t* time, std::int32_t resolution, std::int32_t strength,
                 std::int32_t swing, std::int32_t window, std::int32_t offset, std::int32_t* next);

// The nine program-wide options, in the order of binding, of presets and of script values.
struct QuantizeOptions {
    CPropInt resolution{0, INT32_MIN, INT32_MAX};
    CPropInt strength{100, 1, 100};
    CPropBool startTimes{TRUE};
    CPropBool durations{TRUE};
    CPropInt swing{50, 1, 99};
    CPropInt window{100, 1, 100};
    CPropInt offset{0, INT32_MIN, INT32_MAX};
    CPropBool onlyNotesLyricsAudio{TRUE};
    CPropBool spareFlag{FALSE};

    // Options 5..9 back to their defaults (the script entry's first step).
    void ResetTail();
};
QuantizeOptions& GetQuantizeOptions();

class CCmdQuantize : public CCommand, public IForEachEvent, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32865;

    CString GetScriptName() override { return u"EditQuantize40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    GUID GetPresetClassId() override;
    BOOL CanAudition() override { return m_canAudition; }
    BOOL IsPresetCapable(void*, void*, void*) override { return TRUE; }
    BOOL RunInteractive(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL DoIt(CSelection* working) override;

    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    int Visit(CSelection* selection, CStream* stream) override;

private:
    BOOL m_canAudition = TRUE;
};
