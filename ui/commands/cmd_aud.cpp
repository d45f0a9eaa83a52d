/*
 * Runs one offline effect over the audio events of a selection and reports audio failures. DoIt
 * first walks the working streams to detach shared data, then walks the events with m_phase 0 to
 * fill a temporary list, hands that list to the derived Process, and walks the events again with
 * m_phase 1 so that loop repeats follow the edit. The Visit overloads are the callbacks of these
 * walks and share m_workList, m_phase and m_walkFailed with DoIt. Prepare has to come first,
 * because DoIt reads the audio document stored there.
 */
#include "ui/commands/cmd_aud.h"

#include <memory>
#include <new>

#include "audio/data/aud_document.h"
#include "audio/data/aud_error.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_fx.h"
#include "audio/data/aud_track.h"
#include "audio/data/status/last_audio_error.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "ui/commands/command_context.h"
#include "ui/commands/duper_swapper.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"

namespace {

AudioErrorMessageSink g_audioErrorSink = nullptr;

CAudEvent* AudioOf(CEvent* event) {
    if (!event || event->GetKind() != CEvent::WAVE)
        return nullptr;
    return dynamic_cast<CAudEvent*>(event->GetAudioEvent());
}

void ShowAudioErrorText(const std::u16string& text) {
    if (g_audioErrorSink) {
        g_audioErrorSink(text);
        return;
    }
    if (CQuorvaneApp* app = GetQuorvaneApp())
        app->ShowMessage(text.c_str(), 0);
}

}  // namespace

void SetAudioErrorMessageSink(AudioErrorMessageSink sink) { g_audioErrorSink = sink; }

BOOL ReportLastAudioErrorFor(CSeq* project) {
    auto* audio = project ? dynamic_cast<CAudDocument*>(project->GetAudioDocument()) : nullptr;
    IErrorUI* reporter = audio ? audio->GetErrorUI() : nullptr;
    if (reporter && reporter->HasError()) {
        reporter->Show();
        return FALSE;
    }
    std::u16string text;
    // Formatting only peeks at the status, so it has to come before the take. The take runs even
    // when there is no text to show, so a cancel is consumed without a message.
    const bool pending = FormatLastAudioError(&text);
    TakeLastAudioError();
    if (pending)
        ShowAudioErrorText(text);
    return FALSE;
}

BOOL ReportLastAudioError() {
    CQuorvaneDoc* doc = commands::GetActiveDoc();
    return ReportLastAudioErrorFor(doc ? doc->GetSeq() : nullptr);
}

CCmdAud::~CCmdAud() = default;

BOOL CCmdAud::Prepare(CSelection* selection, CDuperSwapper* journal) {
    return CCmdAudBase::Prepare(selection, journal);
}

int CCmdAud::Visit(CSelection*, CStream* stream) {
    // The events are rewritten: the working stream gets its own copies, so
    // the project's events (and the files they name) stay as they were.
    if (stream && stream->GetAudioEventCount() > 0 && !stream->DetachSharedData()) {
        // The flag lets DoIt fail even if the stopped walk itself reports success.
        m_walkFailed = TRUE;
        return IForEachStream::kStop;
    }
    return 0;
}

int CCmdAud::Visit(CSelection* selection, CStream* stream, std::int32_t index) {
    std::int32_t start = 0;
    std::int32_t end = 0;
    CAudEvent* audio = AudioOf(stream->GetEventSamples(index, &start, &end));
    if (!audio)
        return kNext;
    // The second walk adds nothing to the list; it only lets looped streams carry the edited event
    // over to its repeats.
    if (m_phase == 1) {
        if (stream->IsLoopEnabled())
            stream->PropagateSliceEdit(index);
        return kNext;
    }
    // The first audio event whose track is found sets position and name. A failed lookup leaves
    // -1, so the next audio event tries again.
    if (m_trackPosition < 0 && stream->GetTrack()) {
        // The working copy may hold only duplicates: the order is the project's.
        CSeq* seq = m_journal ? m_journal->GetProjectSeq() : selection->GetSeq();
        const std::int32_t id = stream->GetTrack()->GetTrackId();
        CTrack* track = nullptr;
        if (seq && SUCCEEDED(seq->GetTrackById(id, &track)) && track) {
            m_trackPosition = seq->GetTrackIndex(id);
            m_trackName = track->GetName(TRUE).GetString();
        }
    }
    // GetClip hands out a reference; the list's entry only points at it.
    CClip* clip = stream->GetClip();
    m_workList->InsertEvent(start, audio, clip, nullptr, true);
    if (clip)
        clip->Release();
    return kNext;
}

BOOL CCmdAud::DoIt(CSelection* working) {
    auto* document = dynamic_cast<CAudDocument*>(m_audioDoc);
    if (!working || !document)
        return FALSE;
    m_walkFailed = FALSE;
    if (!working->ForEachSelectedStream(this, FALSE, 0) || m_walkFailed)
        return FALSE;

    std::unique_ptr<CAudTrack> list(new (std::nothrow) CAudTrack());
    if (!list || !list->GetEventList())
        return FALSE;
    list->SetDocument(document);
    m_workList = list.get();
    m_trackPosition = -1;
    m_trackName.clear();
    m_phase = 0;
    // Declared after the unique_ptr and therefore destroyed before it: the borrowed events leave
    // the list before the list is deleted, on each return below.
    struct ListEnd {
        CCmdAud* command;
        CAudTrack* list;
        ~ListEnd() {
            // The events belong to the working streams, not to the list.
            list->ClearEvents();
            list->SetDocument(nullptr);
            command->m_workList = nullptr;
        }
    } end{this, list.get()};

    if (!working->ForEachSelectedEvent(this, FALSE, FALSE, 0))
        return FALSE;
    // An empty list skips Process but is no failure.
    if (m_workList->GetEventCount() > 0 && !Process(working))
        return FALSE;
    // The order matters: repeats can only follow an event that Process has already edited.
    m_phase = 1;
    return working->ForEachSelectedEvent(this, FALSE, FALSE, 0) ? TRUE : FALSE;
}

BOOL CCmdAud::ApplyEffect(CAudFx* effect) {
    if (!effect)
        return FALSE;
    if (effect->ApplyToTrackRange(m_workList, m_trackName, m_fromSamples, m_thruSamples))
        return TRUE;
    // A cancel is tested before reporting, so it ends in FALSE without a message.
    if (effect->IsCancelled())
        return FALSE;
    return ReportLastAudioError();
}
