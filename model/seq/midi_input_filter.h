// CMidiInputFilter: the MIDI input ports, and on each port the channels,
// whose input a track records and echoes: a map from input-port device id to
// a 16-bit channel mask, plus a name. Each track strip holds one and saves it
// inside its own chunk.
// Threads: the MIDI input thread asks Accepts while the user-interface thread
// edits the map; a small lock guards the map and the name. Channel -1 means
// all 16 channels wherever an operation takes a channel.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "foundation/persist/persist_object.h"
#include "platform/system/cstring.h"

class CMidiInputFilter : public CZrbPersistObject {
public:
    CMidiInputFilter();
    CMidiInputFilter(const CMidiInputFilter& other);
    // Copies the persistence state, the whole map and the name.
    CMidiInputFilter& operator=(const CMidiInputFilter& other);

    void SetChannelMask(std::uint32_t port, std::uint32_t mask);
    std::uint32_t GetChannelMask(std::uint32_t port) const;
    void AddChannel(std::uint32_t port, std::int32_t channel);
    void RemoveChannel(std::uint32_t port, std::int32_t channel);
    // The names the input dialogs use: sets the channel's bit (all 16 for -1),
    // or clears it (the whole mask for -1); both make the port's entry.
    void EnableChannel(std::uint32_t port, std::int32_t channel) { AddChannel(port, channel); }
    void DisableChannel(std::uint32_t port, std::int32_t channel) { RemoveChannel(port, channel); }
    // Whether the map has an entry for the port (with any mask, 0 included).
    bool HasPort(std::uint32_t port) const;
    std::size_t GetPortCount() const;
    void RemoveAll();

    bool IsAnyPortEnabled() const;
    // Every port of the engine's input port map has all 16 channels set (so
    // also when the engine has no input ports).
    bool IsAllInputs() const;
    bool Accepts(std::uint32_t port, std::int32_t channel) const;
    // Every port of the engine's input port map gets all 16 channels.
    void EnableAllInputs();
    // Every port of the engine's input port map gets `mask`.
    void SetChannelMaskOfAllInputs(std::uint32_t mask);
    // Drops the entries of devices whose state word is 0 and gives every
    // other listed device the channels that all remaining entries share.
    void ResetToInputPorts();

    CString GetName() const;
    void SetName(const CString& name);

    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

private:
    // Bits of a mask that the filter uses; a channel number turned into its bit.
    static constexpr std::uint32_t kAllChannels = 0xFFFF;
    static std::uint32_t ChannelBits(std::int32_t channel);

    mutable std::mutex m_lock;
    std::map<std::uint32_t, std::uint32_t> m_ports;  // device id -> mask
    CString m_name;
};
