// CClipProperties: the undoable change behind the clip properties dialog. The master record
// walks the selection once to gather what the selected clips have in common, takes back what
// the dialog changed and walks the selection again to apply it: one per-clip record for each
// clip, grouped in one composite on the document's history. A per-clip record exchanges its
// values with the clip's, so undo and redo are the same exchange. A changed loop setting goes
// instead, as one settings record, to the loop-remix command. User-interface thread only.
#pragma once

#include <cstdint>

#include "interfaces/undo_action.h"
#include "platform/system/cstring.h"
#include "ui/commands/selection.h"

class CClipPropSheet;
class CStream;
class CUndoComposite;

class CClipProperties : public CUndoAction, public IForEachStream {
public:
    static constexpr std::uint32_t kNameId = 16871;
    static constexpr std::uint32_t kUseTrackColor = 0xFFFFFFFFu;
    enum WalkMode : std::int32_t { kGatherFirst = 0, kGatherFurther = 1, kApply = 2 };

    CClipProperties(CStream* stream, const WCHAR* name, std::uint32_t color1, std::int64_t start,
                    std::int64_t length, std::int32_t audioOffset, BOOL mute, std::uint32_t color2);

    CString GetName() override;
    BOOL IsDone() override { return m_nState == 1; }
    BOOL IsUndone() override { return m_nState == 2; }
    BOOL Undo() override;
    BOOL Redo() override;

    // A per-clip record made and done at once; null when it cannot be made.
    static CClipProperties* Create(CStream* stream, const WCHAR* name, std::uint32_t color1, std::int64_t start,
                                   std::int64_t length, std::int32_t audioOffset, BOOL mute, std::uint32_t color2);

    // The per-stream step of both walks: 0 goes on, 2 stops (an unknown walk mode).
    int Visit(CSelection* selection, CStream* stream) override;
    int OnStream(CSelection* selection, CStream* stream) { return Visit(selection, stream); }

    // The gathering walk over the selection (loop eligibility starts true).
    void Gather(CSelection* selection);
    // Applies the master record after OK: 1 when a change was made and recorded.
    int Apply(CSelection* selection);

    // Tells the document of every track holding a stream that shares the clip's events.
    static void NotifyTracks(void* sender, CStream* stream);

    // The beats and tempo estimated for a clip of `samples` at `rate` samples a second.
    static void EstimateBeats(std::int64_t samples, double rate, std::int32_t* beats, double* tempo);
    // 2^(semitones/12) x 2^(cents/1200).
    static double PitchRatio(std::int32_t semitones, double cents);
    // A 48.16 time rounded to a whole tick, and back.
    static std::int32_t WholeTick(std::int64_t fixed) {
        return static_cast<std::int32_t>((fixed >> 16) + ((fixed >> 15) & 1));
    }
    static std::int64_t FixedTick(std::int32_t tick) { return static_cast<std::int64_t>(tick) * 65536; }

    // --- the values (public: the dialog reads and writes them) ---
    std::int32_t m_nState = 0;
    std::int32_t m_nWalkMode = kGatherFirst;
    CUndoComposite* m_pComposite = nullptr;
    CStream* m_pStream;
    CStream* m_pFirstStream = nullptr;
    CString m_strName;
    std::uint32_t m_nColor1;
    std::uint32_t m_nTrackColor1 = kUseTrackColor;
    std::uint32_t m_nColor2;
    std::uint32_t m_nTrackColor2 = kUseTrackColor;
    std::int64_t m_llStart;
    std::int64_t m_llLength;
    std::int32_t m_nAudioOffset;
    BOOL m_bMute;
    BOOL m_bTrackIsAudio = FALSE;
    BOOL m_bApplyName = FALSE;
    BOOL m_bApplyStart = FALSE;
    BOOL m_bApplyLength = FALSE;
    BOOL m_bApplyColors = FALSE;
    BOOL m_bApplyAudioOffset = FALSE;
    BOOL m_bApplyMute = FALSE;
    BOOL m_bMuteMixed = FALSE;
    BOOL m_bApplyLoop = FALSE;
    BOOL m_bSingleClip = FALSE;
    BOOL m_bSameStart = FALSE;
    BOOL m_bSameLength = FALSE;
    std::int32_t m_nLinkedClips = 0;
    CClipPropSheet* m_pSheet = nullptr;
    BOOL m_bBeatsMode = FALSE;
    BOOL m_bLooping = FALSE;
    BOOL m_bChoiceEnabled = FALSE;
    std::int32_t m_nBeats = 4;
    double m_dTempo = 100.0;
    std::int32_t m_nChoiceIndex = 0;
    double m_dPitchRatio = 1.0;
    std::int64_t m_llLengthSamples = 1;
    double m_dSampleRate = 1.0;
    BOOL m_bLoopEligible = FALSE;

private:
    void GatherFirst(CStream* stream);
    void GatherFurther(CStream* stream);
    void ApplyTo(CStream* stream);
    int ApplyLoop();
    void Swap();
};
