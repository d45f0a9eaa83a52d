// After a project was read: streams that mix audio with other events, and
// the controller streams of audio tracks, are spread over streams that hold
// one kind of event each.
#include <map>
#include <new>

#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/seq_load_state.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"

// Two events may share a stream when their keys are equal. WAVE and SHAPE are tested before the
// flag, so they keep keys of their own in both modes; with audioKey set, the rest falls together
// under 0.
std::uint32_t CSeq::EventClassKey(const CEvent& event, BOOL audioKey) {
    const std::uint32_t s = event.GetKind();
    if (s == CEvent::WAVE || s == CEvent::SHAPE)
        return s;
    if (audioKey)
        return 0;
    switch (s) {
        case CEvent::RPN:
        case CEvent::NRPN:
        case CEvent::CONTROL: {
            const std::uint32_t number = static_cast<std::uint32_t>(event.GetControlNumber());
            // Control number, channel and kind all enter the key. For number 7 on channel 2, 7 | 2
            // << 8 is 0x0207, which moves up to 0x02070000 before the kind is or-ed in, so the
            // same number on another channel gets another stream.
            return ((number | std::uint32_t{event.GetChannel()} << 8) << 16) | s;
        }
        case CEvent::SYSXDATA:
        case CEvent::kValue16:
        case CEvent::SYSX:
            return CEvent::SYSXDATA;
        default:
            return 0;
    }
}

// Works in two passes: streams taken as pure claim their key as its home, then the events of the
// others move to the home of their key. Past the null check the list is emptied even on failure,
// because some of its streams may have been destroyed.
HRESULT CSeq::SplitStreamsByEventClass(std::vector<CStream*>* streams, BOOL audioKey) {
    if (!streams)
        return E_POINTER;
    std::map<std::uint32_t, CStream*> homes;
    std::vector<CStream*> homeOrder;

    // Streams of one class give their key a home first.
    std::vector<CStream*> set;
    for (CStream* stream : *streams) {
        // These streams are examined event by event. Catching the empty ones here also guarantees
        // that event 0 exists below.
        if (stream->GetMixState() == 1 || stream->GetStreamClass() == 0 ||
            stream->GetEventCount() == 0) {
            set.push_back(stream);
            continue;
        }
        // The first event alone decides for the whole stream, so a caller that doubts a stream
        // must set its mix state to 1 beforehand.
        const std::uint32_t key = EventClassKey(*stream->GetEvent(0), audioKey);
        if (homes.emplace(key, stream).second) {
            homeOrder.push_back(stream);
        } else {
            stream->SetMixState(2);
            set.push_back(stream);
        }
    }

    HRESULT result = S_OK;
    {
        CImportNestingScope importing;
        for (CStream* s : set) {
            bool becameHome = false;
            // Runs backwards so that deleting event i leaves the indexes still to be visited
            // unchanged.
            for (std::int32_t i = s->GetEventCount() - 1; i >= 0 && SUCCEEDED(result); --i) {
                const std::uint32_t key = EventClassKey(*s->GetEvent(i), audioKey);
                auto found = homes.find(key);
                if (found == homes.end()) {
                    CStream* home = nullptr;
                    // A stream can become a home once at most. One that holds audio may do so only
                    // for WAVE, so its audio stays put and the other kinds go to clones.
                    if (!becameHome && (s->GetAudioEventCount() == 0 || key == CEvent::WAVE)) {
                        home = s;
                        becameHome = true;
                    } else {
                        home = s->Clone(s->GetTrack(), 0, 1, nullptr);
                        if (!home) {
                            result = E_OUTOFMEMORY;
                            break;
                        }
                    }
                    found = homes.emplace(key, home).first;
                    homeOrder.push_back(home);
                }
                CStream* home = found->second;
                if (home == s)
                    continue;
                CEvent moved;
                s->GetEventAbs(&moved, i);
                CXTime t = moved.GetTime(s->GetConverter());
                // Event times count from their stream's offset. An event at absolute time 1920
                // going to a home with offset 960 is stored as 960.
                t -= home->GetAbsOffset();
                moved.SetTime(t);
                // The copy goes in before the original is deleted, so a failed insert leaves the
                // event in its source. Appending ignores time order, which Resort restores later.
                if (!home->InsertEventAt(home->GetEventCount(), moved)) {
                    result = E_OUTOFMEMORY;
                    break;
                }
                s->DeleteEvents(i, 1);
            }
            if (FAILED(result))
                break;
        }
    }

    // Runs after a failure too, so homes that already received events are still sorted. Sorting
    // comes first because the origin is then moved by the time of the first event.
    for (CStream* home : homeOrder) {
        home->SetMixState(0);
        home->Resort();
        CXTime first;
        home->GetFirstEventTime(&first);
        home->MoveOriginKeepEvents(first);
    }
    for (CStream* s : set) {
        bool isHome = false;
        for (CStream* home : homeOrder)
            isHome = isHome || home == s;
        // After a full run a stream that is no home has no events left and is destroyed. Events
        // remain in one only when a move failed, and then it is kept.
        if (s->GetEventCount() > 0) {
            if (!isHome)
                s->SetMixState(2);
        } else if (!isHome) {
            CStream::DestroyStream(s);
        }
    }
    streams->clear();
    return result;
}

HRESULT CSeq::SplitMixedStreams() {
    for (auto& [id, track] : m_tracks)
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            track->GetStreamAt(i)->SetMixState(2);

    // Ids ascending: the map's order. Splitting adds streams to the track's
    // list, so each pass works on a snapshot of it.
    for (auto& [id, track] : m_tracks) {
        std::vector<CStream*> snapshot;
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i)
            snapshot.push_back(track->GetStreamAt(i));
        for (CStream* stream : snapshot) {
            if (stream->GetMixState() == 1 && stream->GetAudioEventCount() > 0) {
                // Each mixed stream is split by itself in a list of its own, so events of
                // different streams are not merged in this pass.
                std::vector<CStream*> one{stream};
                if (const HRESULT hr = SplitStreamsByEventClass(&one, TRUE); FAILED(hr))
                    return hr;
            }
        }
        if (!track->IsAudioTrack())
            continue;
        std::vector<CStream*> collected;
        // Walking the live list works here because this loop only collects. It also picks up the
        // audio-free streams that the first pass added.
        for (std::int32_t i = 0; i < track->GetStreamCount(); ++i) {
            CStream* stream = track->GetStreamAt(i);
            if (stream->GetAudioEventCount() != 0)
                continue;
            for (std::int32_t e = 0; e < stream->GetEventCount(); ++e) {
                const CEvent* event = stream->GetEvent(e);
                if (event->GetKind() != CEvent::CONTROL || event->GetChannel() == 0)
                    continue;
                const std::int32_t number = event->GetControlNumber();
                if (number != 7 && number != 10)
                    continue;
                // The channel is part of the key, so controller 7 on channels 0 and 2 would
                // otherwise end in two streams. The stored event is const, hence the changed copy
                // that is written back.
                CEvent cleared(*event);
                cleared.SetChannel(0);
                stream->SetEventAt(e, cleared);
            }
            // State 1 forces the event-by-event examination; otherwise the first event would speak
            // for the stream.
            stream->SetMixState(1);
            collected.push_back(stream);
        }
        // All collected streams share one set of homes, so equal controllers from different
        // streams of the track are joined. A failure returns at once and leaves the tracks already
        // handled split.
        if (const HRESULT hr = SplitStreamsByEventClass(&collected, FALSE); FAILED(hr))
            return hr;
    }
    return S_OK;
}
