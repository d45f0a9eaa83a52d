/*
 * Answers which project, document and window are active, and finds or makes a stream on a given
 * track. FindOrCreateTrackStream first searches an existing track and falls back on
 * CreateTrackStream, which makes the track and the stream as needed under an edit guard. A failed
 * creation gives null, with a message only if the caller asks for a report; document hints are
 * likewise sent on request.
 */
#include "ui/commands/command_context.h"

#include "foundation/threads/seq_edit_guard.h"
#include "interfaces/project_document.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/undo/undo_services.h"
#include "platform/ui/mdi.h"
#include "platform/ui/win_app.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/view_frames.h"

namespace commands {

namespace {

constexpr std::int32_t kHintStream = IProjectDocument::kHintTrackExchanged;
constexpr std::int32_t kHintTrack = IProjectDocument::kHintTrackTouched;

// The first stream of the track of the class, or that has no class yet.
CStream* FirstStreamOfClass(CTrack* track, std::int32_t streamClass) {
    const std::int32_t count = track ? track->GetStreamCount() : 0;
    for (std::int32_t i = 0; i < count; ++i) {
        CStream* stream = track->GetStreamAt(i);
        // Class -1 matches any request, so an unclassed stream standing earlier on the track wins
        // over a later one of the wanted class.
        if (stream && (stream->IsStreamClass(streamClass) || stream->GetStreamClass() == -1))
            return stream;
    }
    return nullptr;
}

CTrack* TrackOf(CSeq* seq, std::int32_t trackId) {
    CTrack* track = nullptr;
    // The pointer counts only if the call succeeded; a failure is read as no such track.
    return SUCCEEDED(seq->GetTrackById(trackId, &track)) ? track : nullptr;
}

void ReportCannotCreate(BOOL report) {
    if (!report)
        return;
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessageById(kCannotCreateTrackText, 0);
}

void NotifyDocOf(CSeq* seq, std::int32_t hint, std::int32_t trackId) {
    if (IProjectDocument* doc = GetDocFromSeq(seq))
        doc->Notify(nullptr, hint, trackId);
}

}  // namespace

CSeq* GetActiveSeq() {
    CBaseDocument* doc = GetActiveBaseDocument();
    return doc ? doc->GetSeq() : nullptr;
}

// Null also when the active document is of another type.
CQuorvaneDoc* GetActiveDoc() { return dynamic_cast<CQuorvaneDoc*>(GetActiveViewDocument()); }

CFrameWnd* GetActiveFrame(int) { return GetProgramActiveFrame(); }

// The leading :: picks the global function; without it this one would call itself.
CMainFrame* GetMainFrame() { return ::GetMainFrame(); }

CMDIClient* GetMDIClientWnd() { return GetMainFrame()->GetMDIClient(); }

BOOL IsActiveChildMaximized() {
    CMainFrame* frame = GetMainFrame();
    if (!frame)
        return FALSE;
    BOOL maximized = FALSE;
    if (!frame->MDIGetActive(&maximized))
        return FALSE;
    return maximized ? TRUE : FALSE;
}

CStream* CreateTrackStream(CSeq* seq, std::int32_t trackId, std::int32_t streamClass, BOOL report, BOOL notify) {
    if (!seq)
        return nullptr;
    // Held to the end of the function, so that making the track, making the stream and sending the
    // hints all fall under one guard.
    CSeqEditGuard guard(seq, CSeqEditGuard::kNotifyDocument);
    CTrack* track = TrackOf(seq, trackId);
    if (!track) {
        track = CTrack::CreateTrack(seq, trackId, 0, 1);
        if (!track) {
            ReportCannotCreate(report);
            return nullptr;
        }
        track->SetMute(FALSE);
        if (notify)
            NotifyDocOf(seq, kHintTrack, trackId);
    }
    // The class only steers the search: streamClass is not passed on when a stream is created.
    CStream* stream = FirstStreamOfClass(track, streamClass);
    if (!stream)
        stream = CStream::CreateStream(track, 1, 0);
    if (!stream) {
        ReportCannotCreate(report);
        return nullptr;
    }
    if (notify)
        NotifyDocOf(seq, kHintStream, trackId);
    return stream;
}

CStream* FindOrCreateTrackStream(CSeq* seq, std::int32_t trackId, std::int32_t streamClass, BOOL report,
                                 BOOL notify, BOOL* created) {
    if (seq) {
        if (CStream* stream = FirstStreamOfClass(TrackOf(seq, trackId), streamClass)) {
            if (created)
                *created = FALSE;
            return stream;
        }
    }
    // Set before the attempt, so TRUE means that no fitting stream was found; whether one was made
    // shows in the returned pointer.
    if (created)
        *created = TRUE;
    return CreateTrackStream(seq, trackId, streamClass, report, notify);
}

}  // namespace commands
