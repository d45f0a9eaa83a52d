/*
 * Turns the devices a core reports into driver profiles and into tables of the enabled outputs and
 * inputs, each entry tagged with its profile number. BuildDeviceTables counts the devices, clears
 * the old tables and lets BuildDriverProfiles group them. That step reads the names, empties those
 * belonging to the device before, then walks outputs and inputs side by side and gives each group
 * a number. The tables are filled last, since they need both these numbers and the configuration's
 * enabled flags.
 */
#include "audio/engine/device_tables.h"

#include <algorithm>
#include <string>

#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/device_names.h"
#include "audio/engine/wave_core.h"
#include "platform/system/format.h"

// The index counts from 0 while profile numbers count from 1, so profile 3 is at index 2. An index
// out of range gets the first profile, or the default one when there are none. The reference does
// not outlive a rebuild, which clears the list.
CDriverProfile& CDeviceTables::Profile(std::int32_t index) {
    if (index < 0 || index >= ProfileCount()) {
        return profiles.empty() ? default_ : *profiles.front();
    }
    return *profiles[static_cast<size_t>(index)];
}

namespace {

std::int32_t FindFirstOfProfile(const std::array<EnabledDevice, kMaxDeviceEntries>& table,
                                std::int32_t count, std::int32_t number) {
    // Only the first `count` entries are current; those behind them may be left from an earlier
    // build.
    for (std::int32_t n = 0; n < count; ++n) {
        if (table[static_cast<size_t>(n)].profile == number) {
            return n;
        }
    }
    return -1;
}

// The name a device is grouped by: the driver's text for kernel streaming
// and ASIO, else the display name.
std::u16string GroupingName(const CoreDeviceCaps& caps) {
    if (caps.kind == kCoreKindKernelStreaming || caps.kind == kCoreKindAsio) {
        return caps.driverText.str();
    }
    return caps.name.str();
}

// The name a kernel-streaming or ASIO profile is shown by.
std::u16string CapabilityName(const CoreDeviceCaps& caps) {
    if (caps.kind == kCoreKindKernelStreaming) {
        return caps.secondText.str();
    }
    if (caps.kind == kCoreKindAsio) {
        return caps.driverText.str();
    }
    return caps.name.str();
}

// names[d] and caps[d] describe the same device. Merging empties a name but does not remove it,
// which keeps the two aligned.
struct DeviceList {
    CCharPtrArray names;
    std::vector<CoreDeviceCaps> caps;
};

template <typename GetCaps>
DeviceList ReadDevices(std::int32_t count, GetCaps getCaps) {
    DeviceList list;
    list.names.reserve(static_cast<size_t>(count));
    list.caps.resize(static_cast<size_t>(count));
    for (std::int32_t d = 0; d < count; ++d) {
        CoreDeviceCaps& caps = list.caps[static_cast<size_t>(d)];
        // A device whose capabilities cannot be read keeps whatever name came back.
        getCaps(static_cast<std::uint32_t>(d), &caps);
        std::u16string name = GroupingName(caps);
        NormalizeDeviceName(name);
        list.names.emplace_back(std::move(name));
    }
    return list;
}

// Gives the device at `pos` and the merged ones after it the profile number;
// answers how many they are and moves `pos` past them.
std::int32_t ClaimDevices(const CCharPtrArray& names, size_t& pos, std::int32_t number,
                          std::int32_t profiles[kMaxDeviceEntries]) {
    std::int32_t claimed = 0;
    // The device at `pos` is taken without looking at its name, so `pos` must be inside the list.
    // From position 0, a name, two empty entries and another name give 3 and leave `pos` at 3.
    // Devices beyond the table size are counted but get no number stored.
    do {
        if (pos < static_cast<size_t>(kMaxDeviceEntries)) {
            profiles[pos] = number;
        }
        ++pos;
        ++claimed;
    } while (pos < names.size() && !names[pos].has_value());
    return claimed;
}

void ReplaceBrackets(std::u16string& text) {
    // The text becomes the section name as well as the display name, so neither carries square
    // brackets from a device name.
    std::replace(text.begin(), text.end(), u'[', u'(');
    std::replace(text.begin(), text.end(), u']', u')');
}

}  // namespace

std::int32_t CDeviceTables::FindFirstOutputOfProfile(std::int32_t number) const {
    return FindFirstOfProfile(enabledOutputs, enabledOutputCount, number);
}

std::int32_t CDeviceTables::FindFirstInputOfProfile(std::int32_t number) const {
    return FindFirstOfProfile(enabledInputs, enabledInputCount, number);
}

HRESULT BuildDriverProfiles(CWaveCore& core, ProfileModel model, CDeviceTables& tables,
                            std::int32_t outputProfiles[kMaxDeviceEntries],
                            std::int32_t inputProfiles[kMaxDeviceEntries]) {
    // 0 means no profile, as numbers start at 1; devices left over when the profile limit is
    // reached keep it.
    std::fill_n(outputProfiles, kMaxDeviceEntries, 0);
    std::fill_n(inputProfiles, kMaxDeviceEntries, 0);
    DeviceList outputs = ReadDevices(
        tables.outputDeviceCount,
        [&core](std::uint32_t d, CoreDeviceCaps* caps) { return core.OutGetDevCaps(d, caps); });
    DeviceList inputs = ReadDevices(
        tables.inputDeviceCount,
        [&core](std::uint32_t d, CoreDeviceCaps* caps) { return core.InGetDevCaps(d, caps); });

    const bool multimedia = model == ProfileModel::Multimedia;
    for (CCharPtrArray* list : {&outputs.names, &inputs.names}) {
        // Multimedia devices are grouped by stepping channel pairs, the other models only by names
        // equal to their neighbour's.
        const HRESULT hr = multimedia ? MergeChannelPairNames(*list) : RemoveRepeatedNames(*list);
        if (FAILED(hr)) {
            return StoreLastAudioError(hr);
        }
    }

    size_t o = 0;
    size_t i = 0;
    const size_t outCount = outputs.names.size();
    const size_t inCount = inputs.names.size();
    // At the start of each pass o and i stand on a named entry or at the end: the first entry is
    // not emptied, and ClaimDevices stops at the next name. At least one side is claimed per pass,
    // so the loop ends.
    while ((o < outCount || i < inCount) && tables.ProfileCount() < kMaxDeviceEntries) {
        std::optional<std::u16string> outName;
        std::optional<std::u16string> inName;
        // Multimedia pairs the next output group with the next input group whatever their names.
        if (multimedia) {
            if (o < outCount) {
                outName = outputs.names[o].value_or(u"");
            }
            if (i < inCount) {
                inName = inputs.names[i].value_or(u"");
            }
        } else if (o < outCount && i < inCount && outputs.names[o] != inputs.names[i]) {
            // Differing names give the output a profile of its own and leave the input for a later
            // pass. Outputs A, B with input B make A alone, then B with both. There is no search
            // ahead, so the result depends on device order.
            outName = CapabilityName(outputs.caps[o]);
        } else {
            if (o < outCount) {
                outName = CapabilityName(outputs.caps[o]);
            }
            if (i < inCount) {
                inName = CapabilityName(inputs.caps[i]);
            }
        }

        std::u16string text;
        if (outName && inName) {
            // Equal names are kept whole; CommonDeviceName would rebuild them from tokens and lose
            // punctuation.
            if (*outName == *inName) {
                text = *outName;
            } else if (const HRESULT hr = CommonDeviceName(*outName, *inName, text); FAILED(hr)) {
                return StoreLastAudioError(hr);
            }
        } else {
            text = outName ? *outName : *inName;
        }
        ReplaceBrackets(text);

        // The number comes from the profiles already present, so the list has to be empty before
        // the first pass.
        const std::int32_t number = tables.ProfileCount() + 1;
        // Whether a side has a name also decides whether its devices are claimed; a side left out
        // keeps its place and counts 0.
        const std::int32_t outs =
            outName ? ClaimDevices(outputs.names, o, number, outputProfiles) : 0;
        const std::int32_t ins = inName ? ClaimDevices(inputs.names, i, number, inputProfiles) : 0;

        auto profile = std::make_unique<CDriverProfile>();
        // Two inputs and four outputs sharing 'Delta 1010' read 'Delta 1010 (2 in, 4 out)'.
        profile->displayName = platform::text::formatW(u"%s (%d in, %d out)", text, ins, outs);
        profile->sectionName = profile->displayName;
        tables.profiles.push_back(std::move(profile));
    }
    return S_OK;
}

HRESULT BuildDeviceTables(CWaveCore& core, CConfig& config) {
    CDeviceTables& tables = config.Tables();
    tables.outputDeviceCount =
        static_cast<std::int32_t>(std::min<std::uint32_t>(core.OutGetNumDevs(), INT32_MAX));
    tables.inputDeviceCount =
        static_cast<std::int32_t>(std::min<std::uint32_t>(core.InGetNumDevs(), INT32_MAX));
    tables.enabledOutputCount = 0;
    tables.enabledInputCount = 0;
    tables.distinctOutputDrivers = 0;
    tables.distinctInputDrivers = 0;
    // Must precede BuildDriverProfiles, which numbers from the current profile count.
    tables.profiles.clear();

    std::int32_t outputProfiles[kMaxDeviceEntries];
    std::int32_t inputProfiles[kMaxDeviceEntries];
    if (const HRESULT hr =
            BuildDriverProfiles(core, config.DriverModel(), tables, outputProfiles, inputProfiles);
        FAILED(hr)) {
        return StoreLastAudioError(hr);
    }

    config.LoadOrSaveDeviceMap(false);

    auto fill = [](std::int32_t devices, const std::int32_t* profiles, auto enabled,
                   std::array<EnabledDevice, kMaxDeviceEntries>& table, std::int32_t& count,
                   std::int32_t& distinct) {
        const std::int32_t mapped = std::min(devices, kMaxDeviceEntries);
        for (std::int32_t d = 0; d < mapped; ++d) {
            if (!enabled(d)) {
                continue;
            }
            const std::int32_t profile = profiles[d];
            // Counts changes of profile between neighbouring entries, which works because
            // ClaimDevices numbers devices in unbroken runs. Profiles 1, 1, 2, 2 with device 1
            // disabled give three entries and 2 distinct drivers.
            if (count == 0 || table[static_cast<size_t>(count - 1)].profile != profile) {
                ++distinct;
            }
            table[static_cast<size_t>(count++)] = EnabledDevice{d, profile};
        }
    };
    // Count and distinct total are carried on from what is passed in, so both must have been set
    // to 0 above.
    fill(
        tables.outputDeviceCount, outputProfiles,
        [&config](std::int32_t d) { return config.OutputEnabledFlag(d); }, tables.enabledOutputs,
        tables.enabledOutputCount, tables.distinctOutputDrivers);
    fill(
        tables.inputDeviceCount, inputProfiles,
        [&config](std::int32_t d) { return config.InputEnabledFlag(d); }, tables.enabledInputs,
        tables.enabledInputCount, tables.distinctInputDrivers);
    return S_OK;
}
