/*
 * Describes surround speaker layouts and works out the gains that follow from them. SetFormat
 * copies an entry of kFormats into m_speakers, without the LFE and sorted by angle, and the pan
 * gains, wrap angle and fold-down are computed from that array. Changing the format or a fold gain
 * recomputes the stereo fold-down. The front and rear gains are cached in a record guarded by a
 * sequence number, so that callers on several threads can share it. Saving uses two chunk
 * versions, one for format and outputs, one for the gains. CSurroundFormat wraps a configuration
 * with its names and picture.
 */
#include "audio/graph/surround_config.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "audio/data/laws/pan_law.h"
#include "audio/graph/audio_error_report.h"
#include "audio/graph/graph_engine_values.h"
#include "foundation/persist/persist_ids.h"
#include "resources/string_table.h"

namespace {

constexpr std::uint32_t FL = kSpeakerFrontLeft, FC = kSpeakerFrontCentre, FR = kSpeakerFrontRight,
                        BL = kSpeakerBackLeft, BC = kSpeakerBackCentre, BR = kSpeakerBackRight,
                        SL = kSpeakerSideLeft, SR = kSpeakerSideRight, FLC = kSpeakerFrontLeftOfCentre,
                        FRC = kSpeakerFrontRightOfCentre, LFE = kSpeakerLfe;

// A speaker and its direction in degrees, clockwise from straight ahead: 90 is right, 180 behind,
// 270 left.
struct Channel {
    std::uint32_t speaker;
    int angle;
};

// One format: its channels in channel order, each with its speaker's angle (the LFE's is
// never read), and its name and picture resources. The entry's position is the format id.
struct Format {
    int channels;
    Channel channel[10];
    std::uint32_t nameId;
    std::uint32_t pictureId;
};

// PersistFormat saves an entry's position, so moving or inserting rows would change what saved
// configurations mean. Rows with the same speakers are still distinct: entries 15 and 16 hold the
// same six at the same angles, but in another channel order.
constexpr Format kFormats[CSurroundConfig::kFormatCount] = {
    {3, {{FL, 330}, {FR, 30}, {LFE, 0}}, 18541, 2315},
    {3, {{FL, 315}, {FR, 45}, {FC, 0}}, 17660, 2283},
    {4, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}}, 18492, 2289},
    {3, {{FL, 315}, {FR, 45}, {BC, 180}}, 18494, 2290},
    {4, {{FL, 315}, {FR, 45}, {LFE, 0}, {BC, 180}}, 18496, 2291},
    {4, {{FL, 330}, {FR, 30}, {BL, 210}, {BR, 150}}, 18498, 2292},
    {4, {{FL, 315}, {FR, 45}, {BL, 225}, {BR, 135}}, 17661, 2278},
    {5, {{FL, 330}, {FR, 30}, {LFE, 0}, {BL, 240}, {BR, 120}}, 18500, 2293},
    {5, {{FL, 315}, {FR, 45}, {LFE, 0}, {BL, 225}, {BR, 135}}, 18502, 2294},
    {5, {{FL, 350}, {FR, 10}, {LFE, 0}, {BL, 190}, {BR, 170}}, 18504, 2295},
    {4, {{FL, 315}, {FR, 45}, {FC, 0}, {BC, 180}}, 17662, 2282},
    {4, {{FL, 330}, {FR, 30}, {FC, 0}, {BC, 180}}, 18506, 2296},
    {4, {{FL, 315}, {FR, 45}, {FC, 0}, {BC, 180}}, 18508, 2297},
    {5, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BC, 180}}, 17663, 2298},
    {5, {{FL, 288}, {FR, 72}, {FC, 0}, {BL, 216}, {BR, 144}}, 17665, 2299},
    {6, {{FL, 315}, {FC, 0}, {FR, 45}, {BL, 225}, {BR, 135}, {LFE, 0}}, 17668, 2279},
    {6, {{FL, 315}, {FR, 45}, {BL, 225}, {BR, 135}, {FC, 0}, {LFE, 0}}, 17666, 2279},
    {6, {{FL, 330}, {FR, 30}, {FC, 0}, {LFE, 0}, {BL, 240}, {BR, 120}}, 18512, 2279},
    {6, {{FL, 300}, {FR, 60}, {FC, 0}, {BL, 240}, {BR, 120}, {BC, 180}}, 18513, 2300},
    {6, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {BC, 180}}, 18515, 2301},
    {6, {{FL, 315}, {FR, 45}, {BL, 225}, {BR, 135}, {SL, 270}, {SR, 90}}, 18517, 2302},
    {7, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {BC, 180}}, 18519, 2303},
    {7, {{FL, 315}, {FR, 45}, {LFE, 0}, {BL, 225}, {BR, 135}, {SL, 270}, {SR, 90}}, 18521, 2304},
    {7, {{FL, 330}, {FR, 30}, {FC, 0}, {LFE, 0}, {BL, 255}, {BR, 105}, {BC, 180}}, 17684, 2280},
    {7, {{FL, 309}, {FR, 51}, {FC, 0}, {BL, 206}, {BR, 154}, {SL, 257}, {SR, 103}}, 18523, 2305},
    {7, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {FLC, 330}, {FRC, 30}}, 18525, 2306},
    {7, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {SL, 270}, {SR, 90}}, 18527, 2307},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {FLC, 330}, {FRC, 30}}, 17686, 2281},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {SL, 270}, {SR, 90}}, 17687, 2308},
    {8, {{FL, 330}, {FR, 30}, {FC, 0}, {LFE, 0}, {BL, 210}, {BR, 150}, {SL, 270}, {SR, 90}}, 17685, 2281},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {BC, 180}, {SL, 270}, {SR, 90}}, 18530, 2309},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {FLC, 330}, {FRC, 30}, {BC, 180}}, 18532, 2310},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {BC, 180}, {SL, 270}, {SR, 90}}, 18534, 2311},
    {9, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {FLC, 330}, {FRC, 30}, {BC, 180}}, 18536, 2312},
    {9, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {BC, 180}, {SL, 270}, {SR, 90}}, 18538, 2313},
    {9, {{FL, 330}, {FR, 30}, {FC, 0}, {LFE, 0}, {BL, 230}, {BR, 130}, {BC, 180}, {SL, 280}, {SR, 80}}, 18540, 2314},
};

// Gains below this are silence.
constexpr double kSilence = 2.3283064365386963e-10;

// Name and label resources of the speakers.
constexpr std::uint32_t kSpeakerNameIds[18] = {17688, 17690, 17689, 17691, 17694, 17692, 17695, 17697,
                                               17709, 17710, 17693, 17810, 17811, 17812, 17813, 17814,
                                               17815, 17816};
constexpr std::uint32_t kSpeakerLabelIds[11] = {16217, 16218, 16219, 16220, 16221, 16222,
                                                16223, 16224, 16225, 16226, 16227};

// Output numbers count single channels from 1, with 0 for no output, so four enabled stereo
// outputs allow 1 to 8. The count is asked anew on each call.
std::uint32_t OutputLimit() { return 2 * GetGraphEngineValues().GetEnabledStereoOutputCount(); }

HRESULT ExchangeF64(CPersistDDX* ddx, double* v) { return ddx->ExchangeBytes(sizeof *v, v); }

HRESULT LoadText(std::uint32_t id, CString* text) {
    const std::u16string* found = resources::strings().find(id);
    if (!found)
        return E_FAIL;
    *text = CString(*found);
    return S_OK;
}

}  // namespace

std::uint32_t SpeakerIndexToChannelMask(std::uint32_t speaker) {
    // In speaker index order, not bit order: index 1 is 0x4 and index 2 is 0x2. Top speakers lie
    // beyond the table and give 0, so a mask built here cannot name them.
    static constexpr std::uint32_t kBits[11] = {0x1, 0x4, 0x2, 0x10, 0x100, 0x20, 0x200, 0x400, 0x40, 0x80, 0x8};
    return speaker < 11 ? kBits[speaker] : 0;
}

std::uint32_t ChannelMaskToSpeakerIndex(std::uint32_t bit, std::uint32_t foldTop) {
    for (std::uint32_t speaker = 0; speaker < 11; ++speaker) {
        if (SpeakerIndexToChannelMask(speaker) == bit)
            return speaker;
    }
    // The top speakers, each with the speaker below it.
    static constexpr std::uint32_t kBelow[7] = {kSpeakerFrontCentre, kSpeakerFrontLeft, kSpeakerFrontCentre,
                                                kSpeakerFrontRight,  kSpeakerBackLeft,  kSpeakerBackCentre,
                                                kSpeakerBackRight};
    // The top bits run from 0x800 to 0x20000 in step with the speakers from kSpeakerTopCentre on.
    // With foldTop, 0x1000 (k = 1) gives front left; without it, kSpeakerTopCentre + 1.
    for (std::uint32_t k = 0; k < 7; ++k) {
        if (bit == (0x800u << k))
            return foldTop ? kBelow[k] : kSpeakerTopCentre + k;
    }
    return 0;
}

// Folds the angle into -180 to 180 and maps it onto 0 to 1 with straight ahead in the middle: 0
// gives 0.5, 90 gives 0.25, and 270 becomes -90 and gives 0.75. The clamp holds whatever is still
// outside.
double AngleToPanPosition(double a) {
    if (a < 0.0)
        a += 360.0;
    else if (a > 360.0)
        a -= 360.0;
    if (a > 180.0)
        a -= 360.0;
    return std::clamp((180.0 - a) / 360.0, 0.0, 1.0);
}

CSurroundConfig::CSurroundConfig() : CZrbPersistObject(persist_ids::kSurroundConfig.tag(), 0) {
    const std::uint32_t limit = OutputLimit();
    // Filled before SetFormat, because a change of channel count there runs FillChannelOrder,
    // which reads the outputs of the channels in use.
    for (std::uint32_t i = 0; i < kMaxChannels; ++i)
        m_channelOutputs[i] = i < limit ? i + 1 : 0;
    SetFormat(kDefaultFormat);
    FillChannelOrder();
}

CSurroundConfig::CSurroundConfig(const CSurroundConfig& o)
    : CZrbPersistObject(o),
      m_formatId(o.m_formatId),
      m_bassManagement(o.m_bassManagement),
      m_crossoverMode(o.m_crossoverMode),
      m_foldLeft(o.m_foldLeft),
      m_foldRight(o.m_foldRight),
      m_channelOutputs(o.m_channelOutputs),
      m_tableIndex(o.m_tableIndex),
      m_channelCount(o.m_channelCount),
      m_speakerCount(o.m_speakerCount),
      m_lfeChannel(o.m_lfeChannel),
      m_centreGain(o.m_centreGain),
      m_surroundGain(o.m_surroundGain),
      m_lfeGain(o.m_lfeGain),
      m_outputsAdjusted(o.m_outputsAdjusted),
      m_speakers(o.m_speakers),
      m_panLawSeen(o.m_panLawSeen.load(std::memory_order_relaxed)) {
    // The cache is taken only when it is a consistent record.
    const std::uint32_t seq = o.m_cacheSeq.load(std::memory_order_acquire);
    // 0 means that nothing was published yet and an odd number that a write is under way; in both
    // cases the copy takes no cached values.
    if (seq != 0 && (seq & 1) == 0) {
        const std::uint64_t balance = o.m_cacheBalance.load(std::memory_order_relaxed);
        const std::uint32_t law = o.m_cacheLaw.load(std::memory_order_relaxed);
        const float front = o.m_cacheFront.load(std::memory_order_relaxed);
        const float rear = o.m_cacheRear.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        // An unchanged number shows that no writer touched the four values while they were read.
        // The new object then starts at 2, the first number that marks a complete record.
        if (o.m_cacheSeq.load(std::memory_order_relaxed) == seq) {
            m_cacheBalance.store(balance, std::memory_order_relaxed);
            m_cacheLaw.store(law, std::memory_order_relaxed);
            m_cacheFront.store(front, std::memory_order_relaxed);
            m_cacheRear.store(rear, std::memory_order_relaxed);
            m_cacheSeq.store(2, std::memory_order_release);
        }
    }
}

CSurroundConfig& CSurroundConfig::operator=(const CSurroundConfig& o) {
    if (this == &o)
        return *this;
    m_bassManagement = o.m_bassManagement;
    m_crossoverMode = o.m_crossoverMode;
    m_centreGain = o.m_centreGain;
    m_surroundGain = o.m_surroundGain;
    m_lfeGain = o.m_lfeGain;
    m_outputsAdjusted = o.m_outputsAdjusted;
    // Copied before SetFormat, which may renumber the outputs past the new channel count from
    // these values.
    m_channelOutputs = o.m_channelOutputs;
    if (o.m_formatId >= 0) {
        SetFormat(o.m_formatId);
    } else {
        m_formatId = -1;
        m_lfeChannel = -1;
    }
    // SetFormat returns early for an equal format, and the gains copied above need their fold-down
    // in that case too. The front and rear cache stays as it is: its values depend on balance and
    // law, not on the configuration.
    ComputeFoldDown();
    return *this;
}

// Loads a table entry: each channel except the LFE becomes a speaker entry that remembers its
// channel number. Format 2 has channels at 315, 45 and 0 plus the LFE, so m_speakers ends as 0,
// 45, 315 with channels 2, 1, 0, and m_lfeChannel is 3.
HRESULT CSurroundConfig::SetFormat(std::int32_t formatId) {
    if (formatId == m_formatId) return S_OK;
    const std::uint32_t oldCount = m_channelCount;
    m_lfeChannel = -1;
    if (formatId < 0 || formatId >= kFormatCount) return ReportAudioError(E_INVALIDARG);
    const Format& f = kFormats[formatId];
    m_tableIndex = static_cast<std::uint32_t>(formatId);
    m_formatId = formatId;
    m_channelCount = static_cast<std::uint32_t>(f.channels);
    std::uint32_t n = 0;
    for (int c = 0; c < f.channels; ++c) {
        if (f.channel[c].speaker == kSpeakerLfe) {
            m_lfeChannel = c;
        } else {
            m_speakers[n++] = SpeakerEntry{static_cast<double>(f.channel[c].angle), static_cast<std::uint32_t>(c)};
        }
    }
    m_speakerCount = n;
    // ComputePanGains takes neighbours in this array as neighbours in the room, so the order by
    // angle must be kept.
    std::sort(m_speakers.begin(), m_speakers.begin() + n,
              [](const SpeakerEntry& a, const SpeakerEntry& b) { return a.angle < b.angle; });
    // With an equal count the output assignment is kept, so switching between two six-channel
    // formats does not disturb it.
    if (m_channelCount != oldCount)
        FillChannelOrder();
    ComputeFoldDown();
    return S_OK;
}

// Leaves the outputs of the channels in use alone and numbers the spare ones on from the highest
// of them, ready for a larger format. With a limit of 8 and three channels on 1, 2 and 5, the next
// ones get 6, 7 and 8, and the rest 0.
void CSurroundConfig::FillChannelOrder() {
    const std::uint32_t limit = OutputLimit();
    std::uint32_t m = 0;
    for (std::uint32_t i = 0; i < kMaxChannels; ++i) {
        if (i < m_channelCount) {
            m = std::max(m, m_channelOutputs[i]);
        } else {
            ++m;
            m_channelOutputs[i] = m > limit ? 0 : m;
        }
    }
}

// Works out what each channel adds to left and right in a stereo fold-down. The centre, surround
// and LFE gains are each shared among their group, then scaled by one factor so that the
// coefficients of a side add up to at most 1. Gains of 0.7, 0.7 and 0 give 1 / 2.4 = 0.417 for the
// front pair and 0.7 * 0.417 = 0.292 for a single centre.
void CSurroundConfig::ComputeFoldDown() {
    if (m_tableIndex >= static_cast<std::uint32_t>(kFormatCount))
        return;
    const Format& f = kFormats[m_tableIndex];
    std::uint32_t nCentre = 0, nRear = 0;
    for (std::uint32_t i = 0; i < m_speakerCount; ++i) {
        const double a = m_speakers[i].angle;
        const std::uint32_t speaker = f.channel[m_speakers[i].channel].speaker;
        // Surrounds are counted on the right half only, plus the back centre, since each side
        // receives one channel of a pair: with back and side pairs nRear is 2 and each of the four
        // carries half the surround gain.
        if (a == 0.0)
            ++nCentre;
        else if (a == 180.0 || (a > 0.0 && a < 180.0 && speaker != kSpeakerFrontRight))
            ++nRear;
    }
    const std::uint32_t nLfe = m_channelCount - m_speakerCount;
    const double c = nCentre ? m_centreGain / nCentre : m_centreGain;
    const double s = nRear ? m_surroundGain / nRear : m_surroundGain;
    const double l = nLfe ? m_lfeGain / nLfe : m_lfeGain;
    const double norm = 1.0 / (m_centreGain + m_surroundGain + m_lfeGain + 1.0);
    for (std::uint32_t ch = 0; ch < m_channelCount; ++ch) {
        double left = 0.0, right = 0.0;
        switch (f.channel[ch].speaker) {
        case kSpeakerFrontLeft: left = norm; break;
        case kSpeakerFrontRight: right = norm; break;
        case kSpeakerFrontCentre: left = right = norm * c; break;
        case kSpeakerBackLeft:
        case kSpeakerSideLeft:
        case kSpeakerFrontLeftOfCentre: left = norm * s; break;
        case kSpeakerBackRight:
        case kSpeakerSideRight:
        case kSpeakerFrontRightOfCentre: right = norm * s; break;
        case kSpeakerBackCentre: left = right = norm * s; break;
        case kSpeakerLfe: left = right = norm * l; break;
        default: continue;
        }
        m_foldLeft[ch] = left;
        m_foldRight[ch] = right;
    }
}

HRESULT CSurroundConfig::GetFormatId(std::int32_t* formatId) const {
    if (!formatId) return E_POINTER;
    *formatId = m_formatId;
    return S_OK;
}

HRESULT CSurroundConfig::GetChannelSpeaker(std::uint32_t channel, std::uint32_t* speaker) const {
    if (!speaker) return ReportAudioError(E_POINTER);
    if (m_tableIndex >= static_cast<std::uint32_t>(kFormatCount)) return ReportAudioError(E_FAIL);
    if (channel >= m_channelCount) return ReportAudioError(E_INVALIDARG);
    *speaker = kFormats[m_tableIndex].channel[channel].speaker;
    return S_OK;
}

HRESULT CSurroundConfig::GetSpeakerChannel(std::uint32_t speaker, std::uint32_t* channel) const {
    if (m_tableIndex >= static_cast<std::uint32_t>(kFormatCount)) return ReportAudioError(E_FAIL);
    if (!channel) return ReportAudioError(E_POINTER);
    const Format& f = kFormats[m_tableIndex];
    for (std::uint32_t c = 0; c < m_channelCount; ++c) {
        if (f.channel[c].speaker == speaker) {
            *channel = c;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

// The result indexes m_speakers, and so the array filled by ComputePanGains, not the channels. The
// LFE channel has no entry and gives -1.
int CSurroundConfig::FindSpeakerIndex(std::uint32_t channel) const {
    for (std::uint32_t i = 0; i < m_speakerCount; ++i) {
        if (m_speakers[i].channel == channel) return static_cast<int>(i);
    }
    return -1;
}

// The arc across the front from the last speaker to the first one that is not straight ahead: for
// 0, 45 and 315 it is 45 + 360 - 315 = 90.
double CSurroundConfig::GetWrapAngle() const {
    if (m_speakerCount < 2) return 90.0;
    const double first = m_speakers[0].angle == 0.0 ? m_speakers[1].angle : m_speakers[0].angle;
    return first + 360.0 - m_speakers[m_speakerCount - 1].angle;
}

HRESULT CSurroundConfig::GetChannelMask(std::uint32_t* mask) const {
    if (!mask) return E_POINTER;
    std::uint32_t bits = 0;
    for (std::uint32_t c = 0; c < m_channelCount; ++c) {
        std::uint32_t speaker = 0;
        if (HRESULT hr = GetChannelSpeaker(c, &speaker); FAILED(hr)) return hr;
        bits |= SpeakerIndexToChannelMask(speaker);
    }
    *mask = bits;
    return S_OK;
}

HRESULT CSurroundConfig::SetBassManagement(std::uint32_t on) {
    m_bassManagement = on;
    return S_OK;
}

HRESULT CSurroundConfig::GetCrossoverMode(std::uint32_t* mode) const {
    if (!mode) return E_POINTER;
    *mode = m_crossoverMode;
    return S_OK;
}

HRESULT CSurroundConfig::SetCrossoverMode(std::uint32_t mode) {
    m_crossoverMode = mode;
    return S_OK;
}

HRESULT CSurroundConfig::GetChannelOrder(std::vector<std::uint32_t>* order) const {
    if (!order) return E_POINTER;
    order->assign(m_channelOutputs.begin(), m_channelOutputs.begin() + std::min<std::uint32_t>(m_channelCount, kMaxChannels));
    return S_OK;
}

// The list must match the channel count exactly; the spare entries behind it stay as they are.
HRESULT CSurroundConfig::SetChannelOrder(const std::vector<std::uint32_t>& order) {
    if (order.size() != m_channelCount) return E_INVALIDARG;
    std::copy(order.begin(), order.end(), m_channelOutputs.begin());
    m_outputsAdjusted = 0;
    return S_OK;
}

namespace {
HRESULT SetFoldGain(double gain, double* stored, bool* changed) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The caller's changed flag then stays false and the fold-down is not recomputed.
    if (!(gain >= 0.0 && gain <= 1.0)) return E_INVALIDARG;
    *changed = gain != *stored;
    *stored = gain;
    return S_OK;
}
}  // namespace

HRESULT CSurroundConfig::SetCentreGain(double gain) {
    bool changed = false;
    const HRESULT hr = SetFoldGain(gain, &m_centreGain, &changed);
    if (changed) ComputeFoldDown();
    return hr;
}

HRESULT CSurroundConfig::SetSurroundGain(double gain) {
    bool changed = false;
    const HRESULT hr = SetFoldGain(gain, &m_surroundGain, &changed);
    if (changed) ComputeFoldDown();
    return hr;
}

HRESULT CSurroundConfig::SetLfeGain(double gain) {
    bool changed = false;
    const HRESULT hr = SetFoldGain(gain, &m_lfeGain, &changed);
    if (changed) ComputeFoldDown();
    return hr;
}

// The pointers lead into this object, so they show new values after a recompute. Only the first
// GetChannelCount() entries belong to the format.
HRESULT CSurroundConfig::GetDownmixMatrices(const double** left, const double** right) const {
    if (!left || !right) return E_POINTER;
    *left = m_foldLeft.data();
    *right = m_foldRight.data();
    return S_OK;
}

// Turns the front/rear balance into two gains through the stereo pan law, with a one-entry cache.
// Readers take the sequence number, the values, then the number again, and use the values only
// when it is even, not 0 and unchanged. No caller waits: one that cannot read or write the record
// uses the pair it has computed.
void CSurroundConfig::FrontRearGains(double balance, std::uint32_t law, float* front, float* rear) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(balance);
    const std::uint32_t seq = m_cacheSeq.load(std::memory_order_acquire);
    const bool stable = seq != 0 && (seq & 1) == 0;
    if (stable) {
        const std::uint64_t cachedBalance = m_cacheBalance.load(std::memory_order_relaxed);
        const std::uint32_t cachedLaw = m_cacheLaw.load(std::memory_order_relaxed);
        const float cachedFront = m_cacheFront.load(std::memory_order_relaxed);
        const float cachedRear = m_cacheRear.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (m_cacheSeq.load(std::memory_order_relaxed) == seq && cachedBalance == bits && cachedLaw == law) {
            *front = cachedFront;
            *rear = cachedRear;
            return;
        }
    }
    PanToStereoGainsByLaw(static_cast<float>(balance), rear, front, static_cast<std::int32_t>(law));
    // Publish unless another caller is writing the record: then this one keeps its own pair.
    std::uint32_t expected = seq;
    // Making the number odd claims the record, and just one caller can win the exchange. The
    // release fence keeps the new values from being seen ahead of the odd number.
    if ((seq & 1) == 0 &&
        m_cacheSeq.compare_exchange_strong(expected, seq + 1, std::memory_order_acq_rel)) {
        std::atomic_thread_fence(std::memory_order_release);
        m_cacheBalance.store(bits, std::memory_order_relaxed);
        m_cacheLaw.store(law, std::memory_order_relaxed);
        m_cacheFront.store(*front, std::memory_order_relaxed);
        m_cacheRear.store(*rear, std::memory_order_relaxed);
        // Even again means complete. A wrap to 0 would read as never written, so 0xFFFFFFFE goes
        // to 2.
        m_cacheSeq.store(seq + 2 == 0 ? 2 : seq + 2, std::memory_order_release);
    }
}

// Spreads a source over the speakers: the pair around angle gets a constant-power crossfade, and
// focus moves from equal gains (0) to that pair alone (1). gains is in m_speakers order, not
// channel order, and needs room for m_speakerCount values; the LFE gets none. With speakers at 0,
// 45 and 315, angle 22.5, focus 1 and split 0, the first two come to 0.707 each before the balance
// and the third to 0.
void CSurroundConfig::ComputePanGains(double angle, double focus, double balance, std::uint32_t mask,
                                      double* gains, std::uint32_t split) {
    const std::uint32_t n = m_speakerCount;
    if (n == 0 || !gains) return;
    constexpr double kPi = std::numbers::pi;
    const double equal = 1.0 / std::sqrt(static_cast<double>(n));
    focus = std::clamp(focus, 0.0, 1.0);
    angle = std::clamp(angle, 0.0, 360.0);
    std::fill(gains, gains + n, 0.0);

    std::uint32_t activeLaw = 0;
    // When the engine has no law to give, the one last seen by this object goes on being used.
    if (GetGraphEngineValues().GetActivePanLaw(&activeLaw))
        m_panLawSeen.store(activeLaw, std::memory_order_relaxed);
    float front = 1.0f, rear = 1.0f;
    FrontRearGains(balance, m_panLawSeen.load(std::memory_order_relaxed), &front, &rear);

    if (focus <= 1e-15 && mask == 0) {
        std::fill(gains, gains + n, equal);
    } else {
        const double k = split != 0 ? 1.0 : std::numbers::sqrt2;
        const double phi = focus * kPi / 2.0;
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        // At focus 0 the result is the equal gain, at 1 it is g itself. A g of practically nothing
        // takes c * equal, the level of the speakers outside the pair.
        auto blend = [&](double g) { return g < 1e-15 ? c * equal : equal + s * (g - equal); };
        for (std::uint32_t i = 0; i < n;) {
            const double lo = m_speakers[i].angle;
            const std::uint32_t j = (i + 1) % n;
            // The last speaker pairs with the first across 360. Between 330 and 30 the arc runs to
            // 390, and a source at 10 is tested as 370.
            const double hi = m_speakers[j].angle + (j == 0 ? 360.0 : 0.0);
            const bool inA = lo <= angle && angle < hi;
            const bool inB = lo <= angle + 360.0 && angle + 360.0 < hi;
            if (!inA && !inB) {
                gains[i] = c * equal;
                ++i;
                continue;
            }
            const double x = inB ? angle + 360.0 : angle;
            // Position within the arc, stretched to a quarter turn, so that the squares of cosine
            // and sine add up to 1 at each point.
            const double t = (x - lo) * (kPi / 2.0) / (hi - lo);
            gains[i] = blend(k * std::cos(t));
            gains[j] = blend(k * std::sin(t));
            // Speaker j already has its gain, and visiting it next would overwrite it. For the
            // last speaker j is 0, whose earlier value has just been replaced.
            i += 2;
        }
    }

    double power = 0.0;
    // Brings the total power to 1 before balance and mask, so a muted speaker's share is lost and
    // not handed to the others.
    for (std::uint32_t i = 0; i < n; ++i) power += gains[i] * gains[i];
    if (const double r = std::sqrt(power); r > 0.0) {
        for (std::uint32_t i = 0; i < n; ++i) gains[i] /= r;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = m_speakers[i].angle;
        // Speakers at exactly 90 or 270 belong to neither half and keep their gain.
        if (a < 90.0 || a > 270.0) gains[i] *= front;
        else if (a > 90.0 && a < 270.0) gains[i] *= rear;
        if (gains[i] < kSilence) gains[i] = 0.0;
        std::uint32_t speaker = 0;
        if (GetChannelSpeaker(m_speakers[i].channel, &speaker) == S_OK && (mask & SpeakerIndexToChannelMask(speaker)))
            gains[i] = 0.0;
    }
}

// ---- persistence ---------------------------------------------------------

HRESULT CSurroundConfig::LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) {
    // PersistFormat limits the stored output count by this, so it has to be set before the base
    // class starts loading.
    m_loadRemaining = remaining;
    return CZrbPersistObject::LoadVersion(tag, stream, remaining);
}

HRESULT CSurroundConfig::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    switch (persist_ids::TagVersion(tag)) {
    case 0: return PersistFormat(ddx);
    case 1: return PersistGains(ddx);
    default: return E_INVALIDARG;
    }
}

HRESULT CSurroundConfig::PersistFormat(CPersistDDX* ddx) {
    m_outputsAdjusted = 0;
    if (ddx->IsWriting()) {
        std::uint32_t format = static_cast<std::uint32_t>(m_formatId);
        std::uint32_t count = m_channelCount;
        HRESULT hr = ExchangeU32(ddx, &format);
        if (SUCCEEDED(hr)) hr = ExchangeU32(ddx, &m_bassManagement);
        if (SUCCEEDED(hr)) hr = ExchangeU32(ddx, &m_crossoverMode);
        if (SUCCEEDED(hr)) hr = ExchangeU32(ddx, &count);
        for (std::uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) hr = ExchangeU32(ddx, &m_channelOutputs[i]);
        return hr;
    }
    std::uint32_t format = 0, bass = 0, crossover = 0, count = 0;
    HRESULT hr = ExchangeU32(ddx, &format);
    if (SUCCEEDED(hr)) hr = ExchangeU32(ddx, &bass);
    if (SUCCEEDED(hr)) hr = ExchangeU32(ddx, &crossover);
    if (SUCCEEDED(hr)) hr = ExchangeU32(ddx, &count);
    if (FAILED(hr)) return hr;
    // An unknown format becomes the default. The failed call has cleared m_lfeChannel, and without
    // the reset to -1 the second call would return early when the default is already current,
    // leaving it cleared.
    if (FAILED(SetFormat(static_cast<std::int32_t>(format)))) {
        m_formatId = -1;
        SetFormat(kDefaultFormat);
    }
    m_bassManagement = bass;
    m_crossoverMode = crossover;
    // The stored count cannot claim more values than the chunk holds after the four words.
    const std::uint64_t left = m_loadRemaining > 16 ? (m_loadRemaining - 16) / 4 : 0;
    const std::uint32_t readable = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, left));
    const std::uint32_t limit = OutputLimit();
    for (std::uint32_t i = 0; i < readable; ++i) {
        std::uint32_t value = 0;
        hr = ExchangeU32(ddx, &value);
        if (FAILED(hr)) return hr;
        // Still read, so that the stream moves past values the format has no channel for.
        if (i >= m_channelCount) continue;
        if (value > limit) {
            // Wraps into 1 to limit: with a limit of 8, 9 becomes 2 and 16 becomes 1.
            value = limit ? value % limit + 1 : 0;
            m_outputsAdjusted = 1;
        }
        m_channelOutputs[i] = value;
    }
    // A short chunk keeps the outputs that were there but still counts as a failed load.
    return readable < count ? STG_E_READFAULT : S_OK;
}

HRESULT CSurroundConfig::PersistGains(CPersistDDX* ddx) {
    if (ddx->IsWriting()) {
        HRESULT hr = ExchangeF64(ddx, &m_centreGain);
        if (SUCCEEDED(hr)) hr = ExchangeF64(ddx, &m_surroundGain);
        if (SUCCEEDED(hr)) hr = ExchangeF64(ddx, &m_lfeGain);
        return hr;
    }
    // Read into copies first, so a failed read leaves the three gains unchanged.
    double gains[3] = {m_centreGain, m_surroundGain, m_lfeGain};
    for (double& g : gains) {
        if (HRESULT hr = ExchangeF64(ddx, &g); FAILED(hr)) return hr;
    }
    // A stored gain outside 0..1 (or not a number) is refused as the setters refuse it.
    double* targets[3] = {&m_centreGain, &m_surroundGain, &m_lfeGain};
    for (int i = 0; i < 3; ++i) {
        if (gains[i] >= 0.0 && gains[i] <= 1.0) *targets[i] = gains[i];
    }
    ComputeFoldDown();
    return S_OK;
}

// ---- CSurroundFormat -----------------------------------------------------

CSurroundFormat::CSurroundFormat(std::uint32_t formatIndex) : m_formatIndex(formatIndex) {
    if (formatIndex < static_cast<std::uint32_t>(CSurroundConfig::kFormatCount) &&
        SUCCEEDED(m_config.SetFormat(static_cast<std::int32_t>(formatIndex)))) {
        m_nameId = kFormats[formatIndex].nameId;
        m_pictureId = kFormats[formatIndex].pictureId;
    } else {
        m_config.SetFormat(-1);
    }
}

HRESULT CSurroundFormat::GetChannelCount(std::uint32_t* count) const {
    if (!count) return E_POINTER;
    *count = m_config.GetChannelCount();
    return S_OK;
}

HRESULT CSurroundFormat::GetChannelDisplayName(std::uint32_t channel, CString* name) const {
    if (!name) return E_POINTER;
    std::uint32_t speaker = 0;
    if (channel >= m_config.GetChannelCount() || FAILED(m_config.GetChannelSpeaker(channel, &speaker)))
        return E_INVALIDARG;
    return LoadSpeakerName(speaker, name);
}

HRESULT CSurroundFormat::GetChannelLabel(std::uint32_t channel, CString* label) const {
    if (!label) return E_POINTER;
    std::uint32_t speaker = 0;
    if (channel >= m_config.GetChannelCount() || FAILED(m_config.GetChannelSpeaker(channel, &speaker)))
        return E_INVALIDARG;
    if (speaker > kSpeakerLfe) return E_FAIL;
    return LoadText(kSpeakerLabelIds[speaker], label);
}

HRESULT CSurroundFormat::GetName(CString* name) const {
    if (!name) return E_POINTER;
    return LoadText(m_nameId, name);
}

HRESULT CSurroundFormat::GetPictureId(std::uint32_t* id) const {
    if (!id) return E_POINTER;
    *id = m_pictureId;
    return S_OK;
}

HRESULT CSurroundFormat::LoadSpeakerName(std::uint32_t speaker, CString* name) {
    if (!name) return E_POINTER;
    // The name table also covers the top speakers, so this bound lies higher than the one for
    // labels, which end at the LFE.
    if (speaker > kSpeakerTopBackRight) return E_FAIL;
    return LoadText(kSpeakerNameIds[speaker], name);
}
