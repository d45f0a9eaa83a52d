// The engine's tables of the current core's devices: the driver profiles
// that group them by driver, and the enabled-device tables that list the
// switched-on outputs and inputs with their profiles. Built on the
// user-interface thread at engine start (and again by the device table);
// read by the settings' getters and the engine afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/driver_profile.h"
#include "platform/com/hresult.h"

class CConfig;
class CWaveCore;

// The tables hold this many profiles, enabled devices and mapped devices.
inline constexpr std::int32_t kMaxDeviceEntries = 128;

struct EnabledDevice {
    std::int32_t device = 0;
    std::int32_t profile = 0;  // profile number: index + 1, 0 none
};

class CDeviceTables {
public:
    std::int32_t outputDeviceCount = 0;
    std::int32_t inputDeviceCount = 0;
    std::vector<std::unique_ptr<CDriverProfile>> profiles;
    std::array<EnabledDevice, kMaxDeviceEntries> enabledOutputs{};
    std::array<EnabledDevice, kMaxDeviceEntries> enabledInputs{};
    std::int32_t enabledOutputCount = 0;
    std::int32_t enabledInputCount = 0;
    std::int32_t distinctOutputDrivers = 0;
    std::int32_t distinctInputDrivers = 0;

    std::int32_t ProfileCount() const { return static_cast<std::int32_t>(profiles.size()); }
    // The profile at `index`; a default profile stands in when there is none.
    CDriverProfile& Profile(std::int32_t index);
    // Profile number 0 (none) stands for the first profile.
    static std::int32_t IndexOfNumber(std::int32_t number) { return number > 0 ? number - 1 : 0; }

    // Index of the first enabled output (input) of that profile number, -1 none.
    std::int32_t FindFirstOutputOfProfile(std::int32_t number) const;
    std::int32_t FindFirstInputOfProfile(std::int32_t number) const;

private:
    CDriverProfile default_;
};

// Groups the core's devices into profiles by their names and gives each
// device (up to 128 per direction) its profile number in the two arrays.
HRESULT BuildDriverProfiles(CWaveCore& core, ProfileModel model, CDeviceTables& tables,
                            std::int32_t outputProfiles[kMaxDeviceEntries],
                            std::int32_t inputProfiles[kMaxDeviceEntries]);

// Device counts, profiles, the device map of the configuration's driver
// model and the enabled tables with their distinct-driver counts. Failures
// are stored in LastAudioError.
HRESULT BuildDeviceTables(CWaveCore& core, CConfig& config);
