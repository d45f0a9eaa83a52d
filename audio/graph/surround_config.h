// CSurroundConfig: a project's surround format: which speakers it has, at which angles around
// the listener (degrees clockwise from front centre), in which order its channels come, which
// channel is the LFE, and the pan-gain routine that turns a source position into one gain per
// speaker. A value type: each owner (the topology manager, mixdown, the panner controls) holds
// its own copy. So far it carries the format data and panning; routing, fold-down and
// persistence come with the mixer. Changed on the UI thread; ComputePanGains may run on the
// rendering threads (it writes only its small front/rear gain cache).
#pragma once

#include <array>
#include <cstdint>

#include "platform/com/hresult.h"

// Speaker ids 0 to 10 with a wave-format channel-mask bit.
enum SurroundSpeaker : std::uint32_t {
    kSpeakerFrontLeft = 0,
    kSpeakerFrontCentre = 1,
    kSpeakerFrontRight = 2,
    kSpeakerBackLeft = 3,
    kSpeakerBackCentre = 4,
    kSpeakerBackRight = 5,
    kSpeakerSideLeft = 6,
    kSpeakerSideRight = 7,
    kSpeakerFrontLeftOfCentre = 8,
    kSpeakerFrontRightOfCentre = 9,
    kSpeakerLfe = 10,
};

// The wave-format channel-mask bit of a speaker id; 0 for ids without one.
std::uint32_t SpeakerIndexToChannelMask(std::uint32_t speaker);

class CSurroundConfig {
public:
    static constexpr int kFormatCount = 36;
    static constexpr int kMaxChannels = 18;
    static constexpr std::int32_t kDefaultFormat = 17;

    struct SpeakerEntry {
        double angle;
        std::uint32_t channel;
    };

    // Selects the default format (5.1).
    CSurroundConfig();

    // Selects a format of the table; E_INVALIDARG for any other id, which keeps the previous
    // format but leaves the LFE channel at -1. The current id again changes nothing.
    HRESULT SetFormat(std::int32_t formatId);
    HRESULT GetFormatId(std::int32_t* formatId) const;
    // The speaker id of a channel: E_POINTER, E_FAIL without a format, E_INVALIDARG for a
    // channel not below the channel count.
    HRESULT GetChannelSpeaker(std::uint32_t channel, std::uint32_t* speaker) const;
    // The channel that carries a speaker id: E_FAIL without a format, E_POINTER, E_INVALIDARG
    // when the format lacks the speaker.
    HRESULT GetSpeakerChannel(std::uint32_t speaker, std::uint32_t* channel) const;
    // The position in the angle-sorted speaker list of the speaker fed by that channel; -1.
    int FindSpeakerIndex(std::uint32_t channel) const;
    // The front opening angle: first + 360 - last of the sorted list (a first speaker at exactly
    // 0 is passed over for the second); 90 with fewer than two speakers.
    double GetWrapAngle() const;
    // The OR of the mask bits of every channel's speaker.
    HRESULT GetChannelMask(std::uint32_t* mask) const;

    std::uint32_t GetChannelCount() const { return m_channelCount; }
    std::uint32_t GetSpeakerCount() const { return m_speakerCount; }
    std::int32_t GetLfeChannel() const { return m_lfeChannel; }
    // The non-LFE speakers sorted by rising angle; GetSpeakerCount entries are valid.
    const SpeakerEntry& GetSpeaker(std::uint32_t position) const { return m_speakers[position]; }

    // One gain per entry of the sorted speaker list for a source at angle (degrees, 0..360),
    // focus (0 centre .. 1 circle) and front/rear balance (0 rear .. 1 front), with the speakers
    // whose mask bit is set silenced. split: the two halves of a wide source are computed
    // separately (no +3 dB boost of a lone pair). gains needs GetSpeakerCount entries.
    void ComputePanGains(double angle, double focus, double balance, std::uint32_t mask, double* gains,
                         std::uint32_t split);
    // The stereo pan law the front/rear balance is weighted with (numbers of audio/data/laws).
    void SetPanLaw(std::uint32_t law) { m_panLawSeen = law; }

private:
    std::int32_t m_formatId = -1;
    std::uint32_t m_tableIndex = kFormatCount;
    std::uint32_t m_channelCount = 0;
    std::uint32_t m_speakerCount = 0;
    std::int32_t m_lfeChannel = -1;
    std::array<SpeakerEntry, kMaxChannels> m_speakers{};
    // Front/rear weights cached for the balance and law they were computed for.
    // Unset, the law is the default one (any number but 1 to 5).
    std::uint32_t m_panLawSeen = 0xFFFFFFFFu;
    std::uint32_t m_panLawComputed = 0xFFFFFFFFu;
    float m_frontGain = 1.0f;
    float m_rearGain = 1.0f;
    double m_balanceSeen = 0.0;
    bool m_balanceKnown = false;
};
