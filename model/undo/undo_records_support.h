// Helpers the data model's undo records share: finding a stream's project
// and document, the per-track change notices for an edited event list, and
// the transport flags the shell keeps up to date (a recording pass running,
// playback running). User-interface thread only.
#pragma once

#include <cstdint>
#include <set>

#include "interfaces/project_document.h"

class CSeq;
class CStream;

// Set by the shell while a recording pass runs / while the transport plays.
void SetTransportRecordingFlag(bool recording);
bool IsTransportRecordingFlag();
void SetTransportPlayingFlag(bool playing);
bool IsTransportPlayingFlag();

namespace undo_records {

// The project the stream's track belongs to, or null.
CSeq* SeqOfStream(CStream* stream);
IProjectDocument* DocOfStream(CStream* stream);
// The id of the stream's track, or -1 without one.
std::int32_t TrackIdOfStream(CStream* stream);
// The track ids of every stream that shares the stream's events and lies in
// the given project.
void CollectSharingTracks(CStream* stream, CSeq* seq, std::set<std::int32_t>* ids);
// Tells the stream's document once per track sharing its events (hint 15);
// the sender is dropped when the events have a sharer elsewhere in the
// project.
// `doc` null: the document of the stream's project.
void NotifyEventChange(CStream* stream, void* sender, IProjectDocument* doc = nullptr);

}  // namespace undo_records
