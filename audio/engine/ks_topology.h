// The rest of the kernel-streaming filter family: a driver's topology filter, the system audio
// device and the devices it lists. The engine streams through PCM filters only; these let a
// caller read what a driver's topology holds (nodes, their supported audio properties, their
// connections) and which devices the system audio device offers.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/engine/ks_filter.h"

class CTopologyFilter final : public CKsFilter {
public:
    explicit CTopologyFilter(const KsDeviceInterface& iface) : CKsFilter(iface, kKsFilterTopology) {}
};

// One device of the system audio device: its interface name is its device path.
class CSysAudioDeviceFilter final : public CKsFilter {
public:
    CSysAudioDeviceFilter(const KsDeviceInterface& iface, std::int32_t index)
        : CKsFilter(iface, kKsFilterSysAudioDevice), index_(index) {}
    std::int32_t DeviceIndex() const { return index_; }

private:
    std::int32_t index_;
};

class CSysAudio final : public CKsFilter {
public:
    explicit CSysAudio(const KsDeviceInterface& iface) : CKsFilter(iface, kKsFilterSysAudio) {}

    void ClearLists() override;
    // Lists the system audio device's devices afresh: each that has both an interface name and
    // a friendly name becomes a device filter. The answer is that of the last request sent.
    bool EnumeratePins() override;

    std::uint32_t DeviceCount() const { return deviceCount_; }
    std::vector<std::unique_ptr<CSysAudioDeviceFilter>> devices;

private:
    std::uint32_t deviceCount_ = 0;
};

// Longest device path and friendly name kept of a system-audio device, in characters.
inline constexpr std::size_t kKsMaxDeviceText = 259;
// Most devices or nodes read from one answer: drivers list far fewer.
inline constexpr std::uint32_t kKsMaxTopologyItems = 256;
// Audio property ids whose support each node is asked for.
inline constexpr std::uint32_t kKsNodeAudioProperties = 36;
