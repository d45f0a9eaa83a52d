// CEngineState: the sequencer engine's process-wide state that the project
// sequence consults: the current project, the playing flag and the last note
// heard on MIDI input. The engine sets them; the application registers the
// one instance at start-up (SetSeqEngineState). User-interface thread, apart
// from the playing flag and the note, which the engine's threads may write.
#pragma once

#include <atomic>
#include <cstdint>

#include "interfaces/engine_state.h"

class CEngineState final : public ISeqEngineState {
public:
    CSeq* GetCurrentSeq() override { return m_currentSeq; }
    BOOL IsPlaying() override { return m_playing.load(std::memory_order_acquire) ? 1 : 0; }
    // Attaches the project; handing its audio document to the renderer and
    // choosing its clock come with the engine's transport.
    HRESULT SetCurrentSeq(CSeq* seq, std::int32_t flag) override;
    std::int32_t GetLastMidiInNote() override {
        return m_lastMidiInNote.load(std::memory_order_relaxed);
    }

    // Set when playback starts, cleared when it stops.
    void SetPlaying(BOOL playing) { m_playing.store(playing != 0, std::memory_order_release); }
    void SetLastMidiInNote(std::int32_t note) {
        m_lastMidiInNote.store(note, std::memory_order_relaxed);
    }

private:
    CSeq* m_currentSeq = nullptr;
    std::atomic<bool> m_playing{false};
    std::atomic<std::int32_t> m_lastMidiInNote{0};
};
