/*
 * Gives the document code one set of getters and setters for transport flags and options, whether
 * or not an application object exists. Most values live in CQuorvaneApp when there is one and in a
 * local ShellState otherwise, and the choice is made anew on each call. Nothing is copied between
 * the two, so a value set before the application object exists is not seen through it.
 * Start-pending, special play, pause during save and the dialogs pointer are held only in the
 * local state.
 */
#include "ui/shell/shell_state.h"

#include "ui/shell/sysx_auto_send.h"

#include <atomic>

#include "ui/shell/quorvane_app.h"

namespace shell {

namespace {

struct ShellState {
    // The four transport flags are atomic because other threads may read them. The plain fields
    // below have no such protection and belong to the user-interface thread.
    std::atomic<BOOL> playing{0};
    std::atomic<BOOL> recording{0};
    std::atomic<BOOL> startPending{0};
    std::atomic<BOOL> specialPlay{0};
    std::uint32_t perProjectAudio = 0;
    std::uint32_t nowWithGapping = 1;
    std::uint32_t unArmedRecord = 0;
    BOOL pauseDuringSave = 0;
    IShellDialogs* dialogs = nullptr;
    std::uint32_t defaultDrumMap = 0;
};

ShellState& State() {
    // Made on the first call from whichever thread comes first; C++ guarantees that this
    // initialisation happens once.
    static ShellState state;
    return state;
}

}  // namespace

// While the application object exists its flags and options are the values; the local ones
// stand in only before it is made and after it is gone (tests of the document alone).
BOOL IsTransportPlaying() {
    if (CQuorvaneApp* app = GetQuorvaneApp()) return app->m_bPlaying.load() ? 1 : 0;
    return State().playing.load();
}
void SetTransportPlaying(BOOL playing) {
    // Any non-zero value is stored as 1, so a caller passing 5 reads back 1.
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->m_bPlaying.store(playing ? 1 : 0);
    else State().playing.store(playing ? 1 : 0);
    // Stopping ends special play too, but starting does not set it. Whoever starts special play
    // must set that flag itself.
    if (!playing)
        SetSpecialPlayRunning(FALSE);
}
BOOL IsSpecialPlayRunning() { return State().specialPlay.load(); }
void SetSpecialPlayRunning(BOOL running) { State().specialPlay.store(running ? 1 : 0); }
BOOL IsTransportRecording() {
    if (CQuorvaneApp* app = GetQuorvaneApp()) return app->m_bRecording.load() ? 1 : 0;
    return State().recording.load();
}
void SetTransportRecording(BOOL recording) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) app->m_bRecording.store(recording ? 1 : 0);
    else State().recording.store(recording ? 1 : 0);
}

BOOL IsTransportStartPending() { return State().startPending.load(); }
void SetTransportStartPending(BOOL pending) { State().startPending.store(pending ? 1 : 0); }

namespace {
// The option's member in the application object, else the stand-in.
std::uint32_t& OptionOf(std::uint32_t CQuorvaneApp::*member, std::uint32_t& standIn) {
    if (CQuorvaneApp* app = GetQuorvaneApp()) return app->*member;
    return standIn;
}
}  // namespace

BOOL GetAllowPerProjectAudio() { return OptionOf(&CQuorvaneApp::m_bAllowPerProjectAudio, State().perProjectAudio) ? 1 : 0; }
void SetAllowPerProjectAudio(BOOL on) { OptionOf(&CQuorvaneApp::m_bAllowPerProjectAudio, State().perProjectAudio) = on ? 1 : 0; }
BOOL GetSetNowTimeWithGapping() { return OptionOf(&CQuorvaneApp::m_bSetNowTimeWithGapping, State().nowWithGapping) ? 1 : 0; }
void SetSetNowTimeWithGapping(BOOL on) { OptionOf(&CQuorvaneApp::m_bSetNowTimeWithGapping, State().nowWithGapping) = on ? 1 : 0; }
BOOL GetAllowUnArmedRecord() { return OptionOf(&CQuorvaneApp::m_bAllowUnArmedRecord, State().unArmedRecord) ? 1 : 0; }
void SetAllowUnArmedRecord(BOOL on) { OptionOf(&CQuorvaneApp::m_bAllowUnArmedRecord, State().unArmedRecord) = on ? 1 : 0; }
BOOL GetPauseDuringSave() { return State().pauseDuringSave; }
void SetPauseDuringSave(BOOL on) { State().pauseDuringSave = on ? 1 : 0; }

BOOL GetNonVexilDefaultDrumMap() { return OptionOf(&CQuorvaneApp::m_bNonVexilDefaultDrumMap, State().defaultDrumMap) ? 1 : 0; }
void SetNonVexilDefaultDrumMap(BOOL on) { OptionOf(&CQuorvaneApp::m_bNonVexilDefaultDrumMap, State().defaultDrumMap) = on ? 1 : 0; }
CString GetDrumMapFolder() {
    CQuorvaneApp* app = GetQuorvaneApp();
    // GetUserFolder is reached only through the application object, so without one the path is an
    // empty CString.
    return app ? app->GetUserFolder(CQuorvaneApp::kDrumMapFolder).GetPath() : CString();
}

IShellDialogs* GetShellDialogs() { return State().dialogs; }
void SetShellDialogs(IShellDialogs* dialogs) { State().dialogs = dialogs; }

// Works through the setters, so it resets the application's members while that object exists and
// the local values otherwise, not both. Now time with gapping goes back to 1, as in ShellState;
// the other flags go to 0. The SysX auto-send question is kept elsewhere but is cleared here as
// well.
void ResetShellState() {
    SetTransportPlaying(0);
    SetTransportRecording(0);
    SetTransportStartPending(0);
    SetSpecialPlayRunning(0);
    SetAllowPerProjectAudio(0);
    SetSetNowTimeWithGapping(1);
    SetAllowUnArmedRecord(0);
    SetPauseDuringSave(0);
    SetShellDialogs(nullptr);
    SetSysxAutoSendQuestion(nullptr);
    SetNonVexilDefaultDrumMap(0);
}

}  // namespace shell
