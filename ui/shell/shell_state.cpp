#include "ui/shell/shell_state.h"

#include <atomic>

namespace shell {

namespace {

struct ShellState {
    std::atomic<BOOL> playing{0};
    std::atomic<BOOL> recording{0};
    BOOL perProjectAudio = 0;
    BOOL nowWithGapping = 1;
    BOOL unArmedRecord = 0;
    BOOL pauseDuringSave = 0;
};

ShellState& State() {
    static ShellState state;
    return state;
}

}  // namespace

BOOL IsTransportPlaying() { return State().playing.load(); }
void SetTransportPlaying(BOOL playing) { State().playing.store(playing ? 1 : 0); }
BOOL IsTransportRecording() { return State().recording.load(); }
void SetTransportRecording(BOOL recording) { State().recording.store(recording ? 1 : 0); }

BOOL GetAllowPerProjectAudio() { return State().perProjectAudio; }
void SetAllowPerProjectAudio(BOOL on) { State().perProjectAudio = on ? 1 : 0; }
BOOL GetSetNowTimeWithGapping() { return State().nowWithGapping; }
void SetSetNowTimeWithGapping(BOOL on) { State().nowWithGapping = on ? 1 : 0; }
BOOL GetAllowUnArmedRecord() { return State().unArmedRecord; }
void SetAllowUnArmedRecord(BOOL on) { State().unArmedRecord = on ? 1 : 0; }
BOOL GetPauseDuringSave() { return State().pauseDuringSave; }
void SetPauseDuringSave(BOOL on) { State().pauseDuringSave = on ? 1 : 0; }

void ResetShellState() {
    SetTransportPlaying(0);
    SetTransportRecording(0);
    SetAllowPerProjectAudio(0);
    SetSetNowTimeWithGapping(1);
    SetAllowUnArmedRecord(0);
    SetPauseDuringSave(0);
}

}  // namespace shell
