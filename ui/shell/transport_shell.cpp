/*
 * Answers the transport commands' questions and requests from the running application.
 * Program-wide flags and settings come from the application object, project requests go to the
 * document that GetDocFromSeq finds for the sequence, and window requests go to the main frame.
 * Document and frame are looked up at each call, so either may come or go between calls. When one
 * is missing, setters do nothing and getters give a neutral answer such as null, FALSE, 0 or -1,
 * which callers have to allow for.
 */
#include "ui/shell/play_list_view.h"
#include "ui/shell/transport_shell.h"

#include "foundation/threads/recursive_lock.h"
#include "interfaces/automation.h"
#include "interfaces/selection_holder.h"
#include "midi/engine/seq_engine.h"
#include "midi/engine/transport_control.h"
#include "model/seq/seq.h"
#include "model/seq/strip.h"
#include "model/seq/track.h"
#include "model/time/xtime.h"
#include "platform/ui/input.h"
#include "platform/ui/system_info.h"
#include "ui/shell/hardware_owner.h"
#include "ui/shell/main_frame.h"
#include "ui/shell/main_status_bar.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/shell_state.h"

BOOL CProgramTransportShell::IsPlayingFlag() { return m_app.m_bPlaying != 0; }

// Clearing the flag also ends the special play state; setting it leaves that state alone. Code
// that clears m_bPlaying directly would miss the second step.
void CProgramTransportShell::SetPlayingFlag(BOOL playing) {
    m_app.m_bPlaying = playing ? 1 : 0;
    if (!playing)
        shell::SetSpecialPlayRunning(FALSE);
}

BOOL CProgramTransportShell::IsRecordingFlag() { return m_app.m_bRecording != 0; }

void CProgramTransportShell::SetRecordingFlag(BOOL recording) { m_app.m_bRecording = recording ? 1 : 0; }

// The active document decides, whether or not anything plays; null without one.
CSeq* CProgramTransportShell::GetActiveSeq() {
    IProjectDocument* doc = m_app.GetActiveProjectDocument();
    return doc ? doc->GetSeq() : nullptr;
}

BOOL CProgramTransportShell::IsStickyNow() { return m_app.m_bStickyNow != 0; }

std::int32_t CProgramTransportShell::GetSmpteOnPlaySwitchMode() {
    return static_cast<std::int32_t>(m_app.m_eSmpteOnPlaySwitchMode);
}

BOOL CProgramTransportShell::HasDocument(CSeq* seq) { return CQuorvaneDoc::GetDocFromSeq(seq) != nullptr; }

void CProgramTransportShell::NotifyDocument(CSeq* seq, std::int32_t hint, std::int64_t arg) {
    // `arg` is narrowed to pointer size, which is 32 bits in a 32-bit build. Small values such as
    // the usual -1 come through unchanged.
    if (CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq))
        doc->Notify(nullptr, hint, static_cast<std::intptr_t>(arg));
}

void CProgramTransportShell::SetDocAuxTime(CSeq* seq, std::int64_t uticks) {
    if (CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq))
        doc->SetAuxTime(uticks);
}

void CProgramTransportShell::SwitchHardwareProject(CSeq* seq) {
    if (CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq))
        shell::SwitchHardwareProject(doc);
}

void CProgramTransportShell::RefreshDocViews(CSeq* seq) {
    // The track views and console strips are views of the document: each redraws on a plain
    // update.
    if (CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq))
        doc->UpdateAllViews(nullptr);
}

ITransportStatusBar* CProgramTransportShell::GetStatusBar() {
    CMainFrame* frame = GetMainFrame();
    if (!frame)
        return nullptr;
    // The reference's address is cast, so a status bar of another class gives null instead of an
    // exception.
    auto* bar = dynamic_cast<CMainStatusBar*>(&frame->GetStatusBar());
    // A bar object whose window does not exist counts as no bar, so callers need just the null
    // test.
    return bar && bar->m_hWnd ? bar : nullptr;
}

void CProgramTransportShell::ClearQuarterFramePending() {
    if (CMainFrame* frame = GetMainFrame()) frame->m_bQuarterFramePending = FALSE;
}

// GetKeyState sets the high bit while the key is down, which makes its SHORT result negative. It
// reflects the thread's last retrieved message, not the key at this instant.
BOOL CProgramTransportShell::IsShiftDown() { return GetKeyState(VK_SHIFT) < 0 ? TRUE : FALSE; }

// The leading :: is needed here and in IsAudioEngineRunning below: without it the method would
// call itself without end.
std::int64_t CProgramTransportShell::GetTimeMsec() { return ::GetTimeMsec(); }

BOOL CProgramTransportShell::IsAudioEngineRunning() { return ::IsAudioEngineRunning() ? TRUE : FALSE; }

BOOL CProgramTransportShell::IsPlaySelection() {
    CMainFrame* frame = GetMainFrame();
    return frame ? frame->m_bPlaySelection : FALSE;
}

// Both the view and its list may be absent; either counts as an empty list.
std::int32_t CProgramTransportShell::GetPlayListCount() {
    CPlayListDoc* list = g_pPlayListView ? g_pPlayListView->GetPlayList() : nullptr;
    return list ? list->GetCount() : 0;
}

BOOL CProgramTransportShell::CanRecordIntoCurrentTrack(CSeq* seq) {
    if (!m_app.m_bAllowUnArmedRecord)
        return FALSE;
    CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq);
    // Without a document the track is null, and the test below then answers FALSE. Port 0 is a
    // valid port; a negative one means the track cannot be used.
    CTrack* track = doc ? doc->GetTrackById(doc->GetCurrentTrack()) : nullptr;
    // Tracks have no port lock yet, so a track with a MIDI output port may always be armed.
    return track && track->GetStrip().GetOutputPort() >= 0 ? TRUE : FALSE;
}

BOOL CProgramTransportShell::HasAutomationRecordEnabled(CSeq* seq) {
    if (!seq)
        return FALSE;
    // A raw pointer, so each path that obtained the groups must release them.
    IParamConnectionGroups* groups = nullptr;
    if (FAILED(seq->GetParamConnectionGroups(&groups)) || !groups)
        return FALSE;
    std::uint32_t armed = 0;
    const HRESULT hr = groups->GetRecordEnabledCount(&armed);
    // The count and result are already in locals, so the groups can go before the answer is
    // formed. A failed count answers FALSE whatever `armed` holds.
    groups->Release();
    return SUCCEEDED(hr) && armed > 0 ? TRUE : FALSE;
}

// Without a transport control nothing can have been requested, so the answer is FALSE.
BOOL CProgramTransportShell::IsAutomationWriteRequested() {
    CTransportControl* transport = GetTransportControl();
    return transport ? transport->IsAutomationWriteRequested() : FALSE;
}

IProjectDocument* CProgramTransportShell::GetProjectDocument(CSeq* seq) {
    return CQuorvaneDoc::GetDocFromSeq(seq);
}

// -1 stands for no document, so callers must not take the result for a track id untested.
std::int32_t CProgramTransportShell::GetCurrentTrackId(CSeq* seq) {
    CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq);
    return doc ? doc->GetCurrentTrack() : -1;
}

BOOL CProgramTransportShell::WillTrackRecord(CSeq* seq, CTrack* track) {
    CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq);
    return doc ? doc->WillTrackRecord(track) : FALSE;
}

BOOL CProgramTransportShell::IsAllowUnArmedRecord() { return m_app.m_bAllowUnArmedRecord != 0; }

std::int32_t CProgramTransportShell::NextRecordPass(CSeq* seq) {
    CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq);
    // Without a document there is no count to raise, and the pass is 1.
    return doc ? doc->RaiseRecordPassCount() : 1;
}

void CProgramTransportShell::ShowMessageById(UINT id) { m_app.ShowMessageById(id, 0); }

void CProgramTransportShell::ShowMessage(const CString& text) { m_app.ShowMessage(text.GetString(), 0); }

void CProgramTransportShell::SetStatusText(const CString& text) {
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusText(text);
}

// The value 0 plays the system's default sound; the call returns without waiting for it to finish.
void CProgramTransportShell::Beep() { MessageBeep(0); }

ISyncWaitFrame* CProgramTransportShell::GetSyncWaitFrame() { return GetMainFrame(); }

BOOL CProgramTransportShell::IsForegroundForSmpte() {
    // A missing entry counts as on, because the default is 1. The setting is read at each call, so
    // a change takes effect at the next one.
    return m_app.GetIniInt(u"ForegroundForSMPTE", 1) != 0 ? TRUE : FALSE;
}

// The document itself serves as the provider, so the pointer is good only as long as the document
// is open.
ITimePropertyHostProvider* CProgramTransportShell::GetTimeHostProvider(CSeq* seq) {
    return CQuorvaneDoc::GetDocFromSeq(seq);
}

// Marks the document changed and cannot clear the mark.
void CProgramTransportShell::SetDocModified(CSeq* seq) {
    if (CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq))
        doc->SetModifiedFlag(TRUE);
}

void CProgramTransportShell::NotifyAllDocs(std::int32_t hint, std::int64_t arg) {
    m_app.NotifyAllDocs(hint, static_cast<std::intptr_t>(arg));
}

// The flag lives in the main frame: without a frame the value is dropped, and IsPlaySelection
// answers FALSE.
void CProgramTransportShell::SetPlaySelection(BOOL on) {
    if (CMainFrame* frame = GetMainFrame())
        frame->m_bPlaySelection = on;
}

namespace {

ISelectionHolder* SelectionHolderOf(CSeq* seq) {
    // dynamic_cast passes null through, so a sequence without a document and a document of another
    // class both end as no holder.
    auto* doc = dynamic_cast<CQuorvaneMFCDoc*>(CQuorvaneDoc::GetDocFromSeq(seq));
    return doc ? doc->GetSelectionHolder() : nullptr;
}

}  // namespace

// Without a holder `from` and `thru` are not written, so callers must test the result before using
// them, as OnLoopFromSelection does.
BOOL CProgramTransportShell::GetSelectedRange(CSeq* seq, std::int64_t* from, std::int64_t* thru) {
    ISelectionHolder* holder = SelectionHolderOf(seq);
    return holder ? holder->GetSelectedRange(from, thru) : FALSE;
}

BOOL CProgramTransportShell::IsClipSelected(CSeq* seq, CStream* clip) {
    ISelectionHolder* holder = SelectionHolderOf(seq);
    return holder ? holder->ContainsClip(clip) : FALSE;
}

BOOL CProgramTransportShell::IsSetNowTimeWithGapping() { return shell::GetSetNowTimeWithGapping(); }

BOOL CProgramTransportShell::GetSelectionTimes(CSeq* seq, CXTime* from, CXTime* thru) {
    ISelectionHolder* holder = SelectionHolderOf(seq);
    return holder ? holder->GetTimeRange(from, thru) : FALSE;
}

// FALSE without a holder tells the caller that the selection was not changed.
BOOL CProgramTransportShell::SetSelectionTimes(CSeq* seq, const CXTime& from, const CXTime& thru) {
    ISelectionHolder* holder = SelectionHolderOf(seq);
    return holder ? holder->SetTimeRange(from, thru) : FALSE;
}

void CProgramTransportShell::ApplyDocMetronome(CSeq* seq) {
    if (CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq))
        doc->ApplyMetronome();
}

// Moves the now time alone. CTransportSetupCommands::GoTo calls SetDocAuxTime as well to keep the
// two together.
void CProgramTransportShell::SetDocNowTime(CSeq* seq, const CXTime& time) {
    if (CQuorvaneDoc* doc = CQuorvaneDoc::GetDocFromSeq(seq))
        doc->SetNowTime(time);
}

// Read from the settings at each call; 0 when there is no entry.
std::int32_t CProgramTransportShell::GetPanicStrength() { return m_app.GetIniInt(u"PanicStrength", 0); }
