/*
 * Sorts the events of shared record streams into new streams on the tracks that recorded. For each
 * record stream, each MIDI event gets a port and a channel, and every recording track whose filter
 * accepts that pair gets a copy. Events that came from a soft synth must also pass
 * TrackPlaysSource, unless echo to all tracks is on. Target streams are made on first need, so a
 * track that receives nothing gets none. A record stream without audio is destroyed once its
 * events are spread.
 */
#include "ui/shell/recorded_input.h"

#include <cstdint>

#include "midi/host/synth_rack.h"
#include "midi/ports/port_enum.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/recorded_events.h"
#include "model/streams/stream.h"
#include "platform/com/unknown.h"

namespace shell {
namespace {

// Lies outside the channels 0 to 15 that are tried, so it cannot be mistaken for a match.
constexpr std::int32_t kNoChannel = -1;

// An empty willRecord gives an empty list, and the distribution then returns S_OK with the record
// streams as they were.
std::vector<CTrack*> CollectRecordingTracks(CSeq* project, const WillTrackRecordFn& willRecord) {
    std::vector<CTrack*> tracks;
    const std::int32_t count = project->GetTrackCount(TRUE);
    for (std::int32_t position = 0; position < count; ++position) {
        CTrack* track = nullptr;
        if (SUCCEEDED(project->GetTrack(position, &track)) && track && willRecord &&
            willRecord(track))
            tracks.push_back(track);
    }
    return tracks;
}

// The channel a non-channel event is filed under: the first channel that a
// recording track's filter takes from the event's port, the last track with
// such a channel deciding.
std::int32_t ChannelFromFilters(const std::vector<CTrack*>& tracks, std::uint32_t port) {
    // The break leaves only the channel loop, so later tracks overwrite the result: if one track
    // accepts 3 and 5 and the next accepts 9, the answer is 9. A track that accepts nothing keeps
    // the earlier value.
    std::int32_t channel = kNoChannel;
    for (CTrack* track : tracks) {
        for (std::int32_t c = 0; c < 16; ++c) {
            if (track->GetStrip().inputFilter.Accepts(port, c)) {
                channel = c;
                break;
            }
        }
    }
    return channel;
}

// Input a soft synth sent back reaches a track only when the track plays
// that synth: its output port is the synth's port and the synth's host face
// is the object the input came from.
bool TrackPlaysSource(CSeq* project, CTrack* track, const void* source) {
    const COutPortEnum ports(project);
    const std::int32_t port = track->GetStrip().GetOutputPort();
    if (!ports.IsSynthPort(port))
        return false;
    auto* rack = dynamic_cast<CSynthRack*>(project->GetSynthRack());
    if (!rack)
        return false;
    platform::com::ComPtr<IUnknown> face;
    // Attach takes over the pointer without adding a reference, and the ComPtr releases it on
    // return. The match below is by object address.
    face.Attach(rack->GetSynthAudioOut(ports.GetSynthIndex(port)));
    return face && static_cast<const void*>(face.Get()) == source;
}

}  // namespace

HRESULT DistributeRecordedEvents(CSeq* project, const WillTrackRecordFn& willRecord,
                                 std::vector<CStream*>* recordStreams,
                                 std::vector<CStream*>* newStreams) {
    if (!project || !recordStreams || !newStreams)
        return E_POINTER;
    const std::vector<CTrack*> tracks = CollectRecordingTracks(project, willRecord);
    if (tracks.empty())
        return S_OK;
    const bool echoToAll = GetEchoDxiInputToAllMidiTracks() != 0;

    // Runs backwards because the erase at the end of the loop shifts the later entries down. Those
    // have been visited already, so no stream is skipped.
    for (std::size_t i = recordStreams->size(); i-- > 0;) {
        CStream* record = (*recordStreams)[i];
        if (!record)
            continue;
        // The target streams of this record stream, by recording track.
        std::vector<CStream*> targets(tracks.size(), nullptr);
        bool holdsAudio = false;
        const std::int32_t count = record->GetEventCount();
        for (std::int32_t e = 0; e < count; ++e) {
            CEvent event;
            record->GetEventCopy(&event, e);
            if (event.GetKind() == CEvent::WAVE) {
                holdsAudio = true;
                continue;
            }
            const std::uint32_t port = event.GetOwnerWord();
            const std::int32_t channel = event.IsChannelKind()
                                             ? static_cast<std::int32_t>(event.GetChannel())
                                             : ChannelFromFilters(tracks, port);
            if (channel == kNoChannel)
                continue;
            // A null source means no synth restriction, and the input filters alone decide. With
            // echo on, the source is not even looked up.
            const void* source = echoToAll ? nullptr : TakeRecordedEventPort(record, event);
            for (std::size_t t = 0; t < tracks.size(); ++t) {
                CTrack* track = tracks[t];
                if (source && !TrackPlaysSource(project, track, source))
                    continue;
                if (!track->GetStrip().inputFilter.Accepts(port, channel))
                    continue;
                // A reference into targets, so the stream made here is reused for this track's
                // later events from the same record stream.
                CStream*& target = targets[t];
                if (!target) {
                    target = CStream::CreateStream(track, 0, CStream::kPending);
                    if (!target)
                        return E_OUTOFMEMORY;
                    target->SetTakeNumber(record->GetTakeNumber());
                    // Counted on from the takes the track already holds.
                    const std::int32_t recorded = record->GetClipPtr() ? record->GetTakeIndex() : 0;
                    // With a recorded take index of 1 and a track that counts 3 takes, the new
                    // index is 3.
                    target->SetTakeIndex(recorded + track->GetTakeCount() - 1);
                    newStreams->push_back(target);
                }
                // On failure the target is already in newStreams, so the caller can still reach
                // the partly filled stream.
                if (!target->AppendEvent(event))
                    return E_OUTOFMEMORY;
            }
        }
        // Done while the record stream still exists, as the stream itself identifies the entries
        // to drop. It runs for streams that stay because of their audio as well.
        ForgetRecordedEventPorts(record);
        if (!holdsAudio) {
            recordStreams->erase(recordStreams->begin() + static_cast<std::ptrdiff_t>(i));
            CStream::DestroyStream(record);
        }
    }
    return S_OK;
}

}  // namespace shell
