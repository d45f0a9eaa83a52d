#include "audio/graph/surround_config.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/data/laws/pan_law.h"
#include "model/seq/seq_services.h"

namespace {

HRESULT Fail(HRESULT hr) {
    SetSeqLastError(hr);
    return hr;
}

constexpr std::uint32_t FL = kSpeakerFrontLeft, FC = kSpeakerFrontCentre, FR = kSpeakerFrontRight,
                        BL = kSpeakerBackLeft, BC = kSpeakerBackCentre, BR = kSpeakerBackRight,
                        SL = kSpeakerSideLeft, SR = kSpeakerSideRight, FLC = kSpeakerFrontLeftOfCentre,
                        FRC = kSpeakerFrontRightOfCentre, LFE = kSpeakerLfe;

struct Channel {
    std::uint32_t speaker;
    int angle;
};

// One format: its channels in channel order, each with its speaker's angle (the LFE's is
// never read). The entry's position is the format id.
struct Format {
    int channels;
    Channel channel[10];
};

constexpr Format kFormats[CSurroundConfig::kFormatCount] = {
    {3, {{FL, 330}, {FR, 30}, {LFE, 0}}},
    {3, {{FL, 315}, {FR, 45}, {FC, 0}}},
    {4, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}}},
    {3, {{FL, 315}, {FR, 45}, {BC, 180}}},
    {4, {{FL, 315}, {FR, 45}, {LFE, 0}, {BC, 180}}},
    {4, {{FL, 330}, {FR, 30}, {BL, 210}, {BR, 150}}},
    {4, {{FL, 315}, {FR, 45}, {BL, 225}, {BR, 135}}},
    {5, {{FL, 330}, {FR, 30}, {LFE, 0}, {BL, 240}, {BR, 120}}},
    {5, {{FL, 315}, {FR, 45}, {LFE, 0}, {BL, 225}, {BR, 135}}},
    {5, {{FL, 350}, {FR, 10}, {LFE, 0}, {BL, 190}, {BR, 170}}},
    {4, {{FL, 315}, {FR, 45}, {FC, 0}, {BC, 180}}},
    {4, {{FL, 330}, {FR, 30}, {FC, 0}, {BC, 180}}},
    {4, {{FL, 315}, {FR, 45}, {FC, 0}, {BC, 180}}},
    {5, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BC, 180}}},
    {5, {{FL, 288}, {FR, 72}, {FC, 0}, {BL, 216}, {BR, 144}}},
    {6, {{FL, 315}, {FC, 0}, {FR, 45}, {BL, 225}, {BR, 135}, {LFE, 0}}},
    {6, {{FL, 315}, {FR, 45}, {BL, 225}, {BR, 135}, {FC, 0}, {LFE, 0}}},
    {6, {{FL, 330}, {FR, 30}, {FC, 0}, {LFE, 0}, {BL, 240}, {BR, 120}}},
    {6, {{FL, 300}, {FR, 60}, {FC, 0}, {BL, 240}, {BR, 120}, {BC, 180}}},
    {6, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {BC, 180}}},
    {6, {{FL, 315}, {FR, 45}, {BL, 225}, {BR, 135}, {SL, 270}, {SR, 90}}},
    {7, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {BC, 180}}},
    {7, {{FL, 315}, {FR, 45}, {LFE, 0}, {BL, 225}, {BR, 135}, {SL, 270}, {SR, 90}}},
    {7, {{FL, 330}, {FR, 30}, {FC, 0}, {LFE, 0}, {BL, 255}, {BR, 105}, {BC, 180}}},
    {7, {{FL, 309}, {FR, 51}, {FC, 0}, {BL, 206}, {BR, 154}, {SL, 257}, {SR, 103}}},
    {7, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {FLC, 330}, {FRC, 30}}},
    {7, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {SL, 270}, {SR, 90}}},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {FLC, 330}, {FRC, 30}}},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {SL, 270}, {SR, 90}}},
    {8, {{FL, 330}, {FR, 30}, {FC, 0}, {LFE, 0}, {BL, 210}, {BR, 150}, {SL, 270}, {SR, 90}}},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {BC, 180}, {SL, 270}, {SR, 90}}},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {FLC, 330}, {FRC, 30}, {BC, 180}}},
    {8, {{FL, 315}, {FR, 45}, {FC, 0}, {BL, 225}, {BR, 135}, {BC, 180}, {SL, 270}, {SR, 90}}},
    {9, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {FLC, 330}, {FRC, 30}, {BC, 180}}},
    {9, {{FL, 315}, {FR, 45}, {FC, 0}, {LFE, 0}, {BL, 225}, {BR, 135}, {BC, 180}, {SL, 270}, {SR, 90}}},
    {9, {{FL, 330}, {FR, 30}, {FC, 0}, {LFE, 0}, {BL, 230}, {BR, 130}, {BC, 180}, {SL, 280}, {SR, 80}}},
};

// Gains below this are silence.
constexpr double kSilence = 2.3283064365386963e-10;

}  // namespace

std::uint32_t SpeakerIndexToChannelMask(std::uint32_t speaker) {
    static constexpr std::uint32_t kBits[11] = {0x1, 0x4, 0x2, 0x10, 0x100, 0x20, 0x200, 0x400, 0x40, 0x80, 0x8};
    return speaker < 11 ? kBits[speaker] : 0;
}

CSurroundConfig::CSurroundConfig() { SetFormat(kDefaultFormat); }

HRESULT CSurroundConfig::SetFormat(std::int32_t formatId) {
    if (formatId == m_formatId) return S_OK;
    m_lfeChannel = -1;
    if (formatId < 0 || formatId >= kFormatCount) return Fail(E_INVALIDARG);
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
    std::sort(m_speakers.begin(), m_speakers.begin() + n,
              [](const SpeakerEntry& a, const SpeakerEntry& b) { return a.angle < b.angle; });
    return S_OK;
}

HRESULT CSurroundConfig::GetFormatId(std::int32_t* formatId) const {
    if (!formatId) return E_POINTER;
    *formatId = m_formatId;
    return S_OK;
}

HRESULT CSurroundConfig::GetChannelSpeaker(std::uint32_t channel, std::uint32_t* speaker) const {
    if (!speaker) return Fail(E_POINTER);
    if (m_tableIndex >= static_cast<std::uint32_t>(kFormatCount)) return Fail(E_FAIL);
    if (channel >= m_channelCount) return Fail(E_INVALIDARG);
    *speaker = kFormats[m_tableIndex].channel[channel].speaker;
    return S_OK;
}

HRESULT CSurroundConfig::GetSpeakerChannel(std::uint32_t speaker, std::uint32_t* channel) const {
    if (m_tableIndex >= static_cast<std::uint32_t>(kFormatCount)) return Fail(E_FAIL);
    if (!channel) return Fail(E_POINTER);
    const Format& f = kFormats[m_tableIndex];
    for (std::uint32_t c = 0; c < m_channelCount; ++c) {
        if (f.channel[c].speaker == speaker) {
            *channel = c;
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

int CSurroundConfig::FindSpeakerIndex(std::uint32_t channel) const {
    for (std::uint32_t i = 0; i < m_speakerCount; ++i) {
        if (m_speakers[i].channel == channel) return static_cast<int>(i);
    }
    return -1;
}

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

void CSurroundConfig::ComputePanGains(double angle, double focus, double balance, std::uint32_t mask,
                                      double* gains, std::uint32_t split) {
    const std::uint32_t n = m_speakerCount;
    if (n == 0 || !gains) return;
    constexpr double kPi = std::numbers::pi;
    const double equal = 1.0 / std::sqrt(static_cast<double>(n));
    focus = std::clamp(focus, 0.0, 1.0);
    angle = std::clamp(angle, 0.0, 360.0);
    std::fill(gains, gains + n, 0.0);

    if (!m_balanceKnown || balance != m_balanceSeen || m_panLawComputed != m_panLawSeen) {
        float rear = 1.0f, front = 1.0f;
        PanToStereoGainsByLaw(static_cast<float>(balance), &rear, &front, static_cast<std::int32_t>(m_panLawSeen));
        m_rearGain = rear;
        m_frontGain = front;
        m_balanceSeen = balance;
        m_balanceKnown = true;
        m_panLawComputed = m_panLawSeen;
    }

    if (focus <= 1e-15 && mask == 0) {
        std::fill(gains, gains + n, equal);
    } else {
        const double k = split != 0 ? 1.0 : std::numbers::sqrt2;
        const double phi = focus * kPi / 2.0;
        const double s = std::sin(phi);
        const double c = std::cos(phi);
        auto blend = [&](double g) { return g < 1e-15 ? c * equal : equal + s * (g - equal); };
        for (std::uint32_t i = 0; i < n;) {
            const double lo = m_speakers[i].angle;
            const std::uint32_t j = (i + 1) % n;
            const double hi = m_speakers[j].angle + (j == 0 ? 360.0 : 0.0);
            const bool inA = lo <= angle && angle < hi;
            const bool inB = lo <= angle + 360.0 && angle + 360.0 < hi;
            if (!inA && !inB) {
                gains[i] = c * equal;
                ++i;
                continue;
            }
            const double x = inB ? angle + 360.0 : angle;
            const double t = (x - lo) * (kPi / 2.0) / (hi - lo);
            gains[i] = blend(k * std::cos(t));
            gains[j] = blend(k * std::sin(t));
            i += 2;
        }
    }

    double power = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) power += gains[i] * gains[i];
    if (const double r = std::sqrt(power); r > 0.0) {
        for (std::uint32_t i = 0; i < n; ++i) gains[i] /= r;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const double a = m_speakers[i].angle;
        if (a < 90.0 || a > 270.0) gains[i] *= m_frontGain;
        else if (a > 90.0 && a < 270.0) gains[i] *= m_rearGain;
        if (gains[i] < kSilence) gains[i] = 0.0;
        std::uint32_t speaker = 0;
        if (GetChannelSpeaker(m_speakers[i].channel, &speaker) == S_OK && (mask & SpeakerIndexToChannelMask(speaker)))
            gains[i] = 0.0;
    }
}
