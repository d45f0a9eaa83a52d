// IPersistTOC: the table of contents that a project-file stream hands out, so
// that saved objects can record where their chunks start and find them again
// on load. Called by the one thread that saves or opens the file.
#pragma once

#include <cstdint>

#include "platform/com/unknown.h"

struct IPersistTOC : IUnknown {
    VEXIL_INTERFACE_ID(IPersistTOC, "1E934B8C-4110-4E8B-AA95-1AB7CD750A5D");
    using InterfaceBase = IUnknown;
    // Mode 1 (the initial mode) makes participating objects load from the
    // positions in the table; any other mode makes them read in sequence.
    virtual HRESULT SetMode(std::uint32_t mode) = 0;
    virtual HRESULT GetMode(std::uint32_t* mode) = 0;
    virtual HRESULT FindEntry(std::uint16_t classId, std::uint32_t index,
                              std::uint64_t* position) = 0;
    virtual HRESULT AddEntry(std::uint16_t classId, std::uint64_t position,
                             std::uint32_t* index) = 0;
    virtual HRESULT RemoveEntry(std::uint16_t classId, std::uint32_t index) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT NextIndex(std::uint16_t classId, std::uint32_t* index) = 0;
    virtual HRESULT ResetIndex(std::uint16_t classId) = 0;

protected:
    ~IPersistTOC() = default;
};
