// Which instrument definition each MIDI output port and channel uses, and the
// bank-select methods chosen for single ports and channels instead of their
// instrument's own; read from and saved to "INSTRMAP.INI". Process-wide,
// created by InitNameLists and destroyed by ShutdownNameLists. User-interface
// thread.
#pragma once

#include <cstdint>
#include <filesystem>

#include "interfaces/instrument_assignments.h"
#include "midi/instruments/instrument.h"

class IInstrMgrHostApp;

// Key of a port and channel: port << 8 | channel.
inline std::uint32_t InstrumentAssignmentKey(int port, int channel) {
    return (static_cast<std::uint32_t>(port) << 8) | static_cast<std::uint32_t>(channel);
}

// Inserts or replaces; a different instrument drops the key's override.
void AssignInstrument(int port, int channel, CInstrument* instrument);
// The assigned instrument, else the default instrument.
CInstrument* GetPortInstrument(int port, int channel);
void SetPortInstrumentOverride(int port, int channel, IInstrument::BankSelMethod method);
// The override when there is one, else the instrument's own method.
IInstrument::BankSelMethod GetPortInstrumentValue(int port, int channel);
bool IsInstrumentAssigned(const CInstrument* instrument);
// Every key of the instrument goes back to the default instrument without
// an override.
void RevertAssignmentsOf(const CInstrument* instrument);

// Adds the file's assignments to the present ones; false only when the file
// cannot be read.
bool LoadInstrumentAssignments(const std::filesystem::path& path);
// Writes every assignment in key order; a failed save keeps the old file.
bool SaveInstrumentAssignments(const std::filesystem::path& path);

// The application's services (or null).
void SetInstrumentPortProvider(IInstrMgrHostApp* host);
IInstrMgrHostApp* GetInstrumentPortProvider();

// The assignments as the data model asks for them.
class CInstrumentAssignmentService final : public IInstrumentAssignments {
public:
    std::int32_t GetPortInstrumentIndex(std::int32_t port, std::int32_t channel) override;
    std::int32_t GetPortInstrumentValue(std::int32_t port, std::int32_t channel) override;
    void SetPortInstrumentOverride(std::int32_t port, std::int32_t channel,
                                   std::int32_t method) override;
};
CInstrumentAssignmentService& InstrumentAssignmentService();

namespace instrument_assignment_detail {
void CreateDictionaries();
void DestroyDictionaries();
}  // namespace instrument_assignment_detail
