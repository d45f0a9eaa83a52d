// The output devices that are not hardware: a soft synth of the rack
// (CMidiOutSoftware) and a drum-map router of a project (CMidiOutRouter). They
// answer the same operations as a hardware port; what they cannot do they report
// as done. Short messages reach them through the plug-in interfaces, with a data
// queue of the calling thread's own, so that two threads may send at once.
// Threads: as CMidiOutDev.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "interfaces/mfx_filters.h"
#include "midi/devices/midi_out_dev.h"
#include "platform/com/unknown.h"

class CSoftInstrument;
class IInstrument;

class CMidiOutSoftware final : public CMidiOutDev {
public:
    CMidiOutSoftware(std::u16string name, IUnknown* synth, const GUID& id);
    ~CMidiOutSoftware() override;

    bool IsOpen() override { return m_open.load(std::memory_order_acquire); }
    bool Open() override;
    void Close() override;
    // Live input for the synth, while its input is enabled. Always true.
    bool SendShortMsg(std::uint32_t message) override;
    void SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) override;
    void SetTrackKeyOffset(std::int32_t track, std::int32_t value) override;
    void SetTrackKeyOffset2(std::int32_t track, std::int32_t value) override;
    void SetTrackVelocityOffset(std::int32_t track, std::int32_t value) override;
    void SetTrackVelocityOffset2(std::int32_t track, std::int32_t value) override;
    void SetInputEnabled(bool flag) { m_inputEnabled.store(flag, std::memory_order_release); }
    bool IsInputEnabled() const { return m_inputEnabled.load(std::memory_order_acquire); }
    // The synth's instrument of a MIDI channel: one per channel when the
    // synth offers per-channel instruments, else one for channel 0 only;
    // null for other channels and without a synth.
    IInstrument* GetInstrument(std::int32_t channel) const;
    // The synth the port plays (not counted), or null.
    IUnknown* GetSynth() const { return m_synth.Get(); }

private:
    void SendTrackState(std::uint32_t kind, std::int32_t track, std::int32_t value,
                        std::int32_t mask);

    platform::com::ComPtr<IUnknown> m_synth;
    std::atomic<bool> m_open{false};
    std::atomic<bool> m_inputEnabled{false};
    std::array<std::unique_ptr<CSoftInstrument>, 16> m_instruments;
};

class CMidiOutRouter final : public CMidiOutDev {
public:
    CMidiOutRouter(std::u16string name, IUnknown* router, const GUID& id);
    ~CMidiOutRouter() override;

    // The device name followed by the name the router reports.
    std::u16string GetName() override;
    // Gives the device a new name of its own (drum maps renumbered).
    void Rename(std::u16string name) { SetBaseName(std::move(name)); }
    bool IsOpen() override { return m_open.load(std::memory_order_acquire); }
    bool Open() override;
    void Close() override;
    // Routes the message through the router and the active project's destinations to
    // the ports it names; false without hardware or synth ports or without destinations.
    bool SendShortMsg(std::uint32_t message) override;
    // Forwarded to each destination port up to the first one that is itself a router.
    void SetTrackMute(std::int32_t track, std::int32_t bits, std::int32_t mask) override;
    void SetTrackKeyOffset(std::int32_t track, std::int32_t value) override;
    void SetTrackKeyOffset2(std::int32_t track, std::int32_t value) override;
    void SetTrackVelocityOffset(std::int32_t track, std::int32_t value) override;
    void SetTrackVelocityOffset2(std::int32_t track, std::int32_t value) override;

private:
    template <class Call>
    void ForEachDestination(Call call);

    platform::com::ComPtr<IUnknown> m_router;
    std::atomic<bool> m_open{false};
};
