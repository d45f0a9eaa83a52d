// What the MIDI API asks of each backend (loopback, JACK, ALSA): its devices per direction, and
// opening one as an output port or as the link that feeds an input port. Called by the API
// under its table lock, except the port operations, which any thread may call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/input_port.h"
#include "platform/midi/midi.h"

namespace platform::midi::detail {

enum class BackendKind { Loopback, Jack, Alsa };

struct DeviceInfo {
    BackendKind backend = BackendKind::Loopback;
    std::string key;          // identifies the device within its backend across snapshots
    std::u16string rawName;   // the port's own name; the table's name is fitted from it
    std::u16string name;
    std::uint16_t technology = MOD_MIDIPORT;
    std::uint16_t voices = 0;
    std::uint16_t notes = 0;
    std::uint32_t support = 0;
    bool mapper = false;      // the output also answers to MIDI_MAPPER
};

class OutPort {
public:
    virtual ~OutPort() = default;
    // The message is a valid packed short message (the API checked its status byte).
    virtual MMRESULT shortMsg(std::uint32_t message) = 0;
    // The header is prepared and not queued; the port marks it done once sent.
    virtual MMRESULT longMsg(MIDIHDR* header) = 0;
    virtual MMRESULT reset() = 0;
    virtual MMRESULT cache(std::uint32_t bankOrPatch, std::uint16_t* words, std::uint32_t flags,
                           bool drum) {
        return MMSYSERR_NOTSUPPORTED;
    }
    virtual bool hasLongInFlight() const { return false; }
    virtual std::uint64_t dropped() const { return 0; }
};

// Feeds an input port while it exists; destroying it stops delivery for good.
class InLink {
public:
    virtual ~InLink() = default;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual void enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) = 0;
    virtual MMRESULT openOut(const DeviceInfo& device, std::unique_ptr<OutPort>& port) = 0;
    virtual MMRESULT openIn(const DeviceInfo& device, InputPort& input,
                            std::unique_ptr<InLink>& link) = 0;
};

std::unique_ptr<Backend> makeJackBackend();
std::unique_ptr<Backend> makeAlsaBackend();

// Gives every device of one direction a unique name of at most kMaxDeviceName units: its own
// name when that fits, else a stable shortened form; a repeated name gets " #2", " #3", ...
void assignDeviceNames(std::vector<DeviceInfo>& devices);
std::u16string fitDeviceName(std::u16string_view name);

// What an output reset sends after dropping its queue: sustain off and all notes off on each
// of the sixteen channels, as packed short messages.
template <class Send>
void forEachResetMessage(Send send) {
    for (std::uint32_t channel = 0; channel < 16; ++channel) {
        send((0xB0u | channel) | (64u << 8));
        send((0xB0u | channel) | (123u << 8));
    }
}

// The bytes of a valid packed short message.
std::size_t unpackShortMessage(std::uint32_t message, std::uint8_t bytes[3]);

}  // namespace platform::midi::detail
