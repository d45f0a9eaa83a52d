/*
 * Turns a driver's packing and channel settings into device wave formats, and keeps its buffer
 * timings in a map keyed by format and stored in an INI section. BuildFormat takes the sample
 * container from ContainerBits but the frame size from BytesPerFrame, so the packing rules of the
 * two must be changed together. Timing lookups go through MakeKey, which ignores the packing, so a
 * change of packing leaves the stored timings reachable. A load first settles the interleave and
 * moves old timing keys, then reads the per-rate ones.
 */
#include "audio/engine/driver_profile.h"

#include "platform/audio/kernel_streaming.h"
#include "platform/system/format.h"
#include "platform/system/ini.h"

std::int32_t CDriverProfile::ContainerBits(std::int32_t bits) const {
    if (bits == 16) {
        return 16;
    }
    return widePacking == 3 || widePacking == 4 ? 32 : bits;
}

// PCM takes whole bytes with packing 0 or up to 16 bits, and 4 bytes a sample otherwise; float
// takes 4, and other tags fall back to 2. A 20-bit stereo frame is (20 + 7) / 8 * 2 = 6 bytes with
// packing 0, but 8 with packing 1.
std::int32_t CDriverProfile::BytesPerFrame(std::uint16_t formatTag, std::int32_t bits,
                                           std::int32_t channels) const {
    if (channels == -1) {
        channels = channelCount;
    }
    std::int32_t sampleBytes = 2;
    if (formatTag == WAVE_FORMAT_IEEE_FLOAT) {
        sampleBytes = 4;
    } else if (formatTag == WAVE_FORMAT_PCM) {
        sampleBytes = widePacking == 0 || bits < 17 ? (bits + 7) / 8 : 4;
    }
    return sampleBytes * channels;
}

void CDriverProfile::BuildFormat(WAVEFORMATEXTENSIBLE& format, std::int32_t rate,
                                 std::int32_t bits) const {
    format = WAVEFORMATEXTENSIBLE{};
    WAVEFORMATEX& f = format.Format;
    f.nChannels = static_cast<std::uint16_t>(channelCount);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    if (bits >= 17 && use24BitExtensible) {
        // Rounds up to whole bytes, so 20 bits become 27 / 8 * 8 = 24. The packing plays no part
        // in this branch: a 24-bit stereo frame is 6 bytes.
        const auto container = static_cast<std::uint16_t>((bits + 7) / 8 * 8);
        f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        // The size of what WAVEFORMATEXTENSIBLE adds after WAVEFORMATEX; the PCM branch keeps the
        // zero set above.
        f.cbSize = 22;
        f.wBitsPerSample = container;
        f.nBlockAlign = static_cast<std::uint16_t>(channelCount * container / 8);
        format.wValidBitsPerSample = container;
        format.dwChannelMask = channelCount == 1 ? 1u : 3u;
        format.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    } else {
        const std::int32_t container = ContainerBits(bits);
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.wBitsPerSample = static_cast<std::uint16_t>(container);
        // Container and frame size can differ: 24-bit stereo gives 24-bit samples in 6-byte frames
        // with packing 0, 24-bit samples in 8-byte frames with packing 1, and 32-bit samples in
        // 8-byte frames with packing 3.
        f.nBlockAlign = static_cast<std::uint16_t>(BytesPerFrame(WAVE_FORMAT_PCM, container, -1));
    }
    // Must follow both branches, since each sets its own block size: 8 bytes at 44100 Hz make
    // 352800 bytes a second.
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
}

// The key is always a tightly packed PCM format, whatever the profile's packing: 24-bit stereo at
// 48000 Hz has 6-byte frames and 288000 bytes a second. The channel count goes in as given, so
// callers reduce it to 1 or 2 first.
CDriverProfile::FormatKey CDriverProfile::MakeKey(std::int32_t rate, std::int32_t channels,
                                                  std::int32_t bits) {
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.wBitsPerSample = static_cast<std::uint16_t>(bits == 16 ? 16 : 24);
    f.nBlockAlign = static_cast<std::uint16_t>((f.wBitsPerSample + 7) / 8 * channels);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    FormatKey key{};
    platform::media::StoreWaveFormat(f, key.data());
    return key;
}

// The map keeps its nodes in place, so the returned reference stays valid while other entries are
// added.
TimingEntry& CDriverProfile::FindOrCreateEntry(std::int32_t rate, std::int32_t channels,
                                               std::int32_t bits) {
    return timing_[MakeKey(rate, channels == 1 ? 1 : 2, bits)];
}

// Must reduce channels exactly as FindOrCreateEntry does, or entries made there would not be found
// here.
const TimingEntry* CDriverProfile::FindTimingEntry(std::int32_t rate, std::int32_t channels,
                                                   std::int32_t bits) const {
    const auto it = timing_.find(MakeKey(rate, channels == 1 ? 1 : 2, bits));
    return it == timing_.end() ? nullptr : &it->second;
}

bool CDriverProfile::EnsureTimingEntries(const std::vector<std::int32_t>& rates) {
    for (const std::int32_t bits : {16, 24}) {
        for (const std::int32_t channels : {1, 2}) {
            for (const std::int32_t rate : rates) {
                FindOrCreateEntry(rate, channels, bits);
            }
        }
    }
    return true;
}

void CDriverProfile::SetInterleave(std::int32_t value) {
    interleave = value == 1 || value == 2 ? value : 2;
    // BuildFormat and BytesPerFrame read channelCount, not interleave, so the two are set
    // together.
    channelCount = interleave;
}

namespace {

// The old keys end in an index into kOldRates, the new ones in the rate itself: "WDM.3" becomes
// "WDM.DMA.48000". Keys of all three models are moved in one pass, because the marker then ends
// migration for the whole section.
void MigrateProfileKeys(CIniFile& ini, const WCHAR* section) {
    std::int32_t migrated = 0;
    const std::int32_t zero = 0;
    ini.Transfer(false, section, u"MigratedDMA", CIniFile::kInt, &migrated, &zero);
    if (migrated != 0) {
        return;
    }
    constexpr std::int32_t kOldRates[] = {11025, 22050, 44100, 48000, 96000};
    for (const char16_t* model : {u"WDM", u"NT", u"MME"}) {
        for (int j = 0; j < 5; ++j) {
            const std::u16string oldKey = platform::text::formatW(u"%s.%d", model, j);
            WCHAR text[256] = {};
            ini.Transfer(false, section, oldKey.c_str(), 255, text, u"");
            if (text[0] == 0) {
                continue;
            }
            const std::u16string newKey =
                platform::text::formatW(u"%s.DMA.%d", model, kOldRates[j]);
            ini.Transfer(true, section, newKey.c_str(), 255, text, nullptr);
            ini.WriteText(section, oldKey.c_str(), nullptr);
        }
    }
    // Written last, so a pass cut short before this point is tried again at the next call.
    std::int32_t one = 1;
    ini.Transfer(true, section, u"MigratedDMA", CIniFile::kInt, &one, nullptr);
}

}  // namespace

void LoadOrSaveProfile(CIniFile& ini, CDriverProfile& profile, bool save, ProfileModel model,
                       const std::vector<std::int32_t>& rates) {
    if (model == ProfileModel::Asio) {
        return;
    }
    CIniTransferScope scope(ini);
    const WCHAR* section = profile.sectionName.c_str();
    const std::int32_t zero = 0;
    const std::int32_t two = 2;
    std::int32_t extensible = profile.use24BitExtensible ? 1 : 0;
    ini.Transfer(save, section, u"WidePacking", CIniFile::kInt, &profile.widePacking, &zero);
    ini.Transfer(save, section, u"Interleave", CIniFile::kInt, &profile.interleave, &two);
    ini.Transfer(save, section, u"Use24BitExtensible", CIniFile::kInt, &extensible, &zero);
    if (!save) {
        // The value just read may be out of range, and only SetInterleave corrects it and updates
        // the channel count.
        profile.SetInterleave(profile.interleave);
        profile.use24BitExtensible = extensible != 0;
    }
    // Has to come before the loop: a load then finds the moved sizes, and a save overwrites them
    // with the current ones. It also means that a load can write to the file.
    MigrateProfileKeys(ini, section);

    const char16_t* prefix = model == ProfileModel::KernelStreaming ? u"WDM" : u"NT";
    // The order of the four sizes in a timing key, as {channels, bits}; saving and loading share
    // it, so reordering it would misread existing files.
    constexpr std::int32_t kLayouts[4][2] = {{2, 16}, {1, 16}, {2, 24}, {1, 24}};
    for (const std::int32_t rate : rates) {
        const std::u16string key = platform::text::formatW(u"%s.DMA.%d", prefix, rate);
        if (save) {
            std::int32_t v[4];
            for (int i = 0; i < 4; ++i) {
                v[i] = profile.FindOrCreateEntry(rate, kLayouts[i][0], kLayouts[i][1]).dmaFrames;
            }
            std::u16string text = platform::text::formatW(u"%d %d %d %d", v[0], v[1], v[2], v[3]);
            ini.Transfer(true, section, key.c_str(), 255, text.data(), nullptr);
            continue;
        }
        WCHAR text[256] = {};
        ini.Transfer(false, section, key.c_str(), 255, text, u"");
        const auto sizes = ParseTimingSizes(text);
        for (int i = 0; i < 4; ++i) {
            profile.FindOrCreateEntry(rate, kLayouts[i][0], kLayouts[i][1])
                .SetProfiledSize(sizes[static_cast<size_t>(i)], false);
        }
    }
}
