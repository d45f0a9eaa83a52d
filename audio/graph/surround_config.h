// CSurroundConfig: a project's surround format: which speakers it has, at which angles around
// the listener (degrees clockwise from front centre), in which order its channels come, which
// channel is the LFE, which hardware output channel carries each channel, how the format folds
// down to stereo, bass management, and the pan-gain routine that turns a source position into
// one gain per speaker. A value type saved with the project: each owner (the topology manager,
// mixdown, the panner controls) holds its own copy. Changed on the UI thread under the
// topology's edit guard; ComputePanGains may run on any rendering thread at once (its small
// front/rear gain cache is published as one consistent record).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/persist/persist_object.h"
#include "platform/com/hresult.h"
#include "platform/system/cstring.h"

// Speaker ids 0 to 10 with a wave-format channel-mask bit; 11 to 17 are the top speakers,
// which exist only as names and as results of the mask conversion.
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
    kSpeakerTopCentre = 11,
    kSpeakerTopBackRight = 17,
};

// The wave-format channel-mask bit of a speaker id; 0 for ids without one.
std::uint32_t SpeakerIndexToChannelMask(std::uint32_t speaker);
// The speaker of one mask bit. The top bits give 11 to 17, or with foldTop the speaker below
// them; anything that is not one of the 18 bits gives 0.
std::uint32_t ChannelMaskToSpeakerIndex(std::uint32_t bit, std::uint32_t foldTop);
// An angle (degrees) as a pan position: 0.5 front centre, below it the right side, above it the
// left, limited to 0..1.
double AngleToPanPosition(double angle);

class CSurroundConfig : public CZrbPersistObject {
public:
    static constexpr int kFormatCount = 36;
    static constexpr int kMaxChannels = 18;
    static constexpr std::int32_t kDefaultFormat = 17;
    static constexpr double kDefaultCentreGain = 0.707946;
    static constexpr double kDefaultSurroundGain = 0.707946;
    static constexpr double kDefaultLfeGain = 0.251189;

    struct SpeakerEntry {
        double angle;
        std::uint32_t channel;
    };

    // Selects the default format (5.1) and routes channel i to output i + 1 as far as the
    // enabled stereo output devices reach.
    CSurroundConfig();
    CSurroundConfig(const CSurroundConfig& other);
    // Takes the other's routing, bass management and gains and selects its format; the pan-law
    // state stays as it was.
    CSurroundConfig& operator=(const CSurroundConfig& other);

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

    // Bass management: S_OK on, S_FALSE off.
    HRESULT IsBassManagementOn() const { return m_bassManagement != 0 ? S_OK : S_FALSE; }
    HRESULT SetBassManagement(std::uint32_t on);
    HRESULT GetCrossoverMode(std::uint32_t* mode) const;
    HRESULT SetCrossoverMode(std::uint32_t mode);
    // The 1-based hardware output channel of each channel in use (0: not routed).
    HRESULT GetChannelOrder(std::vector<std::uint32_t>* order) const;
    // E_INVALIDARG unless the size equals the channel count; clears the outputs-adjusted flag.
    HRESULT SetChannelOrder(const std::vector<std::uint32_t>& order);
    // Fold-down weights of centre, surround and LFE speakers: E_INVALIDARG outside 0..1.
    HRESULT SetCentreGain(double gain);
    HRESULT SetSurroundGain(double gain);
    HRESULT SetLfeGain(double gain);
    double GetCentreGain() const { return m_centreGain; }
    double GetSurroundGain() const { return m_surroundGain; }
    double GetLfeGain() const { return m_lfeGain; }
    // The stereo fold-down: per channel its weight in the left and in the right channel
    // (kMaxChannels entries each).
    HRESULT GetDownmixMatrices(const double** left, const double** right) const;
    // Set when loading had to bring a channel output into the range of the present hardware.
    std::uint32_t GetOutputsAdjusted() const { return m_outputsAdjusted; }
    // The routing entry of any of the 18 channel slots.
    std::uint32_t GetChannelOutput(std::uint32_t channel) const {
        return channel < kMaxChannels ? m_channelOutputs[channel] : 0;
    }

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
    void SetPanLaw(std::uint32_t law) { m_panLawSeen.store(law, std::memory_order_relaxed); }

    // Saved body: version 0 the format and routing, version 1 the three fold-down gains.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;
    HRESULT LoadVersion(std::uint32_t tag, IStream* stream, std::uint64_t remaining) override;

private:
    // Routes the slots beyond the channel count after the highest output in use.
    void FillChannelOrder();
    void ComputeFoldDown();
    HRESULT PersistFormat(CPersistDDX* ddx);
    HRESULT PersistGains(CPersistDDX* ddx);
    // The front and rear weights of a balance under a law, from the shared record when it
    // matches, else computed (and published when no other caller is publishing).
    void FrontRearGains(double balance, std::uint32_t law, float* front, float* rear);

    std::int32_t m_formatId = -1;
    std::uint32_t m_bassManagement = 0;
    std::uint32_t m_crossoverMode = 2;
    std::array<double, kMaxChannels> m_foldLeft{};
    std::array<double, kMaxChannels> m_foldRight{};
    std::array<std::uint32_t, kMaxChannels> m_channelOutputs{};
    std::uint32_t m_tableIndex = kFormatCount;
    std::uint32_t m_channelCount = 0;
    std::uint32_t m_speakerCount = 0;
    std::int32_t m_lfeChannel = -1;
    double m_centreGain = kDefaultCentreGain;
    double m_surroundGain = kDefaultSurroundGain;
    double m_lfeGain = kDefaultLfeGain;
    std::uint32_t m_outputsAdjusted = 0;
    std::array<SpeakerEntry, kMaxChannels> m_speakers{};
    // Unset, the law is the default one (any number but 1 to 5).
    std::atomic<std::uint32_t> m_panLawSeen{0xFFFFFFFFu};
    // The cached front/rear record: sequence (odd while being written, 0 before the first),
    // the balance's bits, the law and the two weights.
    std::atomic<std::uint32_t> m_cacheSeq{0};
    std::atomic<std::uint64_t> m_cacheBalance{0};
    std::atomic<std::uint32_t> m_cacheLaw{0};
    std::atomic<float> m_cacheFront{1.0f};
    std::atomic<float> m_cacheRear{1.0f};
    // Bytes left in the chunk being loaded, bounding the stored output count.
    std::uint64_t m_loadRemaining = 0;
};

// A format with its display name and picture (resource numbers) and a configuration set to it.
class CSurroundFormat {
public:
    // An index that is not a format leaves the configuration at format 17 (LFE channel -1) and
    // both ids 0.
    explicit CSurroundFormat(std::uint32_t formatIndex);

    HRESULT GetChannelCount(std::uint32_t* count) const;
    HRESULT GetChannelDisplayName(std::uint32_t channel, CString* name) const;
    HRESULT GetChannelLabel(std::uint32_t channel, CString* label) const;
    HRESULT GetName(CString* name) const;
    HRESULT GetPictureId(std::uint32_t* id) const;
    static HRESULT LoadSpeakerName(std::uint32_t speaker, CString* name);

    std::uint32_t GetFormatIndex() const { return m_formatIndex; }
    std::uint32_t GetNameId() const { return m_nameId; }
    const CSurroundConfig& Config() const { return m_config; }

private:
    std::uint32_t m_formatIndex;
    std::uint32_t m_nameId = 0;
    std::uint32_t m_pictureId = 0;
    CSurroundConfig m_config;
};
