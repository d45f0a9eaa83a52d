// A driver profile: what the engine knows about one driver's devices — how
// it packs samples above 16 bits, how many channels it carries and its buffer
// timing per format — and the device formats built from that.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audio/engine/ini/ini_file.h"
#include "audio/engine/timing_entry.h"
#include "platform/media/wave_format.h"

class CDriverProfile {
public:
    // The 18 bytes of a PCM format, compared as unsigned bytes.
    using FormatKey = std::array<unsigned char, 18>;

    std::u16string sectionName;
    std::u16string displayName;
    std::int32_t widePacking = 0;  // 0 .. 4
    std::int32_t channelCount = 2;
    std::int32_t interleave = 2;
    bool use24BitExtensible = false;

    // 16 stays 16; otherwise 32 with packing 3 or 4, else the bits as given.
    std::int32_t ContainerBits(std::int32_t bits) const;
    // Bytes of one frame; `channels` -1 stands for the profile's count.
    std::int32_t BytesPerFrame(std::uint16_t formatTag, std::int32_t bits,
                               std::int32_t channels) const;
    // The device format for (rate, bits): extensible above 16 bits when the
    // profile asks for it, else PCM in the profile's packing.
    void BuildFormat(WAVEFORMATEXTENSIBLE& format, std::int32_t rate, std::int32_t bits) const;

    // The timing entry of (rate, channels, bits), created with the new-entry
    // values when missing; bit depths other than 16 are keyed as 24.
    TimingEntry& FindOrCreateEntry(std::int32_t rate, std::int32_t channels, std::int32_t bits);
    // The entry of (rate, channels, bits) when there is one.
    const TimingEntry* FindTimingEntry(std::int32_t rate, std::int32_t channels,
                                       std::int32_t bits) const;
    // Entries for 16 and 24 bits, mono and stereo, at every rate given.
    bool EnsureTimingEntries(const std::vector<std::int32_t>& rates);
    // Stores "Interleave" and the channel count it gives: anything but mono or
    // stereo is taken as stereo, since recorded frames of more channels would
    // spill into the takes of other inputs.
    void SetInterleave(std::int32_t value);
    const std::map<FormatKey, TimingEntry>& Entries() const { return timing_; }
    std::map<FormatKey, TimingEntry>& Entries() { return timing_; }

    static FormatKey MakeKey(std::int32_t rate, std::int32_t channels, std::int32_t bits);

private:
    std::map<FormatKey, TimingEntry> timing_;
};

// The driver models whose profiles keep their timing in "AUD.INI".
enum class ProfileModel { Multimedia, KernelStreaming, Asio };

// Moves the profile's keys in its own section of `ini`: packing, interleave,
// extensible flag and one timing key per listed rate ("NT.DMA.<rate>" or
// "WDM.DMA.<rate>", four sizes for stereo/mono at 16 and 24 bits). Under ASIO
// the driver supplies all of it and nothing is moved. Older per-index timing
// keys are carried over to the per-rate ones once.
void LoadOrSaveProfile(CIniFile& ini, CDriverProfile& profile, bool save, ProfileModel model,
                       const std::vector<std::int32_t>& rates);
