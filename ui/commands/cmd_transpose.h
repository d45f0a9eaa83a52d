// CCmdTranspose: moves the selected notes and key aftertouch by semitones, or by scale steps of
// the key signature in force at each note, folding results into the key range by octaves. From
// the note inspector it also changes the pitch ratio of wholly selected groove clips; with its
// audio switch on it hands selected audio events to the audio stretch service.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "ui/commands/command.h"
#include "ui/commands/selection.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

class CSeq;

class CCmdTranspose : public CCommand, public IForEachEvent, public IForEachStream {
public:
    static constexpr std::uint32_t kCommandId = 32870;

    CCmdTranspose(std::int32_t offset, BOOL diatonic);

    CScriptValue RunFromScript(CSelection* selection, std::int32_t argc, const WCHAR* const* argv,
                               CScriptContext* context) override;
    CString GetScriptName() override { return u"EditTranspose40"; }
    std::uint32_t GetCommandId() override { return kCommandId; }
    BOOL RunInteractive(CSelection* selection) override;
    BOOL DoIt(CSelection* working) override;
    // The note inspector's entry: no dialog, never audio; groove clips as asked.
    virtual BOOL TransposeSelection(CSelection* selection, BOOL unused, BOOL grooveClips);

    // One event: 0 to go on, 2 to stop with failure.
    int Visit(CSelection* selection, CStream* stream, std::int32_t index) override;
    // One groove clip: 0 handled, 3 skipped.
    int Visit(CSelection* selection, CStream* stream) override;

    // The key number p moved by offset, chromatically or (keySignature and spelling index
    // given) by scale steps, folded into 0..127 by octaves.
    static std::int32_t TransposeKey(std::int32_t key, std::int32_t offset, BOOL diatonic,
                                     std::int32_t keySignature, std::int32_t spellingIndex);
    // Folds a key outside 0..127 back by whole octaves, keeping its pitch class.
    static std::int32_t FoldKey(std::int32_t key);

    const CPropPitchOfs& GetOffset() const { return m_offset; }
    BOOL IsDiatonic() const { return m_diatonic.Get(); }
    BOOL TransposesAudio() const { return m_audio.Get(); }
    BOOL ChangesGrooveClips() const { return m_grooveClips.Get(); }
    std::int32_t GetAudioMethod() const { return m_audioMethod.Get(); }
    const CPropDouble& GetAudioShift() const { return m_audioShift; }

private:
    // The project and the selected-audio flag, stored before either run.
    BOOL TakeSelection(CSelection* selection);

    CPropPitchOfs m_offset;
    CPropBool m_diatonic;
    CPropBool m_audio{FALSE};
    CPropBool m_grooveClips{FALSE};
    CSeq* m_project = nullptr;
    CPropInt m_audioMethod{0, INT32_MIN, INT32_MAX};
    CPropDouble m_audioShift{1.0, -2.0, 2.0};
    BOOL m_selectionHoldsAudio = FALSE;
};
