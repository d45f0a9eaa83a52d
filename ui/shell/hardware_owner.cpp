/*
 * Moves the audio engine and MIDI input from one open project to another, either at once through
 * SwitchHardwareProject or after a delay driven by two window timers. Timer 1 compares the active
 * document with the owner and records a differing one as pending while arming timer 2; timer 2
 * then performs the switch, retries later or drops it. Owner, pending owner and the application's
 * callbacks sit in one function-local state that these functions share. A document has to be
 * reported through OnHardwareProjectClosing before it is destroyed, because the state holds plain
 * pointers.
 */
#include "ui/shell/hardware_owner.h"

#include <utility>

#include "foundation/settings/ui_hooks.h"
#include "interfaces/project_document.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/shell/main_frame.h"

namespace shell {

namespace {

struct HandOverState {
    HardwareHandOverParts parts;
    IProjectDocument* owner = nullptr;
    IProjectDocument* pending = nullptr;
};

HandOverState& state() {
    static HandOverState s;
    return s;
}

// A missing callback counts as a stopped transport, so hand-overs are then not held back by
// playback.
bool transportRunning() {
    const auto& parts = state().parts;
    return parts.isTransportRunning && parts.isTransportRunning();
}

HWND mainWindow() {
    CWnd* main = AfxGetMainWnd();
    return main ? main->m_hWnd : nullptr;
}

CMainFrame* mainFrame() { return dynamic_cast<CMainFrame*>(AfxGetMainWnd()); }

CSeq* seqOf(IProjectDocument* doc) { return doc ? doc->GetSeq() : nullptr; }

// Timer 2 may hand over only while nothing else holds the user's attention: no modal dialog
// (the main window disabled), no mouse capture, no Ctrl key held, and the audio engine not
// given away to other programs.
bool mayHandOverNow() {
    HWND main = mainWindow();
    if (main && !::IsWindowEnabled(main)) return false;
    if (::GetCapture()) return false;
    if (::GetAsyncKeyState(VK_CONTROL) & 0x8000) return false;
    if (CMainFrame* frame = mainFrame(); frame && (frame->GetSuspendedHardware() & CMainFrame::kSuspendedAudio)) {
        return false;
    }
    return true;
}

}  // namespace

void SetHardwareHandOverParts(HardwareHandOverParts parts) { state().parts = std::move(parts); }

IProjectDocument* GetHardwareOwner() { return state().owner; }
IProjectDocument* GetPendingHardwareOwner() { return state().pending; }

void ArmHardwareSwitchTimer(UINT milliseconds) {
    if (HWND main = mainWindow()) ::SetTimer(main, kHardwareSwitchTimer, milliseconds, nullptr);
}

void KillHardwareSwitchTimer() {
    if (HWND main = mainWindow()) ::KillTimer(main, kHardwareSwitchTimer);
}

void OnHardwareSwitchTimer(UINT_PTR timerId) {
    HandOverState& s = state();
    if (timerId == kActiveProjectTimer) {
        if (transportRunning()) return;
        IProjectDocument* active = s.parts.activeDocument ? s.parts.activeDocument() : nullptr;
        if (!active) return;
        if (active == s.owner) {
            KillHardwareSwitchTimer();
            // Returning to the owner's window before timer 2 fires cancels the hand-over.
            s.pending = nullptr;
        } else if (active != s.pending) {
            // Only a newly seen document restarts the delay; if later ticks for the same pending
            // one did so too, the 500 ms period would keep pushing the 3000 ms timer back and it
            // would never fire. A window change noticed 400 ms late is thus handed over after
            // about 3400 ms.
            KillHardwareSwitchTimer();
            ArmHardwareSwitchTimer(kHandOverDelayMs);
            s.pending = active;
        }
        return;
    }
    if (timerId != kHardwareSwitchTimer) return;
    if (transportRunning()) {
        KillHardwareSwitchTimer();
        // With pending cleared, the first timer 1 tick after the transport stops sees the active
        // project as new and starts a full delay.
        s.pending = nullptr;
        return;
    }
    if (mayHandOverNow()) {
        SwitchHardwareProject(s.pending);
    } else {
        // Pending stays set, so timer 1 leaves this shorter retry alone while the same project is
        // active.
        ArmHardwareSwitchTimer(kHandOverRetryMs);
    }
}

void SwitchHardwareProject(IProjectDocument* doc) {
    HandOverState& s = state();
    // Leaves the timer and pending owner untouched; the next timer 2 tick deals with them.
    if (transportRunning()) return;
    KillHardwareSwitchTimer();
    s.pending = nullptr;
    if (doc == s.owner) {
        // Asking again for the owner reconnects it only when it lost the engine meanwhile.
        if (!doc || seqOf(doc) == CurrentEngineSeq()) return;
    }
    // Stopping comes before starting: when the owner is being reconnected both calls get the same
    // document, and the reverse order would leave it not observing.
    if (s.owner && s.parts.observeMidiInput) s.parts.observeMidiInput(s.owner, false);
    if (doc && s.parts.observeMidiInput) s.parts.observeMidiInput(doc, true);
    s.owner = doc;

    CWaitCursorScope wait;
    CMainFrame* frame = mainFrame();
    if (doc && frame) {
        CString title = s.parts.documentTitle ? s.parts.documentTitle(doc) : CString();
        frame->SetStatusText(u"Updating hardware state for %s", title.GetString());
    }
    CSeq* seq = seqOf(doc);
    if (ISeqEngineState* engine = GetSeqEngineState()) engine->SetCurrentSeq(seq, 0);
    SetActiveSeq(seq);
    if (doc && seq) {
        // Sent only after the engine and the active sequence point at the new project.
        doc->Notify(nullptr, kHintHardwareReceived, 0);
        if (s.parts.prepareProjectHardware) s.parts.prepareProjectHardware(doc);
    }
    if (frame) {
        frame->SetStatusText(nullptr);
        frame->ResetDropoutCount();
    }
}

bool OnHardwareProjectClosing(IProjectDocument* doc) {
    HandOverState& s = state();
    if (doc == s.owner) s.owner = nullptr;
    if (doc == s.pending) {
        if (!transportRunning() && s.owner && seqOf(s.owner) != CurrentEngineSeq()) {
            // The owner lost the engine to the closing project's pending hand-over: aim at it again.
            KillHardwareSwitchTimer();
            ArmHardwareSwitchTimer(kHandOverDelayMs);
            s.pending = s.owner;
            // Were it still the owner, a timer 1 tick with it active would cancel the timer just
            // armed.
            s.owner = nullptr;
        } else {
            s.pending = nullptr;
            KillHardwareSwitchTimer();
        }
    }
    return s.parts.releaseSoundFonts ? s.parts.releaseSoundFonts(doc) : true;
}

void ResetHardwareHandOver() {
    HandOverState& s = state();
    s.owner = nullptr;
    s.pending = nullptr;
    s.parts = HardwareHandOverParts{};
}

}  // namespace shell
