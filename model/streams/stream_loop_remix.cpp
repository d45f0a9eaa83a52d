/*
 * Keeps a stream's loop settings, works out from them and the stream's events how long one loop
 * is, and saves and loads them. Lengths move between 48.16 ticks, in which events are placed, and
 * samples; GetTimeScale is the factor between the two. GetSlicesPerLoop decides how many leading
 * events make up one loop, and both the length calculation and the stored slice records build on
 * that count. Persist splits the data over versions 0 to 2, and version 2 leans on the looping,
 * beats and no-audio settings from the other two, so those have to be loaded first.
 */
#include "model/streams/stream_loop_remix.h"

#include <algorithm>

#include "foundation/persist/persist_ids.h"
#include "interfaces/audio_event_payload.h"
#include "interfaces/time_convert.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/time/time_math.h"

namespace {

// On disk: gain, pan, semitones, cents.
constexpr std::uint64_t kSliceRecordBytes = 4 + 4 + 4 + 8;

}  // namespace

CStreamLoopRemix::CStreamLoopRemix(CStream* stream)
    : CZrbPersistObject(persist_ids::kStreamLoopRemix.tag()),
      m_stream(stream),
      m_markers(stream, this) {}

// The marker manager keeps its own link to the stream, so both are moved together here.
void CStreamLoopRemix::SetStream(CStream* stream) {
    m_stream = stream;
    m_markers.SetStream(stream, this);
}

// The new stream is attached before anything is copied, because SetLoopClip mirrors into the clip
// of whatever stream is current. Copying from itself therefore still changes the stream and leaves
// the settings alone.
void CStreamLoopRemix::CopyFrom(const CStreamLoopRemix& other, CStream* newStream) {
    SetStream(newStream);
    if (&other == this)
        return;
    SetEnabled(other.m_looping);
    SetLoopClip(other.m_loopClip);
    m_followPitch = other.m_followPitch;
    m_switch4 = other.m_switch4;
    m_switch5 = other.m_switch5;
    m_noAudio = other.m_noAudio;
    m_beats = other.m_beats;
    m_nativeTempo = other.m_nativeTempo;
    m_rootNote = other.m_rootNote;
    m_pitchRatio = other.m_pitchRatio;
    m_sliceGrid = other.m_sliceGrid;
    m_threshold = other.m_threshold;
    m_transients = other.m_transients;
    m_sliceCache = other.m_sliceCache;
    m_workFile = other.m_workFile;
    m_markers.CopyFrom(other.m_markers, newStream, this);
}

void CStreamLoopRemix::SetLoopClip(BOOL on) {
    const BOOL value = on ? 1 : 0;
    // An unchanged value returns before the clip is touched, so the mirror is written on a real
    // change and not on repeated calls.
    if (value == m_loopClip)
        return;
    if (m_stream)
        if (CClip* clip = m_stream->GetClipPtr())
            clip->SetLoopClipMirror(value);
    m_loopClip = value;
}

void CStreamLoopRemix::SetPitchRatio(double ratio) {
    // NaN is not a ratio; it keeps what was there.
    if (ratio != ratio)
        return;
    // The NaN test has to come before this: NaN fails both comparisons in clamp and would be
    // stored as it is. A ratio of 5.0 becomes 4.0, and 0.1 becomes 0.25.
    m_pitchRatio = std::clamp(ratio, kMinPitchRatio, kMaxPitchRatio);
}

std::int32_t CStreamLoopRemix::GetSlicesPerLoop(bool honourLooping) const {
    const CStreamImp* data = m_stream ? m_stream->GetData() : nullptr;
    if (!data)
        return 0;
    std::int32_t n = data->GetAudioCount();
    if (n < 1)
        n = data->GetCount();
    if (n < 1)
        return 0;
    // Without a usable loop length there is nothing to cut at, so the whole count stands.
    if (!honourLooping || !m_looping || m_beats == 0)
        return n;
    const std::int64_t loop = static_cast<std::int64_t>(m_beats) * kBeatUTicks;
    const CXTime& origin = m_stream->GetAbsOffset();
    const std::int64_t first = CStreamImp::KeyOf(*data->GetEventPtr(0), origin);
    const std::int32_t count = std::min(n, data->GetCount());
    // Distances are taken from the first event, not from the stream's origin, so a late first
    // event does not shorten the loop. The end is exclusive: with 4 beats and events one beat
    // apart, event 4 lies exactly one loop after event 0 and the answer is 4, for events 0 to 3.
    // The early return relies on events being in time order.
    for (std::int32_t i = 0; i < count; ++i)
        if (CStreamImp::KeyOf(*data->GetEventPtr(i), origin) - first >= loop)
            return i;
    return n;
}

double CStreamLoopRemix::GetTimeScale() const {
    const CStreamImp* data = m_stream ? m_stream->GetData() : nullptr;
    if (data && data->GetCount() > 0) {
        const CEvent& first = *data->GetEventPtr(0);
        if (first.GetKind() == CEvent::WAVE) {
            if (const IAudioEventPayload* audio = first.GetAudioEvent())
                return audio->GetGrooveTimeScale();
        }
    }
    ITimeConvert* converter = m_stream ? m_stream->GetConverter() : nullptr;
    const std::int32_t rate = converter ? converter->GetSampleRate() : 0;
    if (rate <= 0)
        return 0.0;
    // 1048576 is kBeatUTicks / 60, so the tempo in beats per minute becomes ticks per second, and
    // dividing by the rate gives ticks per sample. At 120 bpm and 48000 Hz that is 2621.44.
    return m_nativeTempo * 1048576.0 / static_cast<double>(rate);
}

std::int64_t CStreamLoopRemix::GetLoopLength(bool honourLooping) const {
    const CStreamImp* data = m_stream ? m_stream->GetData() : nullptr;
    if (!data || data->GetCount() == 0)
        return 0;
    // The count is capped at the number of events because it is used below as an index limit.
    const std::int32_t n = std::min(GetSlicesPerLoop(honourLooping), data->GetCount());
    if (data->GetAudioCount() > 0) {
        std::int64_t samples = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const CEvent& e = *data->GetEventPtr(i);
            if (const IAudioEventPayload* audio =
                    e.GetKind() == CEvent::WAVE ? e.GetAudioEvent() : nullptr)
                samples += audio->GetLength();
        }
        return samples;
    }
    const CXTime& origin = m_stream->GetAbsOffset();
    ITimeConvert* converter = m_stream->GetConverter();
    const std::int64_t first = CStreamImp::KeyOf(*data->GetEventPtr(0), origin);
    std::int64_t latest = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        const CEvent& e = *data->GetEventPtr(i);
        const std::int64_t key = CStreamImp::KeyOf(e, origin);
        // The duration is converted to ticks with the event's absolute start as its reference
        // point, so origin and key are added back together.
        const CXTime at(converter, origin.GetTicks64() + key);
        // The maximum is kept, not the last event's end, because an early long event can outlast
        // those that start after it.
        latest = std::max(latest, key - first + e.GetDuration(converter, true).GetTicks64(&at));
    }
    const double scale = GetTimeScale();
    // Ticks are divided by ticks per sample, so this branch answers in samples like the audio
    // branch. Four beats are 251658240 ticks; at 2621.44 ticks per sample that makes 96000. A
    // scale of 0, which GetTimeScale gives without a sample rate, must not reach the division.
    return scale > 0.0 ? vexil_time::TruncToInt64(static_cast<double>(latest) / scale) : 0;
}

std::int64_t CStreamLoopRemix::GetEffectiveLength() const {
    // Looping wins over the loop-clip switch: the length then comes from the beats alone, whatever
    // the audio measures. Otherwise all slices are counted and their samples are turned back into
    // ticks.
    if (m_looping)
        return static_cast<std::int64_t>(m_beats) * kBeatUTicks;
    if (m_loopClip)
        return vexil_time::TruncToInt64(static_cast<double>(GetLoopLength(false)) * GetTimeScale());
    return 0;
}

// One sequence of calls serves both reading and writing, so its order and field sizes are the
// stored format. Moving or resizing a field makes data already saved unreadable.
HRESULT CStreamLoopRemix::PersistVersion0(CPersistDDX* ddx) {
    HRESULT hr;
    // The switches travel through locals so that a loaded value is reduced to 0 or 1 before it
    // reaches a member.
    BOOL looping = m_looping, loopClip = m_loopClip, follow = m_followPitch, s4 = m_switch4,
         s5 = m_switch5;
    std::uint32_t count = static_cast<std::uint32_t>(m_transients.size());
    if (FAILED(hr = ddx->ExchangeBool(&looping)) || FAILED(hr = ddx->ExchangeBool(&loopClip)) ||
        FAILED(hr = ddx->ExchangeBool(&follow)) || FAILED(hr = ddx->ExchangeBool(&s4)) ||
        FAILED(hr = ddx->ExchangeBool(&s5)) || FAILED(hr = ddx->ExchangeBytes(4, &m_beats)) ||
        FAILED(hr = ddx->ExchangeBytes(8, &m_nativeTempo)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &m_rootNote)) ||
        FAILED(hr = ddx->ExchangeBytes(8, &m_pitchRatio)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &m_sliceGrid)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &m_threshold)) ||
        FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    if (ddx->IsWriting()) {
        for (Transient& t : m_transients)
            if (FAILED(hr = ddx->ExchangeBytes(4, &t.samplePosition)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &t.strength)))
                return hr;
    } else {
        m_looping = looping ? 1 : 0;
        // Assigned directly, not through SetLoopClip, so loading does not write to the stream's
        // clip.
        m_loopClip = loopClip ? 1 : 0;
        m_followPitch = follow ? 1 : 0;
        m_switch4 = s4 ? 1 : 0;
        m_switch5 = s5 ? 1 : 0;
        // Pairs are appended one by one: a damaged count ends at the first
        // read past the data instead of reserving memory for it.
        for (std::uint32_t i = 0; i < count; ++i) {
            Transient t;
            if (FAILED(hr = ddx->ExchangeBytes(4, &t.samplePosition)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &t.strength)))
                return hr;
            m_transients.push_back(t);
        }
    }
    return ddx->ExchangeObject(&m_markers);
}

HRESULT CStreamLoopRemix::PersistSlices(CPersistDDX* ddx) {
    HRESULT hr;
    // When loading, this count describes the stream as it is now and may differ from the count
    // that was stored.
    const std::int32_t current = GetSlicesPerLoop(true);
    auto exchange = [ddx](float* gain, float* pan, std::int32_t* semitones, double* cents) {
        HRESULT r;
        if (FAILED(r = ddx->ExchangeBytes(4, gain)) || FAILED(r = ddx->ExchangeBytes(4, pan)) ||
            FAILED(r = ddx->ExchangeBytes(4, semitones)) || FAILED(r = ddx->ExchangeBytes(8, cents)))
            return r;
        return S_OK;
    };
    if (ddx->IsWriting()) {
        std::uint32_t k = static_cast<std::uint32_t>(std::max(current, 0));
        if (FAILED(hr = ddx->ExchangeBytes(4, &k)))
            return hr;
        // The count is written even when no records follow it. The reader notices their absence by
        // comparing the count with the size of the body.
        if (m_noAudio || k < 1)
            return S_OK;
        for (std::uint32_t i = 0; i < k; ++i) {
            const IAudioEventPayload* slice = SliceAt(static_cast<std::int32_t>(i));
            // A missing slice still gets a record, filled with neutral values, so that the number
            // of records always equals k.
            float gain = slice ? slice->GetGain() : 1.0f;
            float pan = slice ? slice->GetPan() : 0.5f;
            const double ratio = slice ? slice->GetPitchRatio() : 1.0;
            std::int32_t semitones = RatioToSemitones(ratio);
            double cents = RatioToCents(ratio);
            if (FAILED(hr = exchange(&gain, &pan, &semitones, &cents)))
                return hr;
        }
        return S_OK;
    }
    std::uint32_t k = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &k)))
        return hr;
    // The records are there when the writer had slices; whether this stream
    // has any yet must not decide how much of the chunk is read, or the rest
    // of the file would be read out of step.
    if (k < 1 || m_versionBytesLeft < 4 + std::uint64_t{k} * kSliceRecordBytes)
        return S_OK;
    const bool apply = !m_noAudio && current >= 1;
    for (std::uint32_t i = 0; i < k; ++i) {
        float gain = 1.0f, pan = 0.5f;
        std::int32_t semitones = 0;
        double cents = 0.0;
        if (FAILED(hr = exchange(&gain, &pan, &semitones, &cents)))
            return hr;
        const auto slice = static_cast<std::int32_t>(i);
        // The record has been read by now, so skipping it keeps the position in the stream right;
        // only its values are dropped.
        if (!apply || slice >= current)
            continue;
        // Records cover one loop, so each is applied to every repetition of its slice. The setters
        // ignore a stream that is not a loop clip, so the loop-clip switch must be loaded by then.
        SetSliceGain(slice, gain, true);
        SetSlicePan(slice, pan, true);
        SetSliceSemitones(slice, semitones, true);
        SetSliceCents(slice, cents, true);
    }
    return S_OK;
}

HRESULT CStreamLoopRemix::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    // Set before the base class does the loading, since PersistSlices compares its record count
    // with this size.
    m_versionBytesLeft = remaining;
    return CZrbPersistObject::LoadVersion(tag, stream, remaining);
}

HRESULT CStreamLoopRemix::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    switch (persist_ids::TagVersion(tag)) {
        case 0:
            return PersistVersion0(ddx);
        case 1: {
            BOOL noAudio = m_noAudio;
            const HRESULT hr = ddx->ExchangeBool(&noAudio);
            // The member changes only after a successful read; when writing, the local is just a
            // copy to store.
            if (SUCCEEDED(hr) && !ddx->IsWriting())
                m_noAudio = noAudio ? 1 : 0;
            return hr;
        }
        case 2:
            return PersistSlices(ddx);
        default:
            return E_PERSIST_UNKNOWNVERSION;
    }
}
