// The per-channel instruments a soft synth may offer: the provider face,
// answered by the synth object, hands out the synth's instrument object for a
// MIDI channel, which names the synth's patches, notes, controllers, RPNs and
// NRPNs through IMfxSynthNames. Texts are 8-bit, in 256-byte buffers; results
// of 0 mean success. User-interface thread.
#pragma once

#include <cstdint>

#include "interfaces/mfx_filters.h"

struct IMfxSynthInstrument : IUnknown {
    VEXIL_INTERFACE_ID(IMfxSynthInstrument, "2AC171DF-81E3-496C-BA7A-92EF10B417D9");
    using InterfaceBase = IUnknown;

    virtual HRESULT GetName(char* name) = 0;
    virtual HRESULT QueryPatchA(std::int32_t query, std::int32_t* result) = 0;
    virtual HRESULT QueryPatchB(std::int32_t query, std::int32_t* result) = 0;
    // 1 or more when the patch has note names.
    virtual HRESULT TestNoteNames(std::int32_t bank, std::int32_t patch) = 0;
    virtual HRESULT GetPatchNames(std::int32_t bank, IMfxSynthNames** names) = 0;
    virtual HRESULT GetNoteNames(std::int32_t bank, std::int32_t patch, IMfxSynthNames** names) = 0;
    virtual HRESULT GetControllerNames(IMfxSynthNames** names) = 0;
    virtual HRESULT GetRpnNames(IMfxSynthNames** names) = 0;
    virtual HRESULT GetNrpnNames(IMfxSynthNames** names) = 0;

protected:
    ~IMfxSynthInstrument() = default;
};

struct IMfxSynthInstrumentProvider : IUnknown {
    VEXIL_INTERFACE_ID(IMfxSynthInstrumentProvider, "6E88453F-4A85-4159-B658-88C43D288287");
    using InterfaceBase = IUnknown;

    // The instrument object of a MIDI channel, counted.
    virtual HRESULT GetInstrument(std::int32_t channel, IMfxSynthInstrument** instrument) = 0;

protected:
    ~IMfxSynthInstrumentProvider() = default;
};
