// The sequencer engine as the apply commands meet it: a current project the
// test sets, a recording flag, and nothing else that a command reaches.
#pragma once

#include <gtest/gtest.h>

#include "interfaces/engine_state.h"

// Stands in for the sequencer engine with two public fields that a test writes directly: the
// current project and the recording flag. The getters read these fields, SetCurrentSeq stores the
// pointer and ignores its number, and the other calls do nothing or give a fixed answer.
// SetPendingLocate and SetNowWhileStopped record a non-fatal test failure, so a command that calls
// them runs on but its test fails.
class CommandTestEngine final : public ISeqEngineState {
public:
    CSeq* GetCurrentSeq() override { return current; }
    BOOL IsPlaying() override { return recording; }
    HRESULT SetCurrentSeq(CSeq* seq, std::int32_t) override {
        current = seq;
        return S_OK;
    }
    std::int32_t GetLastMidiInNote() override { return 0; }
    // Shares its flag with IsPlaying, so a test cannot have the transport playing without
    // recording.
    BOOL IsRecording() override { return recording; }
    void LockEngine() override {}
    void UnlockEngine() override {}
    void SetPendingLocate(std::int32_t, std::int32_t) override {
        ADD_FAILURE() << "the apply commands never loop the transport";
    }
    BOOL GetPendingLocate(std::int32_t*, std::int32_t*) override { return FALSE; }
    void ClearPendingLocate() override {}
    BOOL GetCoreHold() override { return FALSE; }
    void SetCoreHold(BOOL) override {}
    BOOL SelectAudioClockForResync() override { return FALSE; }
    void PumpTransport() override {}
    void ResyncCore() override {}
    void SetNowWhileStopped() override { ADD_FAILURE() << "the apply commands never re-place the now time"; }
    void SetCoreLoop(BOOL, std::int32_t, std::int32_t) override {}
    BOOL GetPunchRange(std::int32_t*, std::int32_t*) override { return FALSE; }
    void ApplyInputProps(const CSeqInputProps&) override {}
    void ApplyOutputProps(const CSeqOutputProps&) override {}
    void UpdateTrackRouting(CTrack*) override {}
    void UpdateSeqRouting(CSeq*) override {}

    CSeq* current = nullptr;
    BOOL recording = FALSE;
};
