/*
 * Finds the project, document and track behind a stream by walking up its parents, and answers
 * null or -1 when a link is absent. The change notice builds on these lookups: it collects the ids
 * of the affected tracks in a set, then notifies the document once per id. Two separate flags hold
 * the transport state.
 */
#include "model/undo/undo_records_support.h"

#include "model/seq/seq.h"
#include "model/streams/stream.h"
#include "model/streams/stream_imp.h"
#include "model/undo/undo_services.h"

namespace {
bool g_recording = false;
bool g_playing = false;
}  // namespace

void SetTransportRecordingFlag(bool recording) { g_recording = recording; }
bool IsTransportRecordingFlag() { return g_recording; }
void SetTransportPlayingFlag(bool playing) { g_playing = playing; }
bool IsTransportPlayingFlag() { return g_playing; }

namespace undo_records {

CSeq* SeqOfStream(CStream* stream) {
    // The cast is checked at run time, so a grandparent of another type gives null.
    return stream ? dynamic_cast<CSeq*>(stream->GetGrandParent()) : nullptr;
}

IProjectDocument* DocOfStream(CStream* stream) {
    CSeq* seq = SeqOfStream(stream);
    return seq ? GetDocFromSeq(seq) : nullptr;
}

std::int32_t TrackIdOfStream(CStream* stream) {
    CBaseSeqCont* track = stream ? stream->GetParent() : nullptr;
    return track ? track->GetIndex() : -1;
}

void CollectSharingTracks(CStream* stream, CSeq* seq, std::set<std::int32_t>* ids) {
    if (!stream)
        return;
    const CSet<IStreamDataOwner*>* owners = stream->GetDataOwners();
    // Without an owners list the stream counts as its own only user.
    if (!owners) {
        if (SeqOfStream(stream) == seq)
            ids->insert(TrackIdOfStream(stream));
        return;
    }
    for (int i = 0; i < owners->GetCount(); ++i) {
        // Two sharers on one track add the same id, which the set keeps once.
        CStream* sharer = owners->GetAt(i)->GetOwnerStream();
        if (sharer && sharer->GetParent() && SeqOfStream(sharer) == seq)
            ids->insert(TrackIdOfStream(sharer));
    }
}

void NotifyEventChange(CStream* stream, void* sender, IProjectDocument* doc) {
    CSeq* seq = SeqOfStream(stream);
    if (!doc)
        doc = seq ? GetDocFromSeq(seq) : nullptr;
    if (!doc)
        return;
    // The ids are complete before the first notice goes out, so a handler that alters the owners
    // list cannot disturb the loop.
    std::set<std::int32_t> ids;
    CollectSharingTracks(stream, seq, &ids);
    if (stream->HasSharerInProject())
        sender = nullptr;
    for (const std::int32_t id : ids)
        doc->Notify(sender, IProjectDocument::kHintTrackTouched, id);
}

}  // namespace undo_records
