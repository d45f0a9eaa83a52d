// A stream's audio written into wave files: rendering the first clip into a
// new project file, making outside audio local, exporting, and the
// broadcast-wave description of a written file.
#include "model/streams/stream_audio_files.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/text/path_utils.h"
#include "interfaces/audio_document.h"
#include "interfaces/audio_event_payload.h"
#include "interfaces/seq_aud_bridge.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "model/seq/track.h"
#include "model/streams/loop_marker_manager.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/tempo_map.h"

namespace {

// Stays null until SetStreamAudioFiles is called, so each user tests it first. The release store
// pairs with the acquire load: a thread that sees the pointer also sees the setup done before it
// was stored.
std::atomic<IStreamAudioFiles*> g_files{nullptr};
// Relaxed access is enough because no other data is published through this flag; FillBroadcastInfo
// only tests it for nonzero.
std::atomic<std::uint32_t> g_addOffsetToBwf{0};

// Name kinds of new wave files.
constexpr std::int32_t kLocalAudioName = 1;
constexpr std::int32_t kRenderedAudioName = 3;

// The cast gives null when the stream has no grandparent or it is not a sequence, so callers must
// test the result.
CSeq* SeqOf(CStream* stream) {
    return dynamic_cast<CSeq*>(stream->GetGrandParent());
}

CTrack* OwningTrack(CStream* stream) {
    return dynamic_cast<CTrack*>(stream->GetTrack());
}

// Looks at event 0 only. An empty stream and a first event that is not a wave both give null, so
// one test covers both.
IAudioEventPayload* FirstAudio(CStream* stream) {
    if (stream->GetEventCount() == 0)
        return nullptr;
    CEvent* event = stream->GetEvent(0);
    return event->GetKind() == CEvent::WAVE ? event->GetAudioEvent() : nullptr;
}

// The arguments reach CString::Format unchanged, so a string for %s must be passed as its
// GetString() pointer.
CString Format(const char16_t* format, auto... args) {
    CString out;
    out.Format(format, args...);
    return out;
}

}  // namespace

void SetStreamAudioFiles(IStreamAudioFiles* files) {
    g_files.store(files, std::memory_order_release);
}
IStreamAudioFiles* GetStreamAudioFiles() {
    return g_files.load(std::memory_order_acquire);
}

void SetAddOffsetToBwfTimestamps(std::uint32_t value) {
    g_addOffsetToBwf.store(value, std::memory_order_relaxed);
}
std::uint32_t GetAddOffsetToBwfTimestamps() {
    return g_addOffsetToBwf.load(std::memory_order_relaxed);
}

// A stream with a loop value answers 0 without its sources being counted.
BOOL CStream::HasMultipleAudioSources() {
    if (GetLoopValue() != 0)
        return 0;
    IAudioEventPayload* audio = FirstAudio(this);
    IStreamAudioFiles* files = GetStreamAudioFiles();
    return audio && files && files->GetSourceCount(*audio) > 1 ? 1 : 0;
}

namespace {

// Writes the clip into a new file of the project and, only once that
// succeeded, lets the clip read its audio from there.
int RenderIntoNewFile(CStream* stream, IAudioEventPayload* audio, std::int32_t nameKind,
                      bool withBroadcast) {
    IStreamAudioFiles* files = GetStreamAudioFiles();
    CSeq* seq = SeqOf(stream);
    if (!files || !seq || !seq->GetAudioDocument())
        return 0;
    CTrack* track = OwningTrack(stream);
    std::u16string path;
    // A stream without a track passes -1 as the track index. Success with an empty path is still
    // treated as failure.
    if (FAILED(files->CreateWaveFileForEvent(seq->GetAudioDocument(), nameKind,
                                             track ? track->GetIndex() : -1, &path)) ||
        path.empty())
        return 0;
    IBroadcastInfo* broadcast = withBroadcast ? files->NewBroadcastInfo() : nullptr;
    if (broadcast)
        stream->FillBroadcastInfo(broadcast);
    const std::int32_t written =
        files->RenderEventToWaveFile(*audio, seq->GetAudioDocument()->GetSampleRate(), path.c_str(),
                                     files->GetChannelCount(*audio), nullptr, broadcast);
    // The record has to live through the render, and it is released before the result is checked
    // so that a failed render frees it too.
    if (broadcast)
        broadcast->Delete();
    // Only exactly 1 counts as written; otherwise the clip keeps its present audio source.
    if (written != 1)
        return 0;
    return SUCCEEDED(files->ReplaceWithFile(*audio, path.c_str())) ? 1 : 0;
}

}  // namespace

int CStream::RenderAudioToNewFile() {
    if (GetLoopValue() != 0)
        return 0;
    IAudioEventPayload* audio = FirstAudio(this);
    return audio ? RenderIntoNewFile(this, audio, kRenderedAudioName, false) : 0;
}

// Without force, the bridge must report audio outside the project folder. Force skips that test,
// but a marked source still stops the work.
int CStream::MakeAudioLocal(BOOL force) {
    CSeq* seq = SeqOf(this);
    IAudioEventPayload* audio = FirstAudio(this);
    if (!seq || !audio || GetStreamClass() != kClassAudio)
        return 0;
    ISeqAudBridge* bridge = seq->GetAudioBridge();
    if (!force && (!bridge || !bridge->HasAudioOutsideProjectFolder(this)))
        return 0;
    if (bridge && bridge->HasMarkedSource(this))
        return 0;
    // RenderIntoNewFile handles just the first event, so a loop with several audio events goes to
    // the bridge, and without a bridge gives 0.
    if (GetAudioEventCount() > 1 && GetLoopValue() != 0)
        return bridge ? bridge->MakeLoopAudioLocal(this) : 0;
    IStreamAudioFiles* files = GetStreamAudioFiles();
    // The new file gets a broadcast record only when the clip's time reference reads -1; this must
    // be asked before the render switches the clip to the new file.
    const bool needsReference = files && files->GetBextTimeReference(*audio) == -1;
    return RenderIntoNewFile(this, audio, kLocalAudioName, needsReference);
}

int CStream::MarkExternalAudio() {
    CSeq* seq = SeqOf(this);
    if (!seq || !seq->GetAudioBridge())
        return 0;
    return seq->GetAudioBridge()->MarkExternalFiles(this);
}

// Works on a copy of the first clip, so the stream's own events keep their audio. Returns 0 when
// something required is absent, otherwise the renderer's result, or 1 for a loop with nothing to
// write.
int CStream::ExportToWaveFile(const WCHAR* path, BOOL withDescription) {
    IStreamAudioFiles* files = GetStreamAudioFiles();
    CSeq* seq = SeqOf(this);
    if (!path || !*path || GetStreamClass() != kClassAudio || !files || !seq ||
        !seq->GetAudioDocument())
        return 0;
    IAudioEventPayload* first = FirstAudio(this);
    if (!first)
        return 0;
    std::vector<std::int32_t> slices;
    const bool loop = IsLoopEnabled() || GetLoopValue() != 0;
    IAudioEventPayload* copy = nullptr;
    if (!loop) {
        copy = first->CloneEvent();
    } else {
        CStreamLoopRemix* remix = GetLoopRemix();
        if (!remix)
            return 0;
        const std::int32_t n = remix->GetEventCountAt(1);
        if (n <= 0)
            return 1;  // nothing to write
        copy = first->CloneEvent();
        // Starts at 1 because the copy already holds event 0. Each piece goes in at the copy's
        // current length, which is read again on every pass: with lengths 1000, 500 and 500 the
        // inserts land at 1000 and 1500.
        for (std::int32_t i = 1; copy && i < n && i < GetEventCount(); ++i) {
            IAudioEventPayload* next = GetEvent(i)->GetAudioEvent();
            if (!next || files->InsertAudio(*copy, *next, copy->GetLength()) != 1) {
                // The copy belongs to this function, so it must be released on this early exit as
                // well.
                copy->DeleteEvent();
                return 0;
            }
        }
        const CLoopMarkerManager& markers = remix->GetMarkerManager();
        // Only markers that are both automatic and deleted are skipped; a deleted marker of
        // another kind still yields a slice.
        for (const CLoopMarkerManager::Marker& marker : markers.GetMarkers())
            if (!(marker.kind == CLoopMarkerManager::kAutomatic && marker.deleted))
                slices.push_back(markers.ScaleTicks(marker.position));
    }
    if (!copy)
        return 0;
    IBroadcastInfo* broadcast = withDescription ? files->NewBroadcastInfo() : nullptr;
    if (broadcast)
        FillBroadcastInfo(broadcast);
    // A loop passes its slice list even when it is empty, while a plain clip passes null.
    const std::int32_t result = files->RenderEventToWaveFile(
        *copy, seq->GetAudioDocument()->GetSampleRate(), path, files->GetChannelCount(*copy),
        loop ? &slices : nullptr, broadcast);
    if (broadcast)
        broadcast->Delete();
    copy->DeleteEvent();
    return result;
}

// Without a sequence or a track the record is left as it came; the caller keeps ownership either
// way.
void CStream::FillBroadcastInfo(IBroadcastInfo* record) {
    if (!record)
        return;
    CSeq* seq = SeqOf(this);
    CTrack* track = OwningTrack(this);
    if (!seq || !track)
        return;
    std::int32_t start = 0;
    std::int32_t end = 0;
    if (GetEventCount() > 0)
        GetEventSamples(0, &start, &end);

    CString project;
    if (ISeqDocuments* documents = GetSeqDocuments())
        project = CString(documents->GetDocumentPath(seq).c_str());
    // A document path is cut down to its bare name, so a path ending in Demo.ext gives Demo. The
    // fallback from the sequence is used whole.
    if (project.IsEmpty()) {
        project = seq->GetFilePath();
    } else {
        StripPath(&project);
        RemoveExtension(&project);
    }

    // Track indexes count from zero, so index 2 is shown as "Track 3", or "Track 3 (Bass)" when
    // the track is named.
    const std::int32_t position = seq->GetTrackIndex(track->GetIndex()) + 1;
    const CString trackName = track->GetName(TRUE);
    const CString label = trackName.IsEmpty()
                              ? Format(u"Track %d", position)
                              : Format(u"Track %d (%s)", position, trackName.GetString());
    const CString streamName = GetName(TRUE);
    const CString description =
        streamName.IsEmpty()
            ? Format(u"Audio in track %s in project '%s'", label.GetString(), project.GetString())
            : Format(u"%s - Audio in track %s in project '%s'", streamName.GetString(),
                     label.GetString(), project.GetString());
    record->SetDescription(description.GetString());
    // A negative start is raised to 0 before the offset is added: start -500 with an offset of
    // 48000 samples gives 48000, not 47500.
    std::int64_t reference = start < 0 ? 0 : start;
    if (GetAddOffsetToBwfTimestamps() != 0) {
        CTempoMap* tempo = seq->GetTempoMap();
        IAudioDocument* document = seq->GetAudioDocument();
        // The frame rate test also guards the division below.
        if (tempo && document && tempo->GetFrameRate() > 0.0) {
            // Frames become seconds, then samples: an offset of 90 at 30 frames per second is 3
            // seconds, or 144000 samples at 48000 Hz.
            const double seconds = tempo->GetSmpteOffset() / tempo->GetFrameRate();
            reference += std::llround(seconds * document->GetSampleRate());
        }
    }
    // A negative offset can pull the sum below zero, and the unsigned cast would turn that into a
    // huge position, hence the second clamp.
    record->SetTimeReference(static_cast<std::uint64_t>(reference < 0 ? 0 : reference));
    record->SetOriginator(seq->GetOriginatorText().GetString());
}
