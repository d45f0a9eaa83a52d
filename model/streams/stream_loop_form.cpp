// The loop form of a stream and the values of its slices: turning a stream
// into a loop clip and back, mirroring the settings into the audio events,
// the pitch arithmetic, and the per-slice gain, pan and pitch.
#include <algorithm>
#include <cmath>

#include "interfaces/audio_event_payload.h"
#include "interfaces/seq_aud_bridge.h"
#include "interfaces/time_convert.h"
#include "interfaces/time_server.h"
#include "model/streams/clip.h"
#include "model/streams/stream.h"
#include "model/streams/stream_loop_remix.h"
#include "model/time/tempo_map.h"
#include "model/time/time_math.h"

namespace {

// One equal-tempered semitone and the +12 dB gain ceiling, computed once.
const double kSemitone = std::pow(2.0, 0.08333333333333333);
// 10^(12 * 0.05) is 10^0.6, a linear factor of about 3.98.
const float kGainCeiling = static_cast<float>(std::pow(10.0, 12 * 0.05));

constexpr std::int32_t kMaxSemitones = 24;
// Rounding to the nearest semitone leaves at most half a semitone over, so 50 cents either way
// covers the remainder.
constexpr double kMaxCents = 50.0;

// Rounds to the nearest semitone, halves upward, and hands back the unrounded value through exact
// so that the caller can derive the cents. A ratio of 1.25 gives exact 3.8631 and the result 4.
double UnclampedSemitones(double ratio, double* exact) {
    *exact = 12.0 * std::log2(ratio);
    return std::floor(*exact + 0.5);
}

}  // namespace

// --- pitch -------------------------------------------------------------------------

std::int32_t CStreamLoopRemix::RatioToSemitones(double ratio) {
    double exact = 0.0;
    const double s = UnclampedSemitones(ratio, &exact);
    // The negated test also catches NaN, which a plain s < -24 would let through to the integer
    // cast. A ratio of 0 gives minus infinity and ends here too.
    if (!(s >= -kMaxSemitones))
        return -kMaxSemitones;
    return s > kMaxSemitones ? kMaxSemitones : static_cast<std::int32_t>(s);
}

// The signed remainder beside RatioToSemitones, in hundredths of a cent: for 1.25 it is 3.8631 -
// 4, giving -13.69. Where the semitones are pinned at -24 or 24, the cents are pinned at -50 or 50
// to match.
double CStreamLoopRemix::RatioToCents(double ratio) {
    double exact = 0.0;
    const double s = UnclampedSemitones(ratio, &exact);
    if (!(s >= -kMaxSemitones))
        return -kMaxCents;
    if (s > kMaxSemitones)
        return kMaxCents;
    return std::floor((exact - s) * 10000.0 + 0.5) * 0.01;
}

double CStreamLoopRemix::RatioFromParts(std::int32_t semitones, double cents) {
    const double r = std::pow(kSemitone, cents * 0.01) * std::pow(kSemitone, semitones);
    return std::clamp(r, kMinPitchRatio, kMaxPitchRatio);
}

float CStreamLoopRemix::MaxSliceGain() {
    return kGainCeiling;
}

std::int32_t CStreamLoopRemix::GetPitchSemitones() const {
    return RatioToSemitones(m_pitchRatio);
}

double CStreamLoopRemix::GetPitchCents() const {
    return RatioToCents(m_pitchRatio);
}

// --- helpers -----------------------------------------------------------------------

bool CStreamLoopRemix::HasAudio() const {
    // Relies on the list's running WAVE counter, so no event is looked at.
    const CStreamImp* data = m_stream ? m_stream->GetData() : nullptr;
    return data && data->GetAudioCount() > 0;
}

std::int32_t CStreamLoopRemix::SampleRate() const {
    ITimeConvert* converter = m_stream ? m_stream->GetConverter() : nullptr;
    // 0 stands for an unknown rate; FormulaTimeScale and MakeLoopClipByBeats test for it before
    // they divide.
    return converter ? converter->GetSampleRate() : 0;
}

// Maps slice numbers to event indexes: slice i is the i-th WAVE event that has a payload, whatever
// other events lie between. The result holds only until events are inserted, removed or reordered.
std::vector<std::int32_t> CStreamLoopRemix::AudioEventIndexes() const {
    std::vector<std::int32_t> out;
    // The pointer to const selects the read-only GetEventPtr, which leaves the list's order marks
    // in place.
    const CStreamImp* data = m_stream ? m_stream->GetData() : nullptr;
    if (!data)
        return out;
    for (std::int32_t i = 0; i < data->GetCount(); ++i) {
        const CEvent& e = *data->GetEventPtr(i);
        if (e.GetKind() == CEvent::WAVE && e.GetAudioEvent())
            out.push_back(i);
    }
    return out;
}

// Takes a slice number, not an event index, and gives null when it is out of range. The index list
// is built anew on each call, so one lookup costs a pass over the events.
IAudioEventPayload* CStreamLoopRemix::SliceAt(std::int32_t i) const {
    if (i < 0)
        return nullptr;
    const std::vector<std::int32_t> audio = AudioEventIndexes();
    if (static_cast<std::size_t>(i) >= audio.size())
        return nullptr;
    return m_stream->GetData()->GetEventPtr(audio[std::size_t(i)])->GetAudioEvent();
}

double CStreamLoopRemix::FormulaTimeScale() const {
    const std::int32_t rate = SampleRate();
    return rate > 0 ? m_nativeTempo * 1048576.0 / static_cast<double>(rate) : 0.0;
}

// Rewrites each event time in musical form, measured from the stream's absolute offset. The caller
// must have checked that the stream has data.
void CStreamLoopRemix::EventTimesToMusical() {
    CStreamImp* data = m_stream->GetData();
    const CXTime origin(m_stream->GetAbsOffset());
    const CXTime musical(m_stream->GetConverter(), std::int64_t{0});
    for (std::int32_t i = 0; i < data->GetCount(); ++i)
        data->GetEventPtr(i)->ConvertTimeBase(musical, &origin);
    // The records were changed in place through writable pointers, which the list does not
    // announce, so the stream has to be told that its derived values are stale.
    m_stream->MarkEventsChanged();
}

// Uses the stream's current start as the pattern for the conversion, so the start must be put into
// its intended form before this is called.
void CStreamLoopRemix::EventTimesToStartForm() {
    CStreamImp* data = m_stream->GetData();
    const CXTime origin(m_stream->GetAbsOffset());
    const CXTime start(m_stream->GetStart());
    for (std::int32_t i = 0; i < data->GetCount(); ++i)
        data->GetEventPtr(i)->ConvertTimeBase(start, &origin);
    m_stream->MarkEventsChanged();
}

// A loop clip keeps its start in musical form whatever its events are, so
// the container's own setter is used rather than the stream's, which puts
// the start of audio into seconds.
void CStreamLoopRemix::SetStartTicks(std::int64_t uticks) {
    m_stream->CBaseSeqCont::SetStart(CXTime(m_stream->GetConverter(), uticks));
}

void CStreamLoopRemix::SetLengthTicks(std::int64_t uticks) {
    m_stream->SetLength(CXTime(m_stream->GetConverter(), uticks), 0);
}

// Folds the start into the offset without moving the clip: a base of 1000 and a start of 200
// become an offset of 1200 and a start of 0. Both values are read before either is written.
void CStreamLoopRemix::OffsetToStart() {
    const CXTime origin(m_stream->GetAbsOffset());
    const std::int64_t start = m_stream->GetStart().GetTicks64(&origin);
    const std::int64_t base = origin.GetTicks64();
    m_stream->SetOffset(CXTime(m_stream->GetConverter(), vexil_time::SaturatingAdd(base, start)));
    SetStartTicks(0);
}

void CStreamLoopRemix::NotifyAudioGraph() {
    if (ISeqAudBridge* bridge = m_stream->GetSeqAudBridge())
        bridge->OnLoopClipAudioChanged(m_stream);
}

// --- the loop form -----------------------------------------------------------------

void CStreamLoopRemix::BeginMakeLoopClip(bool looping) {
    // The event list may be shared with other streams; without a copy of its own, the conversion
    // below would change their events as well.
    m_stream->DetachSharedData();
    if (CClip* clip = m_stream->GetClipPtr())
        clip->SetContentOffset(0);
    EventTimesToMusical();
    // Both callers and FinishMakeLoopClip branch on this flag, so it has to be settled here first.
    m_noAudio = HasAudio() ? 0 : 1;
    m_looping = looping ? 1 : 0;
    SetLoopClip(1);
    m_followPitch = 0;
    m_pitchRatio = 1.0;
    m_rootNote = 0;
}

// Second half of the change. Beats and native tempo must be set by now, because the settings
// pushed to the audio events and the marker gap depend on them. The start is rewritten in ticks
// before the events, which take their form from it.
void CStreamLoopRemix::FinishMakeLoopClip() {
    const CXTime origin(m_stream->GetAbsOffset());
    SetStartTicks(m_stream->GetStart().GetTicks64(&origin));
    SetLengthTicks(GetEffectiveLength());
    EventTimesToStartForm();
    PushSettingsToAudioEvents();
    if (m_noAudio)
        return;
    LoadTransients();
    // The sample rate cancels out, leaving native tempo * 1048576 / 15: about 8388608 at a tempo
    // of 120. With an unknown rate the gap is 0.
    const double gap = FormulaTimeScale() * SampleRate() * 0.06666666666666667;
    m_markers.SetMinimumGap(vexil_time::TruncToInt32(gap));
    NotifyAudioGraph();
}

// Returns 1 even when nothing is done, as for a stream that is already a loop clip or has no data,
// so the result does not tell whether a change took place.
int CStreamLoopRemix::MakeLoopClipByBeats(std::uint32_t beats) {
    if (m_loopClip || !m_stream || !m_stream->GetData())
        return 1;
    BeginMakeLoopClip(true);
    m_beats = beats;
    if (m_noAudio) {
        // Without audio there is nothing to measure, so the native tempo comes from the tempo
        // map's entry at tick 0, where 12000 stands for 120.0. If no tempo map can be reached, the
        // previous tempo stays.
        ITimeServer* server = nullptr;
        ITimeConvert* converter = m_stream->GetConverter();
        if (converter &&
            SUCCEEDED(converter->QueryInterface(platform::com::uuidof<ITimeServer>(),
                                                reinterpret_cast<void**>(&server))) &&
            server) {
            if (CTempoMap* tempos = server->GetTempoMap())
                m_nativeTempo = tempos->GetEntry(tempos->FindEntryByTick(0))->tempo / 100.0;
            // Gives back the reference that QueryInterface added.
            server->Release();
        }
    } else {
        // Tempo is beats over minutes of audio: 8 beats in 176400 samples at 44100 Hz last 4
        // seconds, which gives 120.
        const std::int64_t samples = GetLoopLength(true);
        const std::int32_t rate = SampleRate();
        // Audio of no length has no tempo; the clip keeps the one it had.
        if (samples > 0 && rate > 0)
            m_nativeTempo = static_cast<double>(beats) /
                            (static_cast<double>(samples) / rate * 0.016666666666666666);
    }
    FinishMakeLoopClip();
    return 1;
}

// Here the tempo is given rather than derived, so the beat count is left at 0 and the clip starts
// out not looping.
int CStreamLoopRemix::MakeLoopClipByTempo(double tempo) {
    if (m_loopClip || !m_stream || !m_stream->GetData())
        return 1;
    BeginMakeLoopClip(false);
    m_beats = 0;
    m_nativeTempo = tempo;
    FinishMakeLoopClip();
    return 1;
}

// Shared by RemoveLooping and RemoveLoopClip, and clears both the looping and the loop clip flag
// for either. The looping argument matters only for a clip without audio, where it decides whether
// the no-audio mark is cleared.
int CStreamLoopRemix::RemoveLoopForm(bool looping) {
    if (!m_stream || !m_stream->GetData())
        return 1;
    // Decided once, up front, so that the steps before and after the flags are cleared agree on
    // it.
    const bool audio = !m_noAudio && HasAudio();
    if (audio)
        OffsetToStart();
    // The effective length is taken, and the slices are joined, while the loop settings are still
    // in force; they are reset just below.
    SetLengthTicks(GetEffectiveLength());
    if (audio)
        JoinSlices();
    m_looping = 0;
    SetLoopClip(0);
    m_followPitch = 0;
    m_rootNote = 0;
    m_pitchRatio = 1.0;
    if (audio) {
        // Start and length in seconds again, measured in samples: from the
        // base to the first slice, and over the audio.
        const std::int32_t rate = SampleRate();
        // Read afresh, since OffsetToStart has moved the offset.
        const CXTime origin(m_stream->GetAbsOffset());
        const CStreamImp* data = m_stream->GetData();
        const std::int64_t firstKey = CStreamImp::KeyOf(*data->GetEventPtr(0), origin);
        ITimeConvert* converter = m_stream->GetConverter();
        const CXTime first(converter, vexil_time::SaturatingAdd(origin.GetTicks64(), firstKey));
        // Subtracts two absolute sample positions instead of converting the tick distance alone,
        // because under a varying tempo the same number of ticks lasts a different time at
        // different places.
        const std::int64_t startSamples =
            first.GetSamples(nullptr, 0) - origin.GetSamples(nullptr, 0);
        std::int64_t audioSamples = 0;
        for (std::int32_t i : AudioEventIndexes())
            audioSamples += data->GetEventPtr(i)->GetAudioEvent()->GetLength();
        CXTime start(converter, std::int64_t{0});
        start.SetSamples(startSamples, static_cast<std::uint32_t>(rate));
        CXTime length(converter, std::int64_t{0});
        length.SetSamples(audioSamples, static_cast<std::uint32_t>(rate));
        // The start goes in first because EventTimesToStartForm copies its form. The push then
        // finds the loop clip flag cleared and takes the first audio event out of loop form.
        m_stream->CBaseSeqCont::SetStart(start);
        m_stream->SetLength(length, 0);
        EventTimesToStartForm();
        PushSettingsToAudioEvents();
        NotifyAudioGraph();
    } else if (looping) {
        m_noAudio = 0;
    }
    return 1;
}

int CStreamLoopRemix::RemoveLooping() {
    return m_looping ? RemoveLoopForm(true) : 1;
}

int CStreamLoopRemix::RemoveLoopClip() {
    return m_loopClip ? RemoveLoopForm(false) : 1;
}

// Joins the slices under the old settings, hands the new ones to the audio events, and only then
// cuts again. The length is written a second time because the effective length is asked for anew
// after the change.
int CStreamLoopRemix::SetBeatsAndTempo(std::uint32_t beats, double tempo) {
    if (!m_stream || !m_stream->GetData())
        return 1;
    const bool audio = !m_noAudio && HasAudio();
    SetLengthTicks(GetEffectiveLength());
    if (audio)
        JoinSlices();
    m_beats = beats;
    m_nativeTempo = tempo;
    PushSettingsToAudioEvents();
    if (audio)
        m_markers.Reslice(1);
    SetLengthTicks(GetEffectiveLength());
    return 1;
}

int CStreamLoopRemix::SetTempo(double tempo) {
    if (!m_stream || !m_stream->GetData())
        return 1;
    // Kept for the ratio below, as the member is overwritten before start and length are scaled.
    const double old = m_nativeTempo;
    const bool audio = !m_noAudio && HasAudio();
    if (audio)
        JoinSlices();
    m_nativeTempo = tempo;
    PushSettingsToAudioEvents();
    if (audio)
        m_markers.Reslice(0);
    // Start and length in ticks scale with the tempo; an old tempo of 0 gives no ratio, so they
    // stay. Going from 120 to 90 turns a start of 400 into 300 and a length of 1000 into 750,
    // while the offset grows by 100.
    if (old != 0.0) {
        const double ratio = tempo / old;
        const CXTime origin(m_stream->GetAbsOffset());
        const std::int64_t start = m_stream->GetStart().GetTicks64(&origin);
        // The length is converted from the clip's absolute start, which must be read before the
        // offset and start are changed.
        const CXTime absStart(m_stream->GetAbsStart());
        const std::int64_t length = m_stream->GetLength().GetTicks64(&absStart);
        const std::int64_t newStart = vexil_time::TruncToInt64(static_cast<double>(start) * ratio);
        const std::int64_t newLength = vexil_time::TruncToInt64(static_cast<double>(length) * ratio);
        // The offset gives back what the start gained, so that the clip's
        // absolute start stays put.
        m_stream->SetOffset(CXTime(m_stream->GetConverter(),
                                   vexil_time::SaturatingSub(origin.GetTicks64(),
                                                             newStart - start)));
        SetStartTicks(newStart);
        SetLengthTicks(newLength);
    }
    return 1;
}

// Copies the clip's settings into each audio event, so it has to run after any change to them.
// With no audio events it does nothing and still returns 1.
int CStreamLoopRemix::PushSettingsToAudioEvents() {
    const std::vector<std::int32_t> audio = AudioEventIndexes();
    const double scale = FormulaTimeScale();
    for (std::size_t k = 0; k < audio.size(); ++k) {
        IAudioEventPayload* event = m_stream->GetData()->GetEventPtr(audio[k])->GetAudioEvent();
        event->SetLoopClip(m_loopClip != 0);
        event->SetLooping(m_looping != 0);
        event->SetFollowPitch(m_followPitch != 0);
        event->SetBeats(m_beats);
        event->SetRootNote(m_rootNote);
        event->SetNativeTempo(m_nativeTempo);
        event->SetClipPitchRatio(m_pitchRatio);
        event->SetGrooveTimeScale(scale);
        // Only the first audio event is switched between the forms, after it has received the
        // settings, and only if its state differs, so repeated pushes do not enter or leave twice.
        if (k == 0 && event->IsInLoopForm() != (m_loopClip != 0)) {
            if (m_loopClip)
                event->EnterLoopForm();
            else
                event->LeaveLoopForm();
        }
    }
    return 1;
}

// --- per slice ---------------------------------------------------------------------

std::vector<IAudioEventPayload*> CStreamLoopRemix::SlicesToSet(std::int32_t i, bool all) const {
    // Without all, the result is slice i alone, from any repetition. With all, it is the same
    // slice in each repetition: for i = 2, 8 slices per loop and 24 in total, slices 2, 10 and 18.
    std::vector<IAudioEventPayload*> out;
    if (!m_loopClip || i < 0)
        return out;
    const std::vector<std::int32_t> audio = AudioEventIndexes();
    const std::int32_t count = static_cast<std::int32_t>(audio.size());
    if (!all) {
        if (i < count)
            out.push_back(m_stream->GetData()->GetEventPtr(audio[std::size_t(i)])->GetAudioEvent());
        return out;
    }
    const std::int32_t perLoop = GetSlicesPerLoop(true);
    // With all, i must lie in the first loop. As i is not negative, this also turns away a slice
    // count of 0 or less, with which the loop below would not advance.
    if (i >= perLoop)
        return out;
    for (std::int32_t j = i; j < count; j += perLoop)
        out.push_back(m_stream->GetData()->GetEventPtr(audio[std::size_t(j)])->GetAudioEvent());
    return out;
}

// 0 is returned for a missing slice too, so it cannot be told from a silent one.
float CStreamLoopRemix::GetSliceGain(std::int32_t i) const {
    const IAudioEventPayload* slice = m_loopClip ? SliceAt(i) : nullptr;
    return slice ? slice->GetGain() : 0.0f;
}

void CStreamLoopRemix::SetSliceGain(std::int32_t i, float gain, bool all) {
    // NaN is no gain; it changes nothing.
    if (gain != gain)
        return;
    const float value = std::clamp(gain, 0.0f, kGainCeiling);
    for (IAudioEventPayload* slice : SlicesToSet(i, all))
        slice->SetGain(value);
}

float CStreamLoopRemix::GetSlicePan(std::int32_t i) const {
    const IAudioEventPayload* slice = m_loopClip ? SliceAt(i) : nullptr;
    return slice ? slice->GetPan() : 0.0f;
}

void CStreamLoopRemix::SetSlicePan(std::int32_t i, float pan, bool all) {
    // std::clamp would pass NaN through to the slices, so it is dropped here as for the gain.
    if (pan != pan)
        return;
    const float value = std::clamp(pan, 0.0f, 1.0f);
    for (IAudioEventPayload* slice : SlicesToSet(i, all))
        slice->SetPan(value);
}

double CStreamLoopRemix::GetSlicePitchRatio(std::int32_t i) const {
    const IAudioEventPayload* slice = m_loopClip ? SliceAt(i) : nullptr;
    return slice ? slice->GetPitchRatio() : 0.0;
}

// A missing slice reads as 0 semitones; passing its ratio of 0.0 on to RatioToSemitones would give
// -24 instead.
std::int32_t CStreamLoopRemix::GetSliceSemitones(std::int32_t i) const {
    const IAudioEventPayload* slice = m_loopClip ? SliceAt(i) : nullptr;
    return slice ? RatioToSemitones(slice->GetPitchRatio()) : 0;
}

double CStreamLoopRemix::GetSliceCents(std::int32_t i) const {
    const IAudioEventPayload* slice = m_loopClip ? SliceAt(i) : nullptr;
    return slice ? RatioToCents(slice->GetPitchRatio()) : 0.0;
}

// Values out of range are refused, not limited. Each slice keeps its own cents: one at ratio 1.25,
// that is 4 semitones and -13.69 cents, goes to about 1.487 when set to 7.
void CStreamLoopRemix::SetSliceSemitones(std::int32_t i, std::int32_t semitones, bool all) {
    if (semitones < -kMaxSemitones || semitones > kMaxSemitones)
        return;
    for (IAudioEventPayload* slice : SlicesToSet(i, all))
        slice->SetPitchRatio(RatioFromParts(semitones, RatioToCents(slice->GetPitchRatio())));
}

void CStreamLoopRemix::SetSliceCents(std::int32_t i, double cents, bool all) {
    // Written as a negated range test so that NaN is refused as well.
    if (!(cents >= -kMaxCents && cents <= kMaxCents))
        return;
    // Each slice keeps its own semitones. 4 semitones with 50 cents lies halfway, so it can read
    // back as 5 semitones and -50 cents.
    for (IAudioEventPayload* slice : SlicesToSet(i, all))
        slice->SetPitchRatio(RatioFromParts(RatioToSemitones(slice->GetPitchRatio()), cents));
}
