// CTrackMidiConnections: a track's MIDI parameter connections (volume, pan,
// reverb and chorus controllers, the on/off connection, and any further output
// or input connections the user made), kept as their stored bindings so that
// a track keeps them through a load and save. Binding them to automation
// groups belongs to the connection objects of the MIDI engine.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/types.h"

class CPersistDDX;
class CTrack;

// The binding and attributes every MIDI parameter connection stores.
struct CMidiConnectionRecord {
    std::uint32_t kind = 0;
    std::uint16_t controller = 0;
    std::uint16_t nrpn = 0;
    std::uint16_t rpn = 0;
    std::vector<std::uint8_t> prefix;
    std::vector<std::uint8_t> suffix;
    std::uint16_t channel = 0;
    std::uint16_t port = 0;
    std::uint16_t note = 0;
    std::uint32_t suspended = 1;
    double lastValue = 0.0;
    std::uint32_t curve = 0;
    std::int32_t minLevel = 0;
    std::int32_t maxLevel = 0;
    std::int32_t toggle = 0;
    double deadZone = 0.0;
    std::u16string name;
    GUID connectionType{};
    GUID containerId{};
    std::int32_t containerNumber = 0;
    GUID containerGuid{};
    GUID categoryId{};
    GUID categoryClass{};
    GUID parameterType{};
    std::uint32_t parameterNumber = 0;
    double neutral = 0.0;

    HRESULT Exchange(CPersistDDX* ddx);
};

struct CTrackMidiOutRecord : CMidiConnectionRecord {
    double reserved = 0.0;
    std::uint32_t recording = 0;
    std::int32_t tickOffset = 0;
    // Set on the connections the track makes for itself; those are never saved.
    std::uint32_t builtIn = 0;

    HRESULT Exchange(CPersistDDX* ddx);
};

struct CMidiInRecord : CMidiConnectionRecord {
    std::uint32_t mode = 0;
    std::uint32_t allChannels = 0;
    std::uint32_t reserved = 0;
    double reservedValue = 0.0;
    std::vector<std::pair<std::uint16_t, float>> steps;
    std::vector<std::pair<std::uint16_t, float>> scale;
    // Not part of the stored record: an input connection the owner does not want saved.
    bool skipSave = false;

    HRESULT Exchange(CPersistDDX* ddx);
};

class CTrackMidiConnections {
public:
    // The parameter type of the track's on/off (mute) connection.
    static constexpr GUID kOnOffParameter =
        platform::com::guidOf("8F81D335-CBC4-415A-8B7D-8753144D5D7D");
    static constexpr GUID kControllerParameter =
        platform::com::guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");

    // The first file version whose tracks number their connections by id.
    static constexpr std::int32_t kContainerIdVersion = 12;
    // The container number of the track's connections: its id, or, while a
    // project saved before version 12 is being opened, its place in the
    // project's track order (the special track keeps its id).
    static std::int32_t ContainerNumber(CTrack* track);

    // A set with the track's default connections; null when out of memory.
    static CTrackMidiConnections* Create(CTrack* track);
    static void Destroy(CTrackMidiConnections* set);

    // Looks through the output connections (when out is given), then the input
    // connections (when in is given); 0 when every wanted one was found, else 1.
    // E_INVALIDARG when neither is wanted.
    HRESULT Find(const GUID& type, std::uint32_t number, CTrackMidiOutRecord** out,
                 CMidiInRecord** in);
    // The on/off connection that mutes the track.
    CMidiConnectionRecord* GetMuteConnection() { return &m_mute; }

    // A negative port only clears the output flag; any other port goes to
    // every connection.
    void SetOutputPort(std::int32_t port);
    bool HasOutput() const { return m_hasOutput; }

    void AddOutput(const CTrackMidiOutRecord& record) { m_outputs.push_back(record); }
    void AddInput(const CMidiInRecord& record) { m_inputs.push_back(record); }
    const std::vector<CTrackMidiOutRecord>& Outputs() const { return m_outputs; }
    const std::vector<CMidiInRecord>& Inputs() const { return m_inputs; }

    // The stored form: the output connections that are not the track's own,
    // then the input connections that are not skipped, each list after its
    // count. Loading replaces the non-default connections; with inputsEnabled
    // FALSE the stored input connections are read and dropped.
    HRESULT Exchange(CPersistDDX* ddx, BOOL inputsEnabled = TRUE);

private:
    explicit CTrackMidiConnections(CTrack* track) : m_owner(track) {}
    void CreateDefaults();

    CTrack* m_owner;
    bool m_hasOutput = false;
    CMidiConnectionRecord m_mute;
    std::vector<CTrackMidiOutRecord> m_outputs;
    std::vector<CMidiInRecord> m_inputs;
};
