// CCmdAudRemSilence: gates the selected audio inside the selection's range.
// With split clips off every stretch the gate finds silent becomes digital
// silence and the clips keep their shape. With it on, every clip in which
// the gate found silence is cut apart: its sounding stretches (and the parts
// before and after the range) become clips of their own on the same track,
// the silences disappear, and the source clip with its clip envelopes is
// removed (after the user agreed to lose the envelopes). Looped clips are
// never gated. Undo and redo swap the journal. User-interface thread only.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "audio/data/aud_fx_detect.h"
#include "ui/commands/cmd_aud_base.h"
#include "ui/commands/remove_silence_options.h"
#include "ui/commands/selection.h"

class CAudEvent;

class CCmdAudRemSilence : public CCmdAudBase, public IForEachStream, public IForEachEvent {
public:
    static constexpr std::uint32_t kCommandId = 32854;
    static constexpr UINT kEnvelopeQuestion = 17475;

    CCmdAudRemSilence();

    std::uint32_t GetCommandId() override { return kCommandId; }
    GUID GetPresetClassId() override;
    BOOL IsPresetCapable(void*, void*, void*) override { return TRUE; }
    BOOL CanAudition() override { return m_auditionAllowed; }
    BOOL RunInteractive(CSelection* selection) override;
    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;
    BOOL DoIt(CSelection* working) override;
    // The freeze settings' run: their options, then Do; the last audio
    // error is shown on failure.
    virtual BOOL RunWithSettings(CSelection* selection, const RemoveSilenceOptions& settings);

    int Visit(CSelection* selection, CStream* stream) override;
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;

    // Copies the options into this run.
    void TakeOptions(const RemoveSilenceOptions& options);
    const GateParams& GetGate() const { return m_gate; }

private:
    bool SplitEvent(CStream* stream, CAudEvent* gated, std::int32_t start, std::int32_t from,
                    std::int32_t thru, const std::vector<std::int32_t>& silences);
    CStream* AddPiece(CStream* source, CAudEvent* whole, std::int32_t start, std::int32_t lo,
                      std::int32_t hi);

    int Fail() {
        m_failed = TRUE;
        return IForEachEvent::kStop;
    }

    GateParams m_gate;
    BOOL m_splitClips = TRUE;
    BOOL m_auditionAllowed = FALSE;
    std::int32_t m_phase = 0;
    BOOL m_hasClipEnvelopes = FALSE;
    std::vector<CStream*> m_envelopeStreams;
    std::set<CStream*> m_keptStreams;
    std::set<CStream*> m_splitStreams;
    std::vector<CStream*> m_toDestroy;
    BOOL m_failed = FALSE;
};
