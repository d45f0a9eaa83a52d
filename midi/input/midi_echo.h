// CMidiEcho: the project-level MIDI echo record every saved project carries.
// Echo is set per track and per port; this record keeps fixed values that
// are written as they are and ignored when read. Used by the thread that
// saves or loads the project.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/persist/persist_object.h"

class CMidiEcho final : public CZrbPersistObject {
public:
    static constexpr std::uint16_t kClassId = 0x100F;

    CMidiEcho();

    // Version 0 only: six 32-bit values.
    HRESULT Persist(std::uint32_t tag, CPersistDDX* ddx) override;

    const std::array<std::int32_t, 6>& GetValues() const { return m_values; }

private:
    std::array<std::int32_t, 6> m_values;
};

struct IStream;

// The project file's echo section: one echo record written, or read and
// dropped. Thread that saves or loads the project.
HRESULT ExchangeProjectMidiEcho(IStream* stream, bool writing);
