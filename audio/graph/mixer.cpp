/*
 * Sums queued input samples into one output block, applying each input's gains, pans and
 * conversion to float, then the output's own gains in place. PutInput queues samples; once every
 * active input holds one, GetOutput mixes them, runs the output pin over the sum and drops the
 * used samples. Many active inputs are split into groups, and the delivery that completes a group
 * already sums it, so GetOutput has only the group sums left to add. Both pin kinds share one
 * scheme: SyncPosition places the block on the timeline, automation is moved along it, and the
 * last gains are kept so that the next block can ramp from them. The active list, the groups and
 * the pending counts must agree, so changes to the list or the queues outside a round end in
 * RegroupInputs.
 */
#include "audio/graph/mixer.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
#include <utility>

#include "audio/engine/sample_buffers.h"
#include "audio/graph/audio_error_report.h"
#include "audio/graph/graph_engine_values.h"
#include "audio/graph/nodes/media_types.h"
#include "audio/graph/surround_config.h"
#include "audio/graph/surround_pan_mode.h"
#include "audio/graph/vu_meter_server.h"
#include "interfaces/audio_document.h"
#include "interfaces/automation.h"
#include "platform/media/media_sample.h"

namespace {


// Added to a mix group's pending count while a round's samples are dropped: far above any
// group's size, so no delivery meanwhile sees its group complete.
constexpr std::uint32_t kGroupHold = 1u << 20;

// The frame a reference time stands for, to the nearest frame. Times are
// made from frames by truncation, so truncating back would lose a frame at
// every bus a sample passes.
std::int64_t FrameAtTime(std::int64_t time, std::uint32_t rate) {
    // Example with 10,000,000 units a second at 44100 Hz: frame 1 was stored as time 226, 226 *
    // 44100 is 9,966,600, and adding half a second's units before dividing gives 1 where plain
    // division gives 0. Negative times are mirrored, so -226 gives -1.
    const std::int64_t scaled = time * static_cast<std::int64_t>(rate);
    const std::int64_t half = kUnitsPerSecond / 2;
    return scaled >= 0 ? (scaled + half) / kUnitsPerSecond : -((half - scaled) / kUnitsPerSecond);
}

}  // namespace

// Without an installed factory the answer is S_FALSE with a null result. That is a success code,
// so callers must compare with S_OK and not just test for failure.
HRESULT CreatePinParamCollection(IAudioDocument* owner, IAudParamCollection** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The factory is looked up on each call, so one installed later serves the pins whose owner is
    // set after it.
    const AudParamCollectionFactory factory = GetAudParamCollectionFactory();
    if (!factory)
        return S_FALSE;
    return factory(owner, out);
}

// ---- CMixerPin -------------------------------------------------------------

CMixerPin::CMixerPin(CMixer* owner, std::int32_t streamId) : m_owner(owner), m_streamId(streamId) {
    SetParamOwner(owner ? owner->ParamOwner() : nullptr);
}

// The two pointers are two references to the collection, one from its creation and one from
// QueryInterface, so each needs its own Release.
CMixerPin::~CMixerPin() {
    if (m_mediaParams)
        m_mediaParams->Release();
    if (m_params)
        m_params->Release();
}

// Swaps the pin's parameter collection for one made for the given owner. The constructor runs it
// once, and CMixer::SetParamOwner runs it again for each pin. When no collection can be made the
// pin stays without one, and the gain code falls back to unity.
void CMixerPin::SetParamOwner(IAudioDocument* owner) {
    // A pin keeps its collection once it has parameters; only a bare pin is re-created.
    if (m_params && m_paramCount != 0)
        return;
    if (m_mediaParams) {
        m_mediaParams->Release();
        m_mediaParams = nullptr;
    }
    if (m_params) {
        m_params->Release();
        m_params = nullptr;
    }
    IAudParamCollection* params = nullptr;
    if (CreatePinParamCollection(owner, &params) == S_OK && params) {
        m_params = params;
        void* face = nullptr;
        // When the collection lacks this interface m_mediaParams stays null, and RawParam then
        // fails for every index while the stereo and surround gains still work through m_params.
        if (SUCCEEDED(params->QueryInterface(platform::com::uuidof<IMediaParams>(), &face)))
            m_mediaParams = static_cast<IMediaParams*>(face);
    }
}

// Forgets the pin's history so that the next block starts afresh: no gains to ramp from, and an
// automation position of -1, which matches no real block start and so forces SyncPosition to set
// the time again.
HRESULT CMixerPin::Reset() {
    if (m_params) {
        const std::int32_t now = m_params->GetTime();
        m_params->SetTime(now, FALSE);
    }
    for (auto& pass : m_lastGains)
        for (GainPair& g : pass)
            g = GainPair{};
    m_automationPosition = -1;
    // Makes the next block take its gains at once instead of ramping to them from the zeros stored
    // above.
    m_resetPending = true;
    return S_OK;
}

// Sets the collection's time to an absolute frame; a move to the place it already has is skipped.
// The position is recorded without a collection too, because Mix and Process calculate their
// remaining advance from it.
void CMixerPin::MoveAutomation(std::int64_t position) {
    if (m_params && position != m_automationPosition)
        m_params->SetTime(position, FALSE);
    m_automationPosition = position;
}

// Steps the automation forward relative to where it is. Zero or negative counts do nothing, so
// callers may pass the plain difference to the block end even when the automation is already
// there.
void CMixerPin::AdvanceAutomation(std::int64_t frames) {
    if (frames <= 0)
        return;
    if (m_params)
        m_params->SetTime(frames, TRUE);
    m_automationPosition += frames;
}

// A pin without parameters answers the largest possible frame, so the callers' tests for a change
// before the block end fail without a special case.
std::int64_t CMixerPin::NextChangePoint() {
    if (!HasParams())
        return std::numeric_limits<std::int64_t>::max();
    return m_params->GetNextChangePoint();
}

// The value is zeroed before anything can fail, so a default the caller put there doesn't survive
// a failure: a trim preset to 1.0 becomes 0.0 and mutes.
bool CMixerPin::RawParam(std::uint32_t index, double* value) {
    *value = 0.0;
    float raw = 0.0f;
    if (!m_mediaParams || index >= m_paramCount)
        return false;
    if (const HRESULT hr = m_mediaParams->GetParam(index, &raw); FAILED(hr)) {
        SetLastAudioError(hr);
        return false;
    }
    *value = raw;
    return true;
}

// Fills the block's start gains, per-frame steps and curves from the collection, which must exist.
// An index of -1 is how callers say that there is no such parameter. A failure to read the gains
// silences the start values; a failure to read the steps leaves a constant gain.
void CMixerPin::StereoGains(std::int32_t volume, std::int32_t pan, std::int32_t mute, BOOL stereo, MixBlock& b,
                            std::uint32_t frames) {
    double left = 0.0, right = 0.0;
    if (const HRESULT hr = m_params->GetStereoGains(volume, pan, mute, stereo, &left, &right); FAILED(hr)) {
        SetLastAudioError(hr);
        left = right = 0.0;
    }
    b.gain0 = left;
    b.gain1 = right;
    double s0 = 0.0, s1 = 0.0, c0 = 0.0, c1 = 0.0;
    const HRESULT hr = m_params->GetStereoGainSteps(volume, pan, mute, stereo, &s0, &s1, &c0, &c1, frames);
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        s0 = s1 = c0 = c1 = 0.0;
    }
    b.step0 = s0;
    b.step1 = s1;
    b.curve0 = c0;
    b.curve1 = c1;
}

// Decides which timeline frames the sample covers and moves the automation there. Normally a block
// follows the last one: with next position 1000 and 480 frames it covers 1000 to 1480. A
// discontinuity takes the start from the sample's time stamp, and an active loop may move the
// start or cut the end.
void CMixerPin::SyncPosition(IMediaSample* sample, std::uint32_t frames, BlockPosition* block) {
    const std::uint32_t rate = m_owner->Rate();
    CAudMediaSample* own = CAudMediaSample::FromSample(sample);
    block->restart = own ? own->GetChainFlag() : FALSE;
    block->discontinuity = sample->IsDiscontinuity() == S_OK;
    std::int64_t position = m_nextPosition;
    // Stays false when the sample is marked discontinuous but has no usable time; the block then
    // goes on from the expected position.
    bool stamped = false;
    if (block->discontinuity) {
        REFERENCE_TIME start = 0, stop = 0;
        if (SUCCEEDED(sample->GetTime(&start, &stop)) && rate != 0) {
            position = FrameAtTime(start, rate);
            stamped = true;
        }
    }
    IGraphEngineValues& engine = GetGraphEngineValues();
    std::int32_t loopStart = -1, loopEnd = -1;
    // The loop range is fetched for its effect on the two variables and its result is dropped. The
    // start stays at the preset -1 when nothing is written, which reads as no loop.
    const bool looping = engine.IsTransportActive() && !engine.IsScrubbing() &&
                         (engine.GetLoopRange(&loopStart, &loopEnd), loopStart >= 0);
    // A stamp at or beyond the expected position is taken as it is, so a jump forward past the
    // loop end is not pulled back. Unstamped blocks and backward stamps go through the wrapping.
    if (looping && !(stamped && position >= m_nextPosition)) {
        // A position past the loop end wraps back into the loop in one step; an empty or
        // inverted loop wraps nothing.
        const std::int64_t length = static_cast<std::int64_t>(loopEnd) - loopStart;
        auto wrap = [&](std::int64_t p) {
            // With a loop of 4800 to 9600, frame 10000 becomes 4800 + 5200 % 4800 = 5200.
            if (length > 0 && p >= loopEnd)
                p = loopStart + (p - loopStart) % length;
            return p;
        };
        // Position 0 counts as the beginning of playback, which in a loop is the loop start. The
        // jump is marked as a discontinuity so that the mixed block gets a new time stamp and no
        // gain ramp crosses it.
        if (position == 0) {
            position = wrap(loopStart);
            block->discontinuity = true;
        } else if (position >= loopEnd && length > 0) {
            position = wrap(position);
            block->discontinuity = true;
        }
    }
    std::int64_t end = position + frames;
    // A block is cut at the loop end. With a loop end of 9600, 480 frames from 9400 give only 200;
    // the next block then starts at 9600 and is wrapped to the loop start. This is why callers
    // take their frame count from end minus position and not from the sample.
    if (looping && loopEnd > position)
        end = std::min<std::int64_t>(end, loopEnd);
    block->position = position;
    block->end = end;
    // The automation must stand at the block start before any gains are computed, because the
    // collection answers for its current time.
    if (!(position == m_automationPosition && !m_resetPending))
        MoveAutomation(position);
    m_nextPosition = end;
}

// S_FALSE means that there was nothing to clear. E_POINTER is kept for a pin that counts
// parameters but has no collection to remove them from.
HRESULT CMixerPin::ClearParams() {
    if (!m_params)
        return m_paramCount == 0 ? S_FALSE : E_POINTER;
    if (m_paramCount == 0)
        return S_FALSE;
    // Removal runs from the last index down, so that taking one out doesn't shift the indices
    // still to be removed.
    for (std::uint32_t i = m_paramCount; i-- > 0;)
        m_params->RemoveParam(i);
    m_paramCount = 0;
    return S_OK;
}

// Replaces the whole set: the old parameters go first, even when the new list is empty or fails.
// The order of the list gives the indices that the gain modes read.
HRESULT CMixerPin::SetParams(const std::vector<IParamConnection*>& params) {
    ClearParams();
    if (params.empty())
        return S_OK;
    if (!m_params)
        return ReportAudioError(E_FAIL);
    for (IParamConnection* connection : params) {
        const HRESULT hr = m_params->AppendConnection(connection);
        if (FAILED(hr)) {
            // The connections appended before the failure stay in the collection. Taking their
            // count from it lets a later ClearParams remove exactly those.
            m_paramCount = m_params->GetParamCount();
            return ReportAudioError(hr);
        }
    }
    m_paramCount = static_cast<std::uint32_t>(params.size());
    return S_OK;
}

// Mixes one run of frames, optionally led by a ramp from the last gains to the block's.
// PlanGainRamp receives both blocks, and either may have no frames afterwards, so each is mixed
// only when it has some.
void CMixerPin::MixWithRamp(MixBlock& block, std::int32_t accumulate, bool ramp, GainPair* last, float* scratch) {
    if (ramp) {
        MixBlock rampBlock{};
        PlanGainRamp(block, rampBlock, last->left, last->right, m_owner->Rate());
        if (rampBlock.frames != 0)
            MixSamplesIntoFloat(rampBlock, accumulate, scratch);
    }
    if (block.frames != 0)
        MixSamplesIntoFloat(block, accumulate, scratch);
    // Recorded with or without a ramp, since the next run starts its ramp from these values.
    last->left = block.gain0;
    last->right = block.gain1;
}

// ---- CMixerInput -----------------------------------------------------------

CMixerInput::CMixerInput(CMixer* owner, std::int32_t streamId) : CMixerPin(owner, streamId) {}

// Returns the references the pin holds on queued samples, the meter buffer and the meters; the
// base class releases the parameters.
CMixerInput::~CMixerInput() {
    DrainQueue();
    FreeMeterBuffer();
    if (m_preMeter)
        m_preMeter->Release();
    if (m_postMeter)
        m_postMeter->Release();
}

// True is what PutInput counts as this input becoming pending. Samples queued behind an earlier
// one must not raise the count again, as one round uses one sample per input.
bool CMixerInput::Enqueue(CAudMediaSample* sample) {
    return m_queue.Push(sample) == nullptr;
}

// False makes DropMixedSamples take the input off the pending count; true means that another
// sample is ready for the next round.
bool CMixerInput::DropFirst() {
    return m_queue.DropFirst();
}

void CMixerInput::DrainQueue() {
    m_queue.DropAll();
}

void CMixerInput::FreeMeterBuffer() {
    if (m_meterBuffer) {
        m_meterBuffer->Release();
        m_meterBuffer = nullptr;
    }
    m_meterBufferFrames = 0;
}

// Finds the input that describes this pin's samples: sample format, channel count, input gain and
// polarity. For a linked pin that is the first input of the linked pin's mixer. The result is null
// when missing is set, so callers must check that before using it. Parameters and gain mode still
// come from this pin.
CMixerInput* CMixerInput::GainSource(bool* missing) {
    *missing = false;
    if (!m_linkedPin)
        return this;
    CMixer* mixer = m_linkedPin->m_owner;
    CMixerInput* first = mixer ? mixer->Input(0) : nullptr;
    if (!first)
        *missing = true;
    return first;
}

void CMixerInput::RecomputeEffectiveChannels() {
    bool missing = false;
    CMixerInput* source = m_linkedPin ? GainSource(&missing) : this;
    // A linked mixer without inputs has no channel count to give, so stereo is assumed. The count
    // decides the pre meter's format and how Mix divides the sample's bytes into frames.
    effectiveChannels = source ? source->channels : 2;
}

// Creates whichever of the two meters is absent, attaches both and gives them their formats. With
// both present it returns at once, without formatting them again. After a failed allocation the
// one that was made is kept, and a later call needs to make only the other.
HRESULT CMixerInput::MakeMeters() {
    if (m_preMeter && m_postMeter)
        return S_OK;
    // One millisecond is 10,000 units of 100 ns, so a 50 ms frame gives 500,000. The meter takes
    // the duration as two 32-bit halves.
    const std::int64_t duration = 10000LL * GetGraphEngineValues().GetMeterFrameSizeMs();
    const std::uint32_t low = static_cast<std::uint32_t>(duration & 0xFFFFFFFFu);
    const std::int32_t high = static_cast<std::int32_t>(duration >> 32);
    if (!m_preMeter)
        m_preMeter = new (std::nothrow) CVUMeterServer(low, high, TIME_FORMAT_MEDIA_TIME, nullptr);
    if (!m_postMeter)
        m_postMeter = new (std::nothrow) CVUMeterServer(low, high, TIME_FORMAT_MEDIA_TIME, nullptr);
    if (!m_preMeter || !m_postMeter)
        return ReportAudioError(E_OUTOFMEMORY);
    GetGraphEngineValues().AttachMeter(m_preMeter);
    GetGraphEngineValues().AttachMeter(m_postMeter);
    return FormatMeters();
}

// Keeps the wave type until the channels or the rate change, so that repeated formatting doesn't
// rebuild it.
HRESULT CMixerInput::MeterFormat::For(std::uint16_t wantChannels, std::uint32_t wantRate) {
    if (Is(wantChannels, wantRate))
        return S_OK;
    // Cleared before building, so that a failure halfway can't leave the old type marked as valid.
    built = false;
    CMediaType fresh;
    const HRESULT hr = MakeFloatWaveType(&fresh, wantChannels, wantRate);
    if (FAILED(hr))
        return hr;
    type = fresh;
    channels = wantChannels;
    rate = wantRate;
    built = true;
    return S_OK;
}

// The pre meter measures the input as it arrives and needs its channel count; the post meter
// measures the input's share of the output and needs the output's. A change on either side
// therefore calls for new formats. S_FALSE means the meters don't exist yet.
HRESULT CMixerInput::FormatMeters() {
    if (!m_preMeter || !m_postMeter)
        return S_FALSE;
    const std::uint32_t rate = m_owner->Rate();
    HRESULT hr = m_preFormat.For(static_cast<std::uint16_t>(effectiveChannels), rate);
    if (SUCCEEDED(hr))
        hr = m_postFormat.For(static_cast<std::uint16_t>(m_owner->OutputChannels()), rate);
    if (SUCCEEDED(hr))
        hr = m_preMeter->SetFormat(&m_preFormat.type);
    if (SUCCEEDED(hr))
        hr = m_postMeter->SetFormat(&m_postFormat.type);
    return hr;
}

// True only when both cached formats still fit the present channels and rate and both meters
// report a restart with them. RefreshMeterFormats uses it to skip an input that another restart
// would leave unchanged.
bool CMixerInput::MetersRestarted() {
    if (!m_preMeter || !m_postMeter)
        return false;
    const std::uint32_t rate = m_owner->Rate();
    return m_preFormat.Is(static_cast<std::uint16_t>(effectiveChannels), rate) &&
           m_postFormat.Is(static_cast<std::uint16_t>(m_owner->OutputChannels()), rate) &&
           m_preMeter->IsRestartedWith(&m_preFormat.type) &&
           m_postMeter->IsRestartedWith(&m_postFormat.type);
}

HRESULT CMixerInput::Reset() {
    CMixerPin::Reset();
    // The channel count is refreshed before the meters, because new meters take their format from
    // it.
    RecomputeEffectiveChannels();
    return MakeMeters();
}

// Makes the buffer in which Mix renders this input alone for the post meter. It is kept while its
// recorded frame count covers the request, and a new one is recorded with at least the mixer's
// largest block.
HRESULT CMixerInput::EnsureMeterBuffer(std::uint32_t frames) {
    const std::uint32_t want = std::max(frames, m_owner->LargestBlock());
    if (m_meterBuffer && m_meterBufferFrames >= frames)
        return S_OK;
    FreeMeterBuffer();
    const std::uint32_t outChannels = m_owner->OutputChannels();
    IMediaSample* sample = nullptr;
    // A sample buffer holds two channels, so the chain length is half the channel count rounded
    // up: 6 channels take 3 buffers, 1 channel takes 1.
    const HRESULT hr = GetSampleBuffer(&sample, (outChannels + 1) / 2, "CMixerInput::ResizeMeterBuf");
    if (FAILED(hr))
        return ReportAudioError(hr);
    m_meterBuffer = sample;
    m_meterBufferFrames = want;
    return S_OK;
}

namespace {

// The float buffers of a sample's chain, a pending silence written out first.
std::uint32_t ChainBuffers(IMediaSample* head, float** pointers, std::uint32_t capacity) {
    std::uint32_t n = 0;
    CAudMediaSample* own = CAudMediaSample::FromSample(head);
    // A sample of another class has no chain to follow and counts as a single buffer.
    if (!own) {
        BYTE* p = nullptr;
        if (capacity > 0 && SUCCEEDED(head->GetPointer(&p)))
            pointers[n++] = reinterpret_cast<float*>(p);
        return n;
    }
    for (CAudMediaSample* s = own; s && n < capacity; s = s->ChainNext()) {
        BYTE* p = nullptr;
        // A buffer that can't be reached ends the list early, so the count may be shorter than the
        // chain. Callers that pair two chains have to compare or limit the counts.
        if (FAILED(s->GetPointer(&p)))
            break;
        pointers[n++] = reinterpret_cast<float*>(p);
    }
    return n;
}

bool AnyGain(const MixBlock& b) {
    if (b.perSpeaker) {
        for (double g : b.speakerGain)
            if (g != 0.0)
                return true;
        return false;
    }
    // Zero start gains aren't enough to call a block silent: a fade-in begins at 0 and is audible
    // later in the same block.
    return b.gain0 != 0.0 || b.gain1 != 0.0 || MixBlockRamps(b);
}

// Leaves a block that is silent but has its length. The gain code builds on this, since every
// early return after it yields silence.
void ClearGains(MixBlock& b, std::uint32_t frames) {
    b.gain0 = b.gain1 = b.step0 = b.step1 = b.curve0 = b.curve1 = 0.0;
    b.perSpeaker = 0;
    b.unity = 0;
    std::fill(std::begin(b.speakerGain), std::end(b.speakerGain), 0.0);
    b.frames = frames;
}

void StampBlock(IMediaSample* sample, std::int64_t position, std::uint32_t rate, BOOL restart, bool discontinuity) {
    // The time is written only at a discontinuity, as SyncPosition reads it only there. The
    // division truncates, which FrameAtTime's rounding undoes at the next mixer.
    if (discontinuity) {
        sample->SetDiscontinuity(TRUE);
        REFERENCE_TIME start = rate ? position * kUnitsPerSecond / rate : 0;
        sample->SetTime(&start, nullptr);
    }
    SetMediaSampleChainFlag(sample, restart);
}

}  // namespace

// Computes one gain per output channel for a surround output. Surround sources keep their channels
// and get plain levels, while stereo sources placed in surround go through the panner. The angle
// offset separates the two sides of a stereo source that Mix pans in two passes.
void CMixerInput::SurroundGains(MixBlock& b, std::uint32_t outChannels, double angleOffset) {
    // Set before anything can fail. ComputeGains has cleared the speaker gains, so each early
    // return below leaves the block silent.
    b.perSpeaker = 1;
    CSurroundConfig* config = m_owner->SurroundConfig();
    if (!config)
        return;
    const std::uint32_t mode = gainMode;
    const bool channelGains = (flags & kChannelGains) != 0;
    // The mute is the last parameter of the set, whatever its length.
    const std::int32_t last = static_cast<std::int32_t>(m_paramCount) - 1;
    std::int32_t panSelector = -1;
    std::int32_t muteIndex = last;
    std::int32_t extraIndex = -1;
    // Modes from here on are stereo sources panned into surround. Their pan block starts at
    // parameter 1, or at 8 with the alternate pan, which is honoured only in the one send mode and
    // only without channel gains.
    if (mode >= kGainStereoIntoSurround) {
        panSelector = 1;
        extraIndex = 6;
        if (mode == kGainStereoSendIntoSurroundBoth && (flags & kAlternatePan) && !channelGains)
            panSelector = 8;
        // A send that uses the channel's own gains isn't silenced by the mute parameter.
        if (mode != kGainStereoIntoSurround && channelGains)
            muteIndex = -1;
    }
    AudSurroundParams v;
    // Under bypass, or without parameters, v keeps the default values of its type.
    if (!paramBypass && HasParams()) {
        if (const HRESULT hr = m_params->GetSurroundParams(0, panSelector, muteIndex, extraIndex, &v); FAILED(hr)) {
            SetLastAudioError(hr);
            return;  // all gains stay 0
        }
    }
    if (v.mute >= 0.5)
        return;
    // An angle of 0.5 is 0 degrees, 0.25 is 90 and 0.75 is -90, which wraps to 270. The spread
    // scales the offset: at 0.5 the two passes land 90 degrees to either side, at 0 both sit on
    // the same spot.
    double angle = (0.5 - v.angle) * 360.0 + v.spread * angleOffset;
    while (angle < 0.0)
        angle += 360.0;
    while (angle > 360.0)
        angle -= 360.0;
    const std::uint32_t n = config->GetSpeakerCount();
    double gains[CSurroundConfig::kMaxChannels];
    // Without a pan selector the source already has speaker channels, so each speaker starts at
    // full gain and only the level and trim act on it.
    if (panSelector >= 0) {
        config->ComputePanGains(angle, v.focus, v.balance, static_cast<std::uint32_t>(v.speakerMask), gains,
                                angleOffset != 0.0 ? 1 : 0);
    } else {
        std::fill(gains, gains + n, 1.0);
    }
    // The send level is a separate parameter: index 1 for surround sends, 7 for stereo sends into
    // surround. It is left out when the channel's own gains are used.
    double trim = 1.0;
    if (!channelGains && !paramBypass) {
        if (mode == kGainSurroundSend)
            RawParam(1, &trim);
        else if (mode == kGainStereoSendIntoSurround || mode == kGainStereoSendIntoSurroundBoth)
            RawParam(7, &trim);
    }
    // The block carries ten speaker gains, read in pairs by up to five stereo buffers, so no
    // channel beyond that may be written.
    const std::uint32_t limit = std::min<std::uint32_t>(outChannels, 10);
    for (std::uint32_t u = 0; u < n; ++u) {
        // The panner's gains are in speaker order, but the block's are in channel order, so each
        // goes through the speaker's channel number. Channels the output doesn't have are dropped.
        const std::uint32_t channel = config->GetSpeaker(u).channel;
        if (channel < limit)
            b.speakerGain[channel] = trim * gains[u] * v.level;
    }
    // Written after the loop, so that it replaces any panned gain for that channel with its own
    // level. A negative number means the layout has no such channel.
    const std::int32_t lfe = config->GetLfeChannel();
    if (lfe >= 0 && static_cast<std::uint32_t>(lfe) < limit)
        b.speakerGain[lfe] = trim * v.lfeLevel * v.level;
}

// Computes the gains for the next frames, starting at the automation's current time. Parameter
// gains come first, then the unity mark, then the factor that brings the samples to float scale.
// The caller must have moved the automation to the right place.
void CMixerInput::ComputeGains(MixBlock& b, std::uint32_t outChannels, std::uint32_t frames, double angleOffset) {
    ClearGains(b, frames);
    if (flags & kSilenced)
        return;
    bool missing = false;
    CMixerInput* source = GainSource(&missing);
    if (missing)
        return;  // a linked pin whose mixer has no inputs: silence
    const std::uint32_t mode = gainMode;
    // Scrubbing and pins without parameters play at full gain, before the mode is looked at.
    if (mode == kGainUnity || !HasParams() || GetGraphEngineValues().IsScrubbing()) {
        b.gain0 = b.gain1 = 1.0;
    } else {
        switch (mode) {
        case kGainSurroundMain:
        case kGainSurroundSend:
        case kGainStereoIntoSurround:
        case kGainStereoSendIntoSurround:
        case kGainStereoSendIntoSurroundBoth:
            SurroundGains(b, outChannels, angleOffset);
            break;
        case kGainStereoMain:
        case kGainStereoSend:
        case kGainStereoSendSurroundMain: {
            // True only for a two-channel source going to at most two output channels.
            const BOOL stereo = effectiveChannels == 2 && !(outChannels > 2) ? TRUE : FALSE;
            b.gain0 = b.gain1 = 1.0;
            if (paramBypass)
                break;
            const bool channelGains = (flags & kChannelGains) != 0;
            // Pan is parameter 1 and is used only when the output has exactly two channels; -1
            // leaves it out.
            const std::int32_t pan = outChannels == 2 ? 1 : -1;
            // The main modes and sends that use the channel's gains need a single level, parameter
            // 0. The mute, again the last parameter, applies only to the main mode.
            if (mode == kGainStereoMain || channelGains) {
                const std::int32_t mute = mode == kGainStereoMain ? static_cast<std::int32_t>(m_paramCount) - 1 : -1;
                StereoGains(0, pan, mute, stereo, b, frames);
                break;
            }
            // What follows is a send with two levels, parameters 0 and 2, multiplied together. The
            // alternate pan sits at index 3 and, unlike index 1, is dropped unless the output is
            // stereo.
            std::int32_t sendPan = 1;
            if (mode == kGainStereoSend && (flags & kAlternatePan))
                sendPan = outChannels == 2 ? 3 : -1;
            // Probes whether level 2 changes within these frames. Only one of the two levels can
            // supply the steps and curves, so the one that moves is chosen for it, and S_FALSE is
            // read as level 2 standing still.
            double probe[4] = {0, 0, 0, 0};
            const HRESULT ramps =
                m_params->GetStereoGainSteps(2, -1, -1, stereo, &probe[0], &probe[1], &probe[2], &probe[3], frames);
            std::int32_t levelIndex = 0, otherLevel = 2;
            if (ramps != S_FALSE) {
                levelIndex = 2;
                otherLevel = 0;
            }
            StereoGains(levelIndex, sendPan, 4, stereo, b, frames);
            double other = 0.0, unused = 0.0;
            if (const HRESULT hr = m_params->GetStereoGains(otherLevel, -1, -1, FALSE, &other, &unused); FAILED(hr)) {
                SetLastAudioError(hr);
                other = 0.0;
            }
            // The other level is taken as constant over the run. Scaling the start, steps and
            // curves alike scales the whole gain curve: a fade from 0 to 1 with a second level of
            // 0.5 runs from 0 to 0.5.
            b.gain0 *= other;
            b.gain1 *= other;
            b.step0 *= other;
            b.step1 *= other;
            b.curve0 *= other;
            b.curve1 *= other;
            break;
        }
        default:
            break;  // all gains 0
        }
    }
    // Decided before the conversion factor is applied, so it speaks of the parameter gains alone.
    // Mix therefore also asks for float samples before it hands an input on unchanged.
    b.unity = (!b.perSpeaker && b.gain0 == 1.0 && b.gain1 == 1.0 && !MixBlockRamps(b)) ? 1 : 0;
    // Float samples are already in range. They also skip the input gain and the polarity below.
    if (source->flags & kFloatSamples)
        return;
    // Brings 16-bit values to the range of -1 to 1: at an input gain of 1 the sample 16384 becomes
    // 0.5. An input without the polarity flag is inverted by a negative factor.
    double factor = source->inputGain * (1.0 / 32768.0);
    if (!(source->flags & kPolarityNormal))
        factor = -factor;
    if (factor == 1.0)
        return;
    if (b.perSpeaker) {
        for (double& g : b.speakerGain)
            g *= factor;
    } else {
        b.gain0 *= factor;
        b.gain1 *= factor;
        b.step0 *= factor;
        b.step1 *= factor;
        b.curve0 *= factor;
        b.curve1 *= factor;
    }
}

// Mixes this input's oldest queued sample into *outSample. The first input of a run replaces the
// contents and later ones add to them. With handOn, *outSample itself may be exchanged for the
// queued sample. The sample stays queued, since DropMixedSamples removes it only after the round
// has succeeded.
HRESULT CMixerInput::Mix(IMediaSample** outSample, bool first, bool handOn) {
    if (!outSample || !*outSample)
        return E_POINTER;
    CAudMediaSample* in = m_queue.Peek();
    if (!in)
        return S_FALSE;
    bool missing = false;
    CMixerInput* source = GainSource(&missing);
    // Without a gain source the samples are read as 16-bit. ComputeGains answers silence in that
    // case, so the values don't matter.
    const bool floatSamples = !missing && (source->flags & kFloatSamples) != 0;
    const std::uint32_t outChannels = m_owner->OutputChannels();
    const std::uint32_t bufferChannels = std::min<std::uint32_t>(outChannels, 2);
    const std::uint32_t inChannels = std::min<std::uint32_t>(effectiveChannels, 2);
    const std::uint32_t bytes = floatSamples ? 4 : 2;
    const LONG length = in->GetActualDataLength();
    // The length is that of one buffer of at most two channels: 3840 bytes of 16-bit stereo are
    // 960 frames, whatever the length of the chain.
    const std::uint32_t frames = length > 0 ? static_cast<std::uint32_t>(length) / (bytes * inChannels) : 0;
    BlockPosition pos;
    SyncPosition(in, frames, &pos);
    // Fewer than the sample's frames when the loop end cuts the block.
    const std::uint32_t blockFrames = static_cast<std::uint32_t>(std::max<std::int64_t>(0, pos.end - pos.position));
    const std::uint32_t rate = m_owner->Rate();

    // With two passes each side of a stereo source is treated as a mono source of its own, the
    // left offset by -180 degrees and the right by 180.
    const int passes = SurroundPanPasses(effectiveChannels, outChannels);
    const double offsets[2] = {passes == 2 ? -180.0 : 0.0, 180.0};

    const bool preActive = m_preMeter && m_preMeter->IsActive();
    const bool postActive = m_postMeter && m_postMeter->IsActive();
    flags = (flags & ~(kPreMeterActive | kPostMeterActive)) | (preActive ? kPreMeterActive : 0) |
            (postActive ? kPostMeterActive : 0);
    // The pre meter gets the queued sample itself, before any gain.
    if (preActive)
        m_preMeter->AddSample(in);
    // While the post meter runs, the input is rendered alone into a cleared buffer, measured there
    // and only then added to the output. Measured in the output it would include the inputs mixed
    // before it.
    if (postActive) {
        if (const HRESULT hr = EnsureMeterBuffer(blockFrames); FAILED(hr))
            return hr;
        m_meterBuffer->SetActualDataLength(static_cast<LONG>(blockFrames * bufferChannels * 4));
        float* meter[5];
        const std::uint32_t n = ChainBuffers(m_meterBuffer, meter, 5);
        for (std::uint32_t u = 0; u < n; ++u)
            std::fill(meter[u], meter[u] + blockFrames * bufferChannels, 0.0f);
        // The buffer is reused, and StampBlock only ever sets the mark, so one left from an
        // earlier block has to be cleared first.
        m_meterBuffer->SetDiscontinuity(FALSE);
        StampBlock(m_meterBuffer, pos.position, rate, pos.restart, pos.discontinuity);
    }

    // Read before any buffer pointer is fetched, because fetching one writes the pending silence
    // out.
    const bool silent = in->GetZeroFill() != 0;
    MixBlock blocks[2];
    ClearGains(blocks[0], blockFrames);
    ClearGains(blocks[1], blockFrames);
    bool hasSignal = false;
    if (!silent) {
        // Whole-block gains, needed here to tell whether anything will be heard. The mixing loop
        // reuses them when the block isn't divided.
        for (int p = 0; p < passes; ++p) {
            ComputeGains(blocks[p], outChannels, blockFrames, offsets[p]);
            hasSignal = hasSignal || AnyGain(blocks[p]);
        }
    }
    // Sources of three or more channels going to a smaller output are mixed in their own layout
    // first and folded down afterwards.
    const bool downmix = effectiveChannels > outChannels && effectiveChannels >= 3;
    // With a parameter change inside the block, zero or unity gains at its start don't hold for
    // all of it, so both shortcuts are ruled out.
    const bool changeInside = NextChangePoint() < pos.end;

    bool passThrough = false;
    if (first) {
        // The input can stand for the output only when it already has the output's shape.
        passThrough = handOn && !silent && !downmix && passes == 1 && !blocks[0].perSpeaker && blocks[0].unity &&
                      inChannels == bufferChannels && effectiveChannels == outChannels && floatSamples &&
                      !changeInside && ChainLength(in) == (outChannels + 1) / 2 && blockFrames == frames;
        // The reference added here belongs to the output. The queue keeps its own until the sample
        // is dropped, so the two releases don't collide.
        if (passThrough) {
            in->AddRef();
            (*outSample)->Release();
            *outSample = in;
        }
        // Marked after the choice, so that a handed-on input carries the block's marks too.
        (*outSample)->SetActualDataLength(static_cast<LONG>(blockFrames * bufferChannels * 4));
        StampBlock(*outSample, pos.position, rate, pos.restart, pos.discontinuity);
    }

    // Nothing needs calculating: the input is silent, its gains are zero throughout, or it already
    // stands as the output. Position, automation, meters and last gains must still move on as if
    // it had been mixed.
    if (silent || (!hasSignal && !changeInside) || passThrough) {
        if (postActive)
            m_postMeter->AddSample(passThrough ? static_cast<IMediaSample*>(in) : m_meterBuffer);
        if (!silent) {
            // An inaudible block leaves zeros, so that sound coming back ramps up from silence. A
            // handed-on block counts as played at gain 1.
            for (auto& pass : m_lastGains)
                for (GainPair& g : pass)
                    g = GainPair{};
            if (passThrough)
                m_lastGains[0][0] = m_lastGains[1][0] = GainPair{1.0, 1.0};
        }
        m_resetPending = false;
        // The mixing loop that normally advances the automation is skipped, so the whole block is
        // caught up here.
        AdvanceAutomation(pos.end - m_automationPosition);
        if (silent) {
            // The gains this block would have had: the next block starts there without a ramp.
            MixBlock held;
            ComputeGains(held, outChannels, blockFrames, offsets[0]);
            m_lastGains[0][0] = GainPair{held.gain0, held.gain1};
        }
        return S_OK;
    }

    // Buffers: the input's, the targets' (scratch with a fold-down, else the meter buffer while
    // the post meter runs, else the output's).
    IMediaSample* scratch = nullptr;
    // The scratch sample starts as silence, which matters because later inputs are mixed into it
    // with accumulation on.
    if (downmix) {
        if (const HRESULT hr = m_owner->AllocOutputSample(&scratch, effectiveChannels); FAILED(hr))
            return hr;
        scratch->SetActualDataLength(static_cast<LONG>(blockFrames * 2 * 4));
    }
    float* inBuf[5];
    const std::uint32_t inCount = ChainBuffers(in, inBuf, 5);
    IMediaSample* targetSample = downmix ? scratch : postActive ? m_meterBuffer : *outSample;
    float* target[5];
    const std::uint32_t targetCount = ChainBuffers(targetSample, target, 5);
    const std::uint32_t targetChannels = downmix ? 2 : bufferChannels;

    // Gains with steps can cover the whole block. Speaker gains have none, so they are renewed
    // every 20 ms, 960 frames at 48000 Hz, with a ramp in between. The minimum of 1 keeps the
    // division below valid at a rate of 0.
    std::uint32_t segment = blockFrames;
    if (blocks[0].perSpeaker)
        segment = static_cast<std::uint32_t>(std::max<std::int64_t>(1, static_cast<std::int64_t>(20) * rate / 1000));

    // Both passes start at the same block start, so each gets its own copy of these marks; the
    // loop clears them after the first run.
    const bool startReset = m_resetPending;
    const bool startDiscontinuity = pos.discontinuity;
    if (m_kernelScratch.size() < static_cast<std::size_t>(blockFrames) * 2)
        m_kernelScratch.resize(static_cast<std::size_t>(blockFrames) * 2);
    for (int p = 0; p < passes; ++p) {
        // The second pass always adds to the first. Otherwise it adds only when a later input
        // writes straight to the output; the meter buffer holds this input alone and is
        // overwritten.
        const std::int32_t accumulate = ((!first && !postActive) || p == 1) ? 1 : 0;
        bool resetPending = startReset;
        bool discontinuity = startDiscontinuity;
        const std::uint32_t passChannels = passes == 2 ? 1 : inChannels;
        const std::uint8_t* passSource = reinterpret_cast<const std::uint8_t*>(inBuf[0]);
        // Picks one side out of the interleaved pairs. For the right side of 16-bit stereo, frame
        // 3 is read at byte (3 * 2 + 1) * 2 = 14 and written at byte 6.
        if (passes == 2) {
            if (m_monoScratch.size() < static_cast<std::size_t>(frames) * bytes)
                m_monoScratch.resize(static_cast<std::size_t>(frames) * bytes);
            const std::uint8_t* src = reinterpret_cast<const std::uint8_t*>(inBuf[0]);
            for (std::uint32_t f = 0; f < frames; ++f)
                std::copy_n(src + (f * 2 + p) * bytes, bytes, m_monoScratch.data() + f * bytes);
            passSource = m_monoScratch.data();
            // The first pass has run the automation to the block end, so the second must rewind it
            // before asking for gains.
            MoveAutomation(pos.position);
            ComputeGains(blocks[p], outChannels, blockFrames, offsets[p]);
        }
        for (std::int64_t start = pos.position; start < pos.end;) {
            std::int64_t stop = pos.end;
            // Segments end at multiples of their length on the timeline, not counted from the
            // block start: with 960 frames a run from 1000 stops at 1920. The gain updates
            // therefore don't shift with the block size.
            if (blocks[p].perSpeaker)
                stop = std::min<std::int64_t>(stop, (start / segment + 1) * segment);
            const std::int64_t change = NextChangePoint();
            // A change point ends the run, so that each run sees one stretch of automation.
            if (change > start && change < stop)
                stop = change;
            const std::uint32_t n = static_cast<std::uint32_t>(stop - start);
            // Speaker gains are read at the end of the run, and the ramp leads from the last ones
            // towards them. So the automation advances before the gains are computed here, and
            // after the mixing in the stepped case.
            if (blocks[p].perSpeaker) {
                AdvanceAutomation(n);
                ComputeGains(blocks[p], outChannels, n, offsets[p]);
            } else if (n < blockFrames) {
                // Steps and curves depend on the number of frames, so a shorter run needs its own.
                // An undivided block keeps those computed above.
                ComputeGains(blocks[p], outChannels, n, offsets[p]);
            }
            const std::int64_t offset = start - pos.position;
            // Each target buffer is one channel pair, mixed separately with its own copy of the
            // block.
            for (std::uint32_t u = 0; u < targetCount; ++u) {
                MixBlock b = blocks[p];
                b.frames = n;
                b.dst = target[u] + offset * targetChannels;
                b.dstChannels = targetChannels;
                b.srcChannels = passChannels;
                b.bytesPerSample = bytes;
                // When input and target have equally many buffers, pair feeds pair. Otherwise
                // every target pair is fed from the first input buffer or the separated side.
                const std::uint8_t* src = (inCount == targetCount && passes == 1)
                                              ? reinterpret_cast<const std::uint8_t*>(inBuf[u])
                                              : passSource;
                b.src = src + offset * passChannels * bytes;
                // Pair u takes speakers 2u and 2u + 1, so buffer 1 gets channels 2 and 3. The
                // kernel then sees an ordinary stereo block with constant gains.
                if (b.perSpeaker) {
                    b.gain0 = b.speakerGain[2 * u];
                    b.gain1 = 2 * u + 1 < 10 ? b.speakerGain[2 * u + 1] : 0.0;
                    b.step0 = b.step1 = b.curve0 = b.curve1 = 0.0;
                }
                GainPair& last = m_lastGains[p][u];
                if (b.gain0 != 0.0 || b.gain1 != 0.0 || MixBlockRamps(b)) {
                    // A ramp needs a previous gain that belongs to the same stretch of sound, so
                    // the first run after a reset or a jump goes without.
                    MixWithRamp(b, accumulate, !resetPending && !discontinuity, &last, m_kernelScratch.data());
                } else {
                    // A silent run leaves the target as it is; zero is noted so that the next
                    // audible run ramps up from it.
                    last = GainPair{};
                }
            }
            if (!blocks[p].perSpeaker)
                AdvanceAutomation(n);
            resetPending = false;
            discontinuity = false;
            start = stop;
        }
    }

    if (downmix) {
        const double* left = nullptr;
        const double* right = nullptr;
        CSurroundConfig* config = m_owner->SurroundConfig();
        float* fold[5];
        const std::uint32_t foldCount =
            ChainBuffers(postActive ? m_meterBuffer : *outSample, fold, 1);
        // The fold-down goes to a single buffer, so it runs only when one was reached. Without a
        // configuration or its matrices this input adds nothing, but the scratch sample is still
        // released below.
        if (config && foldCount == 1 && SUCCEEDED(config->GetDownmixMatrices(&left, &right))) {
            const std::uint32_t channelLimit = std::min(effectiveChannels, config->GetChannelCount());
            // Source channels that the configuration doesn't know get weight 0 instead of reading
            // past the matrix.
            auto weight = [&](const double* m, std::uint32_t c) { return c < channelLimit ? m[c] : 0.0; };
            float* out = fold[0];
            for (std::uint32_t u = 0; u < targetCount; ++u) {
                const double aL = weight(left, 2 * u), bL = weight(left, 2 * u + 1);
                const double aR = weight(right, 2 * u), bR = weight(right, 2 * u + 1);
                // Only the first pair of the first input may overwrite the output. The other pairs
                // add to it, and so does everything going into the meter buffer, which was cleared
                // before.
                const bool replace = first && !postActive && u == 0;
                const float* s = target[u];
                for (std::uint32_t f = 0; f < blockFrames; ++f) {
                    const double l = aL * s[2 * f] + bL * s[2 * f + 1];
                    const double r = aR * s[2 * f] + bR * s[2 * f + 1];
                    if (bufferChannels == 2) {
                        out[2 * f] = static_cast<float>(replace ? l : out[2 * f] + l);
                        out[2 * f + 1] = static_cast<float>(replace ? r : out[2 * f + 1] + r);
                    } else {
                        // A mono output gets the average of both sides: 0.4 and 0.2 give 0.3.
                        out[f] = static_cast<float>(replace ? 0.5 * (l + r) : out[f] + 0.5 * (l + r));
                    }
                }
            }
        }
        scratch->Release();
    }

    if (postActive) {
        m_postMeter->AddSample(m_meterBuffer);
        float* meter[5];
        float* out[5];
        const std::uint32_t meterCount = ChainBuffers(m_meterBuffer, meter, 5);
        const std::uint32_t outCount = ChainBuffers(*outSample, out, 5);
        // The pairs are added buffer by buffer, so chains of different length can't be matched.
        if (meterCount != outCount)
            return ReportAudioError(E_UNEXPECTED);
        const std::size_t count = static_cast<std::size_t>(blockFrames) * bufferChannels;
        for (std::uint32_t u = 0; u < outCount; ++u) {
            // The first input replaces what the output held, later ones add, just as in mixing
            // without a meter.
            if (first)
                std::copy_n(meter[u], count, out[u]);
            else
                for (std::size_t i = 0; i < count; ++i)
                    out[u][i] += meter[u][i];
        }
    }
    m_resetPending = false;
    // Catches up when the loop has not carried the automation to the block end.
    if (m_automationPosition < pos.end)
        AdvanceAutomation(pos.end - m_automationPosition);
    return S_OK;
}

// ---- CMixerOutput ----------------------------------------------------------

CMixerOutput::CMixerOutput(CMixer* owner, std::int32_t streamId) : CMixerPin(owner, streamId) {
    // Matches no gain mode, so parameters without a mode would give silence. An output without
    // parameters never reaches the mode and passes the sum at full gain. SetOutputParams sets both
    // together.
    gainMode = static_cast<std::uint32_t>(-1);
}

CMixerOutput::~CMixerOutput() {
    if (m_meter)
        m_meter->Release();
}

// The meter is attached once, when it is made, but its format is renewed at each call, so this
// also serves after a channel change.
HRESULT CMixerOutput::MakeMeter() {
    if (!m_meter) {
        const std::int64_t duration = 10000LL * GetGraphEngineValues().GetMeterFrameSizeMs();
        m_meter = new (std::nothrow) CVUMeterServer(static_cast<std::uint32_t>(duration & 0xFFFFFFFFu),
                                                    static_cast<std::int32_t>(duration >> 32),
                                                    TIME_FORMAT_MEDIA_TIME, nullptr);
        if (!m_meter)
            return ReportAudioError(E_OUTOFMEMORY);
        GetGraphEngineValues().AttachMeter(m_meter);
    }
    return FormatMeter();
}

HRESULT CMixerOutput::FormatMeter() {
    if (!m_meter)
        return S_FALSE;
    CMediaType type;
    HRESULT hr = MakeFloatWaveType(&type, static_cast<std::uint16_t>(m_owner->OutputChannels()), m_owner->Rate());
    if (SUCCEEDED(hr))
        hr = m_meter->SetFormat(&type);
    return hr;
}

HRESULT CMixerOutput::Reset() {
    CMixerPin::Reset();
    return MakeMeter();
}

// The output's gains work on float samples at full scale, so there is no conversion factor, and
// the mode alone picks the parameters. Speaker gains are read one by one here and involve no
// panner.
void CMixerOutput::ComputeGains(MixBlock& b, std::uint32_t outChannels, std::uint32_t frames) {
    ClearGains(b, frames);
    if (gainMode == kGainUnity || !HasParams() || GetGraphEngineValues().IsScrubbing()) {
        b.gain0 = b.gain1 = 1.0;
    } else {
        const std::int32_t last = static_cast<std::int32_t>(m_paramCount) - 1;
        switch (gainMode) {
        case kGainOutVolume:
        case kGainOutVolumePan:
        case kGainSurroundMain:
        case kGainStereoMain: {
            b.gain0 = b.gain1 = 1.0;
            if (paramBypass)
                break;
            // Pan, where the mode has one, is parameter 1. The two main modes end their set with a
            // mute; the plain volume modes have none.
            const std::int32_t pan = (gainMode == kGainOutVolumePan || gainMode == kGainStereoMain) ? 1 : -1;
            const std::int32_t mute = (gainMode == kGainSurroundMain || gainMode == kGainStereoMain) ? last : -1;
            StereoGains(0, pan, mute, TRUE, b, frames);
            break;
        }
        // Parameters 0 and 1 are the left and right levels, 2 and 3 their mutes. The bypass
        // replaces only the levels with 1; the mutes still act.
        case kGainOutRawPair: {
            double left = 1.0, right = 1.0, muteLeft = 0.0, muteRight = 0.0;
            if (!paramBypass) {
                RawParam(0, &left);
                RawParam(1, &right);
            }
            RawParam(2, &muteLeft);
            RawParam(3, &muteRight);
            b.gain0 = muteLeft >= 0.5 ? 0.0 : left;
            b.gain1 = muteRight >= 0.5 ? 0.0 : right;
            break;
        }
        case kGainOutSpeakers: {
            b.perSpeaker = 1;
            CSurroundConfig* config = m_owner->SurroundConfig();
            if (!config)
                break;
            // Each speaker has a level and a mute next to each other, so 12 parameters serve 6
            // speakers. Speakers without a pair keep gain 0.
            const std::uint32_t n =
                std::min<std::uint32_t>({m_paramCount / 2, config->GetSpeakerCount(), 10u});
            for (std::uint32_t i = 0; i < n; ++i) {
                double level = 0.0, mute = 0.0;
                RawParam(2 * i, &level);
                RawParam(2 * i + 1, &mute);
                b.speakerGain[i] = mute >= 0.5 ? 0.0 : level;
            }
            break;
        }
        default:
            break;
        }
    }
    (void)outChannels;
    b.unity = (!b.perSpeaker && b.gain0 == 1.0 && b.gain1 == 1.0 && !MixBlockRamps(b)) ? 1 : 0;
}

// Applies the output gains to the summed sample in place, stamps its time, and feeds the output
// meter. GetOutput calls it once per round, after all inputs.
HRESULT CMixerOutput::Process(IMediaSample* sample) {
    if (!sample)
        return E_POINTER;
    const std::uint32_t outChannels = m_owner->OutputChannels();
    const std::uint32_t bufferChannels = std::min<std::uint32_t>(outChannels, 2);
    const LONG length = sample->GetActualDataLength();
    const std::uint32_t frames = length > 0 ? static_cast<std::uint32_t>(length) / (bufferChannels * 4) : 0;
    const std::int64_t expected = m_nextPosition;
    BlockPosition pos;
    SyncPosition(sample, frames, &pos);
    const std::uint32_t rate = m_owner->Rate();
    // Written for every block, not only after a jump as on the inputs' side, so each output sample
    // carries its start time.
    REFERENCE_TIME start = rate ? (pos.discontinuity ? pos.position : expected) * kUnitsPerSecond / rate : 0;
    sample->SetTime(&start, nullptr);
    sample->SetSyncPoint(FALSE);
    const std::uint32_t blockFrames = static_cast<std::uint32_t>(std::max<std::int64_t>(0, pos.end - pos.position));

    MixBlock block;
    ComputeGains(block, outChannels, blockFrames);
    CAudMediaSample* own = CAudMediaSample::FromSample(sample);
    const bool silent = own && own->GetZeroFill();
    // Silence is only marked on the sample, without touching its data. The block's gains are still
    // kept, so that sound after a silent block starts at the level it would have had.
    if (silent || !AnyGain(block)) {
        ZeroFillMediaSample(sample, TRUE);
        m_lastGains[0][0] = GainPair{block.gain0, block.gain1};
    } else if (!block.unity || NextChangePoint() < pos.end) {
        float* buffers[5];
        const std::uint32_t count = ChainBuffers(sample, buffers, 5);
        bool ramp = !m_resetPending && !pos.discontinuity;
        for (std::int64_t at = pos.position; at < pos.end;) {
            std::int64_t stop = pos.end;
            const std::int64_t change = NextChangePoint();
            if (change > at && change < stop)
                stop = change;
            const std::uint32_t n = static_cast<std::uint32_t>(stop - at);
            if (n < blockFrames)
                ComputeGains(block, outChannels, n);
            const std::int64_t offset = at - pos.position;
            for (std::uint32_t u = 0; u < count; ++u) {
                MixBlock b = block;
                b.frames = n;
                b.dst = buffers[u] + offset * bufferChannels;
                // Source and destination are the same memory, which is why the mixing runs without
                // accumulation.
                b.src = b.dst;
                b.srcChannels = b.dstChannels = bufferChannels;
                b.bytesPerSample = 4;
                if (b.perSpeaker) {
                    b.gain0 = b.speakerGain[2 * u];
                    b.gain1 = 2 * u + 1 < 10 ? b.speakerGain[2 * u + 1] : 0.0;
                    b.step0 = b.step1 = b.curve0 = b.curve1 = 0.0;
                }
                // Unlike on the inputs, a zero gain must clear the frames: they still hold the
                // full sum and would be heard.
                if (b.gain0 == 0.0 && b.gain1 == 0.0 && !MixBlockRamps(b)) {
                    std::fill(b.dst, b.dst + static_cast<std::size_t>(n) * bufferChannels, 0.0f);
                    m_lastGains[0][u] = GainPair{};
                } else {
                    MixWithRamp(b, 0, ramp, &m_lastGains[0][u], nullptr);
                }
            }
            AdvanceAutomation(n);
            // Only the first run can follow a jump or a reset, but only it needs the ramp from the
            // previous block; later runs start with their own gains.
            ramp = false;
            at = stop;
        }
    } else {
        m_lastGains[0][0] = GainPair{1.0, 1.0};
    }
    if (m_meter && m_meter->IsActive()) {
        if (const HRESULT hr = m_meter->AddSample(sample); FAILED(hr))
            return ReportAudioError(hr);
    }
    m_resetPending = false;
    if (m_automationPosition < pos.end)
        AdvanceAutomation(pos.end - m_automationPosition);
    return S_OK;
}

// ---- CMixer ----------------------------------------------------------------

HRESULT CMixer::Create(CMixer** out, IAudioDocument* paramOwner) {
    // Builds a mixer with its single output and no inputs. Any failure deletes the half-built
    // mixer, and the destructor copes with an output that doesn't exist yet.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CMixer* mixer = new (std::nothrow) CMixer();
    if (!mixer)
        return ReportAudioError(E_OUTOFMEMORY);
    // Set before the output pin is made, because the pin's constructor asks the mixer for its
    // parameter owner.
    mixer->m_paramOwner = paramOwner;
    if (paramOwner) {
        if (const HRESULT hr = paramOwner->GetAutomationDoc(&mixer->m_automationDoc); FAILED(hr)) {
            delete mixer;
            return ReportAudioError(hr);
        }
    }
    std::int32_t id = 0;
    // The base class is called by name, since the mixer's own AddOutputStream refuses every
    // request.
    HRESULT hr = mixer->CAudioProcessor::AddOutputStream(&id);
    if (FAILED(hr)) {
        delete mixer;
        return ReportAudioError(hr);
    }
    mixer->m_output = new (std::nothrow) CMixerOutput(mixer, id);
    if (!mixer->m_output) {
        delete mixer;
        return ReportAudioError(E_OUTOFMEMORY);
    }
    *out = mixer;
    return S_OK;
}

CMixer::~CMixer() {
    // Inputs are removed from the back, so that erasing one doesn't move the others, and while the
    // output still exists.
    while (!m_inputs.empty())
        RemoveInputStream(m_inputs.back()->StreamId());
    if (m_output) {
        m_output->ClearParams();
        delete m_output;
    }
    if (m_automationDoc)
        m_automationDoc->Release();
}

std::uint32_t CMixer::OutputChannels() const {
    // Stereo stands in until the output record exists.
    return Outputs().empty() ? 2 : Outputs()[0].channels;
}

std::uint32_t CMixer::Rate() const {
    std::uint32_t rate = 0;
    // The cast is needed because the base getter isn't const. The rate stays 0 if it isn't known,
    // so code that divides by it has to check.
    const_cast<CMixer*>(this)->CAudioProcessor::GetSampleRate(&rate);
    return rate;
}

std::uint32_t CMixer::LargestBlock() const {
    std::uint32_t block = 0, second = 0;
    const_cast<CMixer*>(this)->GetBlockSizes(&block, &second);
    return std::max(block, second);
}

// Gives a silent sample with one buffer per channel pair; 0 channels means the output's own count.
// On failure after allocation the sample is released and the result nulled, so the caller has
// nothing to free.
HRESULT CMixer::AllocOutputSample(IMediaSample** out, std::uint32_t channels) {
    if (!out)
        return E_POINTER;
    if (channels == 0)
        channels = OutputChannels();
    HRESULT hr = GetSampleBuffer(out, (channels + 1) / 2, "CMixer::allocOutputSample");
    if (FAILED(hr))
        return ReportAudioError(hr);
    hr = ZeroFillMediaSample(*out, TRUE);
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
        return ReportAudioError(hr);
    }
    return S_OK;
}

HRESULT CMixer::AddPin(std::int32_t id) {
    CMixerInput* pin = new (std::nothrow) CMixerInput(this, id);
    if (!pin)
        return ReportAudioError(E_OUTOFMEMORY);
    // Appended at the end like its stream record, because one index names both the record and the
    // pin.
    m_inputs.push_back(pin);
    return S_OK;
}

HRESULT CMixer::AddInputStream(std::int32_t* id) {
    std::int32_t added = 0;
    HRESULT hr = CAudioProcessor::AddInputStream(&added);
    if (FAILED(hr))
        return hr;
    // The caller may pass null when it doesn't need the new id.
    if (id)
        *id = added;
    return AddPin(added);
}

HRESULT CMixer::AddInputStreamWithId(std::int32_t id) {
    HRESULT hr = CAudioProcessor::AddInputStreamWithId(id);
    if (FAILED(hr))
        return hr;
    return AddPin(id);
}

// Takes an input out of the rounds, with its queue and meter buffer. A pin that isn't active is
// left alone, which makes a repeated call harmless to the count.
void CMixer::Deactivate(CMixerInput* pin) {
    if (!pin->active)
        return;
    // Walks the links instead of the pins, so that removing the head needs no case of its own.
    for (CMixerInput** link = &m_activeHead; *link; link = &(*link)->nextActive) {
        if (*link == pin) {
            *link = pin->nextActive;
            break;
        }
    }
    pin->nextActive = nullptr;
    pin->active = false;
    // The count and the queue are settled before regrouping, which reads both.
    m_activeCount.fetch_sub(1);
    pin->DrainQueue();
    pin->FreeMeterBuffer();
    RegroupInputs();
}

// Throws away sums made ahead of the round. Nothing is lost: the group's samples are still queued,
// and MixGroups sums a group again when it finds no partial.
void CMixer::DropPartials() {
    for (std::uint32_t g = 0; g < m_groupCount; ++g) {
        if (IMediaSample* partial = std::exchange(m_groups[g].partial, nullptr))
            partial->Release();
        m_groups[g].result = S_OK;
    }
}

// Rebuilds everything derived from the active list and the queues: the groups, their pending
// counts, the flat pin array and the number of complete groups. It must run after each change to
// that list, and it drops the early sums because they may belong to the old grouping.
void CMixer::RegroupInputs() {
    DropPartials();
    const std::uint32_t active = m_activeCount.load();
    // Up to one group's size there are no groups at all; above it the count is rounded up, so two
    // full groups and one more input make three.
    const std::uint32_t wanted = active > kMixGroupSize ? (active + kMixGroupSize - 1) / kMixGroupSize : 0;
    // An unchanged number of groups reuses the array, whose counters are then set again below.
    if (wanted != m_groupCount) {
        m_groups.reset(wanted != 0 ? new (std::nothrow) MixGroup[wanted] : nullptr);
        // Without the memory the inputs are summed in one run, as a small mixer's are.
        m_groupCount = m_groups ? wanted : 0;
    }
    std::uint32_t position = 0;
    std::uint32_t pending = 0;
    m_activePins.clear();
    for (CMixerInput* pin = m_activeHead; pin; pin = pin->nextActive, ++position) {
        m_activePins.push_back(pin);
        pin->mixGroup = m_groupCount != 0 ? position / kMixGroupSize : 0;
        const bool queued = pin->HasQueued();
        pending += queued ? 1 : 0;
        if (m_groupCount == 0)
            continue;
        MixGroup& group = m_groups[pin->mixGroup];
        // A group is a run of the active list. Only its first pin and length are stored, and
        // MixGroupInputs follows the links from there.
        if (position % kMixGroupSize == 0) {
            group.first = pin;
            group.count = 0;
            group.pending.store(0);
        }
        ++group.count;
        if (queued)
            group.pending.fetch_add(1);
    }
    m_pendingCount.store(pending);
    std::uint32_t complete = 0;
    // Samples may already be waiting when the list changes, so groups can be complete from the
    // start. Their sums don't exist yet and are made by MixGroups.
    for (std::uint32_t g = 0; g < m_groupCount; ++g)
        complete += m_groups[g].pending.load() == m_groups[g].count ? 1 : 0;
    m_completeGroups.store(complete);
}

std::uint32_t CMixer::PendingCount() const {
    if (m_groupCount == 0)
        return m_pendingCount.load();
    std::uint32_t pending = 0;
    // The remainder removes the hold that DropMixedSamples may have added: 1,048,576 + 5 counts as
    // 5.
    for (std::uint32_t g = 0; g < m_groupCount; ++g)
        pending += m_groups[g].pending.load() % kGroupHold;
    return pending;
}

bool CMixer::AllInputsQueued() const {
    if (m_groupCount != 0)
        return m_completeGroups.load() == m_groupCount;
    const std::uint32_t active = m_activeCount.load();
    // A mixer without active inputs is never ready, although its counts of 0 and 0 would match.
    return active != 0 && m_pendingCount.load() == active;
}

HRESULT CMixer::MixGroupInputs(MixGroup& group, IMediaSample** out) {
    *out = nullptr;
    IMediaSample* sum = nullptr;
    // A failure returns no sum; PutInput stores the code with the group, and MixGroups reports it
    // in the next round.
    HRESULT hr = AllocOutputSample(&sum, 0);
    if (FAILED(hr))
        return hr;
    CMixerInput* pin = group.first;
    // The count ends the walk, since the list runs on into the next group.
    for (std::uint32_t k = 0; k < group.count && pin; ++k, pin = pin->nextActive) {
        // No input stands as the sum: the later sums are added into the first group's, and
        // a sum thrown away (the list changed) must leave the inputs as they came.
        hr = pin->Mix(&sum, k == 0, false);
        if (FAILED(hr)) {
            sum->Release();
            return hr;
        }
    }
    *out = sum;
    return S_OK;
}

HRESULT CMixer::MixGroups(IMediaSample** out) {
    *out = nullptr;
    // Holds the first failure. The loop goes on after it to collect the remaining groups, so that
    // their early sums are released and their results cleared.
    HRESULT first = S_OK;
    IMediaSample* total = nullptr;
    for (std::uint32_t g = 0; g < m_groupCount; ++g) {
        MixGroup& group = m_groups[g];
        // Sum and result are taken out of the group, so that the next round starts with neither.
        IMediaSample* partial = std::exchange(group.partial, nullptr);
        HRESULT hr = std::exchange(group.result, S_OK);
        // No sum and no error means that the group was completed without a summing delivery, so it
        // is summed now.
        if (partial == nullptr && SUCCEEDED(hr) && SUCCEEDED(first))
            hr = MixGroupInputs(group, &partial);
        if (FAILED(hr) || FAILED(first)) {
            if (SUCCEEDED(first))
                first = hr;
            if (partial)
                partial->Release();
            continue;
        }
        // The first group's sum becomes the total and the others are added into it. Had group 0
        // failed, the branch above would have caught all later ones.
        if (g == 0) {
            total = partial;
            continue;
        }
        // A silent group adds nothing; anything else is added frame by frame over the length
        // both carry.
        if (!IsZeroFilled(partial, TRUE)) {
            float* to[5];
            float* from[5];
            const std::uint32_t buffers = std::min(ChainBuffers(total, to, 5), ChainBuffers(partial, from, 5));
            // The length is in bytes per buffer and covers all channels in it, so dividing by the
            // float size gives the values to add.
            const LONG length = std::min(total->GetActualDataLength(), partial->GetActualDataLength());
            const std::size_t values = length > 0 ? static_cast<std::size_t>(length) / sizeof(float) : 0;
            for (std::uint32_t u = 0; u < buffers; ++u)
                for (std::size_t i = 0; i < values; ++i)
                    to[u][i] += from[u][i];
        }
        partial->Release();
    }
    if (FAILED(first)) {
        if (total)
            total->Release();
        return first;
    }
    *out = total;
    return S_OK;
}

// Removes the stream record first and the pin after it. If the base class refuses, the pin stays
// in place, though its parameters are already cleared.
HRESULT CMixer::RemoveInputStream(std::int32_t id) {
    std::uint32_t index = 0;
    if (FAILED(GetInputIndex(id, &index)) || index >= m_inputs.size())
        return ReportAudioError(E_INVALIDARG);
    CMixerInput* pin = m_inputs[index];
    pin->ClearParams();
    const HRESULT hr = CAudioProcessor::RemoveInputStream(id);
    if (FAILED(hr))
        return hr;
    // The pin must leave the active list and the groups before it is deleted, as both hold plain
    // pointers to it.
    Deactivate(pin);
    // Other pins may take their gain source from this one, and their link would point to freed
    // memory.
    for (CMixerInput* other : m_inputs) {
        if (other->LinkedPin() == pin)
            other->SetLinkedPin(nullptr);
    }
    delete pin;
    m_inputs.erase(m_inputs.begin() + index);
    return S_OK;
}

// The mixer has exactly one output, made by Create, so adding or removing one is refused.
HRESULT CMixer::AddOutputStream(std::int32_t*) {
    return ReportAudioError(E_FAIL);
}

HRESULT CMixer::RemoveOutputStream(std::int32_t) {
    return ReportAudioError(E_FAIL);
}

HRESULT CMixer::SetInputChannels(std::uint32_t index, std::uint32_t channels) {
    HRESULT hr = CAudioProcessor::SetInputChannels(index, channels);
    if (FAILED(hr))
        return hr;
    CMixerInput* pin = Input(index);
    if (!pin)
        return ReportAudioError(E_FAIL);
    pin->channels = channels;
    // Done after the channel count is stored and before the meters are made, because each step
    // reads the one before.
    pin->RecomputeEffectiveChannels();
    return pin->MakeMeters();
}

HRESULT CMixer::SetOutputChannels(std::uint32_t index, std::uint32_t channels) {
    HRESULT hr = CAudioProcessor::SetOutputChannels(index, channels);
    if (FAILED(hr))
        return hr;
    // Both the output meter and every input's post meter measure the output layout, so all of them
    // need the new format. The first failure is answered, but the rest are still formatted.
    hr = m_output->MakeMeter();
    for (CMixerInput* pin : m_inputs) {
        const HRESULT formatted = pin->FormatMeters();
        if (SUCCEEDED(hr) && FAILED(formatted))
            hr = formatted;
    }
    return hr;
}

HRESULT CMixer::EnableInput(std::uint32_t index, std::uint32_t enabled) {
    HRESULT hr = CAudioProcessor::EnableInput(index, enabled);
    if (FAILED(hr))
        return hr;
    CMixerInput* pin = Input(index);
    if (!pin)
        return ReportAudioError(E_FAIL);
    if (enabled) {
        // Guards against linking a pin twice, which would turn the active list into a ring.
        if (!pin->active) {
            pin->active = true;
            // New active inputs go to the head of the list, so the mixing order follows the last
            // activation and not the index.
            pin->nextActive = m_activeHead;
            m_activeHead = pin;
            m_activeCount.fetch_add(1);
            RegroupInputs();
        }
        pin->RecomputeEffectiveChannels();
        std::uint32_t state = 0;
        GetState(&state);
        // When the graph isn't running this is left to Run, which does the same for all inputs.
        if (state == kRunning && SUCCEEDED(pin->MakeMeters())) {
            for (CVUMeterServer* meter : {pin->PreMeter(), pin->PostMeter()}) {
                GetGraphEngineValues().AttachMeter(meter);
                meter->SetFixedBuffer(1);
            }
        }
    } else {
        Deactivate(pin);
        for (CVUMeterServer* meter : {pin->PreMeter(), pin->PostMeter()}) {
            // A pin that never got its meters has null here.
            if (meter) {
                meter->Reset();
                meter->SetFixedBuffer(0);
            }
        }
    }
    return hr;
}

// Queues a sample on an input and keeps the pending counts. The reference added here passes to the
// queue. An input that already holds a sample just gets a longer queue, because the round needs
// only one from each.
HRESULT CMixer::PutInput(std::uint32_t index, IMediaSample* sample) {
    if (!sample)
        return ReportAudioError(E_POINTER);
    CMixerInput* pin = Input(index);
    CAudMediaSample* own = CAudMediaSample::FromSample(sample);
    if (!pin || !own)
        return ReportAudioError(E_INVALIDARG);
    own->AddRef();
    if (pin->Enqueue(own)) {
        if (m_groupCount == 0) {
            m_pendingCount.fetch_add(1);
        } else if (pin->active && pin->mixGroup < m_groupCount) {
            MixGroup& group = m_groups[pin->mixGroup];
            // The delivery that completes its group sums the group here, before it counts
            // the group complete: the round's mix then finds the sum made. While a round's
            // samples are dropped the hold keeps any delivery from completing a group.
            if (group.pending.fetch_add(1) + 1 == group.count) {
                // A sum that already exists is kept. A failed one leaves its code in the group,
                // and the group still counts as complete so that the round can run and report it.
                if (group.partial == nullptr)
                    group.result = MixGroupInputs(group, &group.partial);
                m_completeGroups.fetch_add(1);
            }
        }
    }
    return S_OK;
}

// Runs one round when every active input has a sample; S_FALSE means not now. Only a successful
// round uses the samples up, so after a failure they are still queued.
HRESULT CMixer::GetOutput(std::uint32_t index, IMediaSample** sample) {
    if (!sample)
        return ReportAudioError(E_POINTER);
    *sample = nullptr;
    if (index != 0)
        return ReportAudioError(E_INVALIDARG);
    if (!m_activeHead || !AllInputsQueued())
        return S_FALSE;
    // Two threads may both see the inputs complete. The one that finds the counter above 0 backs
    // out with S_FALSE instead of mixing the same samples a second time.
    if (m_rendering.fetch_add(1) != 0) {
        m_rendering.fetch_sub(1);
        return S_FALSE;
    }
    IMediaSample* out = nullptr;
    HRESULT hr = S_OK;
    if (m_groupCount != 0) {
        hr = MixGroups(&out);
    } else {
        hr = AllocOutputSample(&out, 0);
        bool first = true;
        for (CMixerInput* pin = m_activeHead; pin && SUCCEEDED(hr); pin = pin->nextActive) {
            // The first input sets the contents or may itself become the output; the others are
            // added to whatever stands there.
            hr = pin->Mix(&out, first);
            first = false;
        }
    }
    if (SUCCEEDED(hr))
        hr = m_output->Process(out);
    if (SUCCEEDED(hr)) {
        // Done before the rendering count is lowered, so that no other caller can mix the used
        // samples again.
        DropMixedSamples();
        *sample = out;
        hr = S_OK;
    } else {
        if (out)
            out->Release();
        SetLastAudioError(hr);
    }
    m_rendering.fetch_sub(1);
    return hr;
}

void CMixer::DropMixedSamples() {
    if (m_groupCount == 0) {
        for (CMixerInput* pin = m_activeHead; pin; pin = pin->nextActive) {
            // An input with a further sample queued stays pending for the next round; only an
            // emptied one lowers the count.
            if (!pin->DropFirst())
                m_pendingCount.fetch_sub(1);
        }
        return;
    }
    // While the used samples go, a delivery for the next round may already arrive: held
    // counts keep it from summing or completing a group whose other inputs still show this
    // round's samples. Every group was complete; none counts as complete while held, and
    // a group found complete as its hold ends (completed meanwhile) counts again, its sum
    // left to the next round's mix.
    for (std::uint32_t g = 0; g < m_groupCount; ++g)
        m_groups[g].pending.fetch_add(kGroupHold);
    m_completeGroups.fetch_sub(m_groupCount);
    // The inputs' queues were last written on the cores that delivered to them: their lines
    // are asked for several inputs ahead, so that the misses overlap instead of following
    // one another.
    constexpr std::size_t kAhead = 12;
    const std::size_t count = m_activePins.size();
    // The index runs 12 ahead of the pin being dropped: the first 12 turns only prefetch, the last
    // 12 only drop.
    for (std::size_t i = 0; i < count + kAhead; ++i) {
        if (i < count)
            m_activePins[i]->PrefetchQueue();
        if (i < kAhead)
            continue;
        CMixerInput* pin = m_activePins[i - kAhead];
        if (!pin->DropFirst() && pin->mixGroup < m_groupCount)
            m_groups[pin->mixGroup].pending.fetch_sub(1);
    }
    for (std::uint32_t g = 0; g < m_groupCount; ++g) {
        MixGroup& group = m_groups[g];
        // fetch_sub returns the value before it, so the hold is taken off again for the
        // comparison: with four inputs, 1,048,580 - 1,048,576 = 4 means that all have a sample for
        // the next round.
        if (group.pending.fetch_sub(kGroupHold) - kGroupHold == group.count)
            m_completeGroups.fetch_add(1);
    }
}

// Empties all inputs, active or not, since inactive ones may hold samples too. Regrouping
// afterwards finds empty queues, sets the counts to zero and drops sums made ahead.
HRESULT CMixer::Stop() {
    for (CMixerInput* pin : m_inputs) {
        if (pin->HasQueued()) {
            pin->DrainQueue();
        }
        pin->FreeMeterBuffer();
    }
    m_pendingCount.store(0);
    RegroupInputs();
    RefreshMeterFormats();
    return CAudioProcessor::Stop();
}

// Resets the output and the active inputs, so that the next block starts without a ramp from the
// old gains. A failing pin doesn't stop the others or the base class's pause; the first failure is
// answered.
HRESULT CMixer::Pause() {
    m_pendingCount.store(0);
    HRESULT first = m_output->Reset();
    for (CMixerInput* pin = m_activeHead; pin; pin = pin->nextActive) {
        // Queued samples would no longer be counted: the pause starts the rounds afresh.
        pin->DrainQueue();
        const HRESULT hr = pin->Reset();
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    }
    // Follows the draining, so that the counts and the early sums match the empty queues.
    RegroupInputs();
    const HRESULT hr = CAudioProcessor::Pause();
    return FAILED(first) ? first : hr;
}

HRESULT CMixer::Run() {
    // Meters made while no engine ran (before it started, or while it
    // restarted) have no clock yet: the run hands them the engine's. Meters
    // that have it keep what they measured.
    const auto attach = [](CVUMeterServer* meter) {
        if (!meter->HasClock())
            GetGraphEngineValues().AttachMeter(meter);
    };
    HRESULT hr = m_output->MakeMeter();
    if (SUCCEEDED(hr))
        attach(m_output->Meter());
    for (CMixerInput* pin : m_inputs) {
        // One input's failure doesn't keep the others from being prepared, but it does keep the
        // base class from starting.
        const HRESULT made = pin->MakeMeters();
        if (SUCCEEDED(made)) {
            for (CVUMeterServer* meter : {pin->PreMeter(), pin->PostMeter()}) {
                attach(meter);
                meter->SetFixedBuffer(1);
            }
        } else if (SUCCEEDED(hr)) {
            hr = made;
        }
    }
    if (FAILED(hr))
        return hr;
    return CAudioProcessor::Run();
}

// Sets an input's parameters together with the mode that says how their indices are read. Mode and
// list must fit, since the gain code uses fixed positions in the list.
HRESULT CMixer::SetInputParams(const std::vector<IParamConnection*>& params, std::uint32_t index,
                               std::uint32_t gainMode) {
    if (index >= m_inputs.size() || index >= Inputs().size())
        return ReportAudioError(E_INVALIDARG);
    CMixerInput* pin = m_inputs[index];
    if (!pin)
        return ReportAudioError(E_FAIL);
    // The mode is kept in the stream record as well, from which CreateMissingInputs restores it;
    // the pin's copy is what the mixing reads.
    MutableInputs()[index].word2 = gainMode;
    pin->gainMode = gainMode;
    return pin->SetParams(params);
}

HRESULT CMixer::SetOutputParams(const std::vector<IParamConnection*>& params, std::uint32_t gainMode) {
    if (Outputs().empty() || !m_output)
        return ReportAudioError(E_INVALIDARG);
    MutableOutputs()[0].word2 = gainMode;
    m_output->gainMode = gainMode;
    return m_output->SetParams(params);
}

// Finds the pin by stream id, not by index, and tries the output first. An id that no pin has is
// an invalid argument.
HRESULT CMixer::ClearPinParams(std::int32_t streamId) {
    if (!m_output)
        return ReportAudioError(E_POINTER);
    if (m_output->StreamId() == streamId)
        return m_output->ClearParams();
    for (CMixerInput* pin : m_inputs) {
        if (pin->StreamId() == streamId)
            return pin->ClearParams();
    }
    return ReportAudioError(E_INVALIDARG);
}

HRESULT CMixer::SetInputParamBypass(std::uint32_t index, std::uint32_t value) {
    if (index >= Inputs().size() || index >= m_inputs.size())
        return ReportAudioError(E_INVALIDARG);
    // Stored in the record and in the pin, like the gain mode, so that a pin rebuilt from its
    // record behaves the same.
    MutableInputs()[index].word3 = value;
    m_inputs[index]->paramBypass = value;
    return S_OK;
}

HRESULT CMixer::SetOutputParamBypass(std::uint32_t value) {
    if (Outputs().empty())
        return ReportAudioError(E_INVALIDARG);
    MutableOutputs()[0].word3 = value;
    m_output->paramBypass = value;
    return S_OK;
}

HRESULT CMixer::SetInputChannelGains(std::uint32_t index, std::uint32_t on) {
    if (index >= Inputs().size() || index >= m_inputs.size())
        return ReportAudioError(E_INVALIDARG);
    MutableInputs()[index].word0 = on;
    CMixerInput* pin = m_inputs[index];
    // The record keeps the whole value, but only its lowest bit sets the flag; CreateMissingInputs
    // tests the same bit.
    pin->flags = (on & 1) ? (pin->flags | CMixerInput::kChannelGains) : (pin->flags & ~CMixerInput::kChannelGains);
    return S_OK;
}

HRESULT CMixer::SetInputAlternatePan(std::uint32_t index, std::uint32_t on) {
    if (index >= Inputs().size() || index >= m_inputs.size())
        return ReportAudioError(E_INVALIDARG);
    // Kept in a record word of its own, so it doesn't disturb the channel gains setting.
    MutableInputs()[index].word1 = on;
    CMixerInput* pin = m_inputs[index];
    pin->flags = (on & 1) ? (pin->flags | CMixerInput::kAlternatePan) : (pin->flags & ~CMixerInput::kAlternatePan);
    return S_OK;
}

HRESULT CMixer::SetSurroundConfig(CSurroundConfig* config) {
    // Null is refused, so a configuration can be replaced but not taken away. Until one is set,
    // the speaker modes give silence.
    if (!config)
        return ReportAudioError(E_POINTER);
    m_surround = config;
    return S_OK;
}

// Gives the output and every input the same next position. Blocks without a discontinuity take
// their start from it, so the pins have to agree.
HRESULT CMixer::SetStartTime(std::int64_t time) {
    const std::int64_t position = FrameAtTime(time, Rate());
    m_output->SetNextPosition(position);
    for (CMixerInput* pin : m_inputs)
        pin->SetNextPosition(position);
    return S_OK;
}

void CMixer::SetParamOwner(IAudioDocument* owner) {
    // Stored first, so that inputs added later are made with the same owner as the pins updated
    // here.
    m_paramOwner = owner;
    m_output->SetParamOwner(owner);
    for (CMixerInput* pin : m_inputs)
        pin->SetParamOwner(owner);
}

// Example: with records 1, 3 and 4 and pins 1, 2 and 3, pins 1 and 3 are kept, a new pin is made
// for 4, and pin 2 is deleted.
HRESULT CMixer::CreateMissingInputs() {
    // Pins follow the stream records in order: a record without a pin gets one, and a pin whose
    // stream a load replaced goes, so that positions keep naming the same stream on both sides.
    const auto& records = Inputs();
    std::vector<CMixerInput*> ordered;
    ordered.reserve(records.size());
    for (const CStreamInfo& record : records) {
        auto found = std::find_if(m_inputs.begin(), m_inputs.end(),
                                  [&](CMixerInput* pin) { return pin && pin->StreamId() == record.id; });
        CMixerInput* pin = nullptr;
        if (found != m_inputs.end()) {
            // A pin that is taken over leaves a null in the old list, so what remains there at the
            // end is exactly the stale pins.
            pin = *found;
            *found = nullptr;
        } else if (!(pin = new (std::nothrow) CMixerInput(this, record.id))) {
            // When memory runs out, the pins already moved go back to the old list and the nulls
            // are removed. No pin is lost and none is deleted.
            for (CMixerInput* kept : ordered)
                m_inputs.push_back(kept);
            m_inputs.erase(std::remove(m_inputs.begin(), m_inputs.end(), nullptr), m_inputs.end());
            return ReportAudioError(E_OUTOFMEMORY);
        }
        // The records are what was loaded: every pin takes its options from them.
        pin->flags &= ~(CMixerInput::kChannelGains | CMixerInput::kAlternatePan);
        pin->channels = record.channels;
        pin->gainMode = record.word2;
        pin->paramBypass = record.word3;
        if (record.word0 & 1)
            pin->flags |= CMixerInput::kChannelGains;
        if (record.word1 & 1)
            pin->flags |= CMixerInput::kAlternatePan;
        ordered.push_back(pin);
    }
    for (CMixerInput* stale : m_inputs) {
        if (!stale)
            continue;
        // A stale pin leaves the active list and the groups before it is deleted, and the links of
        // the kept pins to it are cut for the same reason.
        Deactivate(stale);
        stale->ClearParams();
        for (CMixerInput* other : ordered)
            if (other->LinkedPin() == stale)
                other->SetLinkedPin(nullptr);
        delete stale;
    }
    m_inputs = std::move(ordered);
    // Waits until all links and channel counts are final, as a linked pin takes its count from
    // another input.
    for (CMixerInput* pin : m_inputs)
        pin->RecomputeEffectiveChannels();
    return RefreshMeterFormats();
}

// Brings every meter to the present channels and rate and restarts it. All of them are treated
// even if one fails, and the first failure is answered.
HRESULT CMixer::RefreshMeterFormats() {
    HRESULT first = S_OK;
    auto note = [&](HRESULT hr) {
        if (SUCCEEDED(first) && FAILED(hr))
            first = hr;
    };
    auto refresh = [&](CVUMeterServer* meter) {
        if (!meter)
            return;
        note(meter->Reset());
        note(meter->SetFixedBuffer(0));
    };
    // The format is set before the reset, so that the meter restarts with the new one.
    note(m_output->FormatMeter());
    refresh(m_output->Meter());
    for (CMixerInput* pin : m_inputs) {
        // Routing each of n inputs to a bus restarts all the bus's meters: an input
        // whose meters nothing has touched since is passed over (it would end as it is).
        if (pin->MetersRestarted())
            continue;
        note(pin->FormatMeters());
        refresh(pin->PreMeter());
        refresh(pin->PostMeter());
    }
    return first;
}

// Clears only what the meters have gathered for their clients; formats and buffers stay. Absent
// meters are passed over, and the first failure is answered after all have been tried.
HRESULT CMixer::ResetMeters() {
    HRESULT first = S_OK;
    auto reset = [&](CVUMeterServer* meter) {
        if (meter) {
            const HRESULT hr = meter->ResetClientAccumulators();
            if (SUCCEEDED(first) && FAILED(hr))
                first = hr;
        }
    };
    reset(m_output->Meter());
    for (CMixerInput* pin : m_inputs) {
        reset(pin->PreMeter());
        reset(pin->PostMeter());
    }
    return first;
}
