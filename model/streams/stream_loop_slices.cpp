// The slices of an audio loop clip: its audio events, cut at the slice
// markers and joined again, with their values kept across a re-slice.
#include <algorithm>

#include "interfaces/audio_event_payload.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"

// Replaces the transient list with what the first slice reports. When the stream has no audio the
// old list is kept, because the guard comes before the clear.
int CStreamLoopRemix::LoadTransients() {
    if (m_noAudio || !HasAudio())
        return 0;
    m_transients.clear();
    const IAudioEventPayload* first = SliceAt(0);
    const std::int32_t n = first->GetTransientCount();
    for (std::int32_t i = 0; i < n; ++i) {
        Transient t;
        first->GetTransient(i, &t.samplePosition, &t.strength);
        m_transients.push_back(t);
    }
    return 1;
}

// Entries are stored in event order. RestoreSliceSettings walks them forwards only, so it depends
// on that order being ascending by position.
int CStreamLoopRemix::CacheSliceSettings() {
    if (m_noAudio || !HasAudio())
        return 0;
    m_sliceCache.clear();
    for (std::int32_t i : AudioEventIndexes()) {
        const IAudioEventPayload* e = m_stream->GetData()->GetEventPtr(i)->GetAudioEvent();
        m_sliceCache.push_back({e->GetPosition(), e->GetGain(), e->GetPan(), e->GetPitchRatio()});
    }
    return 1;
}

// Walks slices and cache side by side, matching by exact position. With cached positions 0, 100
// and 200 and slices now at 0, 150 and 200, the first and last get their old values back and the
// one at 150 gets the defaults. The cache is left filled afterwards.
int CStreamLoopRemix::RestoreSliceSettings() {
    if (m_noAudio || !HasAudio())
        return 0;
    std::size_t k = 0;
    for (std::int32_t i : AudioEventIndexes()) {
        IAudioEventPayload* e = m_stream->GetData()->GetEventPtr(i)->GetAudioEvent();
        const std::int64_t position = e->GetPosition();
        // The index moves past smaller positions only and stays on a match, so two slices at the
        // same position both receive its values.
        while (k < m_sliceCache.size() && m_sliceCache[k].position < position)
            ++k;
        if (k < m_sliceCache.size() && m_sliceCache[k].position == position) {
            e->SetGain(m_sliceCache[k].gain);
            e->SetPan(m_sliceCache[k].pan);
            e->SetPitchRatio(m_sliceCache[k].pitchRatio);
        } else {
            e->SetGain(1.0f);
            e->SetPan(0.5f);
            e->SetPitchRatio(1.0);
        }
    }
    return 1;
}

std::int32_t CStreamLoopRemix::FindSliceAtSample(std::int32_t first, std::int64_t offset,
                                                 std::int64_t* sliceStart,
                                                 std::int64_t* offsetInSlice) {
    if (m_noAudio || !HasAudio())
        return -1;
    const std::int32_t perLoop = GetSlicesPerLoop(true);
    std::int64_t end = 0;
    // Lengths are summed from slice `first`, so the offset and the returned start are both counted
    // from the beginning of that slice.
    for (std::int32_t i = std::max(first, 0); i < perLoop; ++i) {
        const IAudioEventPayload* slice = SliceAt(i);
        if (!slice)
            break;
        const std::int64_t start = end;
        end += slice->GetLength();
        // A slice's end is exclusive. With lengths 100 and 50, offset 100 falls in the second
        // slice, with start 100 and offset 0 inside it.
        if (end > offset) {
            if (sliceStart)
                *sliceStart = start;
            if (offsetInSlice)
                *offsetInSlice = offset - start;
            return i;
        }
    }
    return -1;
}

int CStreamLoopRemix::SplitSlice(std::int32_t index, std::int64_t cut, std::int64_t markerPosition) {
    if (m_noAudio || !HasAudio() || index < 0)
        return 0;
    const std::vector<std::int32_t> audio = AudioEventIndexes();
    if (static_cast<std::size_t>(index) >= audio.size())
        return 0;
    std::int64_t s0 = 0;
    for (std::int32_t j = 0; j < index; ++j)
        s0 += m_stream->GetData()->GetEventPtr(audio[std::size_t(j)])->GetAudioEvent()->GetLength();
    CStreamImp* data = m_stream->GetData();
    const std::int32_t at = audio[std::size_t(index)];
    const std::int64_t s1 = s0 + data->GetEventPtr(at)->GetAudioEvent()->GetLength();
    // A cut on either edge is refused, since it would leave one part without any audio.
    if (!(s0 < cut && cut < s1))
        return 0;
    // Both parts are prepared as separate events, and the stored one is replaced only after both
    // trims succeed, so the early returns leave the stream's event list as it was.
    CEvent head(*data->GetEventPtr(at));
    CEvent tail(*data->GetEventPtr(at));
    IAudioEventPayload* headAudio = head.GetAudioEvent();
    IAudioEventPayload* tailAudio = tail.GetAudioEvent();
    if (!headAudio || !tailAudio)
        return 0;
    tailAudio->SetPosition(markerPosition);
    // The cut is made relative to the slice. For lengths 100 and 80, index 1 and cut 130, s0 is
    // 100 and s1 is 180: the head loses frames 30 to 80 and the tail loses 0 to 30.
    const auto inSlice = static_cast<std::int32_t>(cut - s0);
    if (!headAudio->DeleteRange(inSlice, static_cast<std::int32_t>(s1 - s0)) ||
        !tailAudio->DeleteRange(0, inSlice))
        return 0;
    // The head is stored before the tail is inserted, while `at` is still known to be its index.
    data->StoreEvent(at, head, false);
    tail.SetTickValue(markerPosition);
    return data->InsertEvents(data->GetCount(), tail, 1, m_stream->GetKind() == CStream::kDetached);
}

// The index counts audio events and is translated to an event index on every call, because each
// merge removes an event. Slice 0 has nothing before it and is refused.
int CStreamLoopRemix::MergeSliceIntoPrevious(std::int32_t index) {
    if (m_noAudio || !HasAudio() || index < 1)
        return 0;
    const std::vector<std::int32_t> audio = AudioEventIndexes();
    if (static_cast<std::size_t>(index) >= audio.size())
        return 0;
    CStreamImp* data = m_stream->GetData();
    IAudioEventPayload* previous = data->GetEventPtr(audio[std::size_t(index) - 1])->GetAudioEvent();
    IAudioEventPayload* slice = data->GetEventPtr(audio[std::size_t(index)])->GetAudioEvent();
    // The audio is joined first and the event deleted only on success; the other order would
    // delete the slice while it is still needed.
    if (!previous->JoinFollowing(*slice))
        return 0;
    m_stream->DeleteEvents(audio[std::size_t(index)], 1);
    return 1;
}

int CStreamLoopRemix::JoinSlices() {
    if (m_noAudio || !HasAudio())
        return 0;
    const std::vector<std::int32_t> audio = AudioEventIndexes();
    CStreamImp* data = m_stream->GetData();
    auto slice = [&](std::size_t k) { return data->GetEventPtr(audio[k])->GetAudioEvent(); };
    bool continuous = true;
    // A single slice has no pair to compare, so it counts as continuous and the merge loop below
    // does nothing.
    for (std::size_t k = 1; k < audio.size() && continuous; ++k)
        continuous = slice(k)->ContinuesFrom(*slice(k - 1));
    if (continuous) {
        // Merging runs from the last slice down, so the lower indexes stay valid. With four
        // slices, 3 goes into 2, then 2 into 1, then 1 into 0.
        for (std::size_t k = audio.size(); k-- > 1;)
            MergeSliceIntoPrevious(static_cast<std::int32_t>(k));
        return 1;
    }
    // Slices that no longer continue each other (cut or moved audio): the
    // first one's audio grows over the others' length instead.
    std::int64_t others = 0;
    for (std::size_t k = 1; k < audio.size(); ++k)
        others += slice(k)->GetLength();
    // ExtendRange is given a 32-bit length, so a larger sum is capped instead of wrapping to a
    // wrong value.
    slice(0)->ExtendRange(static_cast<std::int32_t>(std::min<std::int64_t>(others, INT32_MAX)));
    CEvent first(*data->GetEventPtr(audio[0]));
    // The indexes were collected before any deletion. Going from the highest down keeps the
    // remaining ones right, and audio[0] still names the first slice when it is stored back.
    for (std::size_t k = audio.size(); k-- > 1;)
        m_stream->DeleteEvents(audio[k], 1);
    data->StoreEvent(audio[0], first, false);
    return 1;
}
