// Test double of a project's soft-synth rack: synths by class with their
// output counts, and the solo and mute notices it received; and a factory
// that registers itself for its lifetime and hands every project the same
// rack contents. Test thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interfaces/mfx_filters.h"
#include "interfaces/synth_rack.h"
#include "model/seq/seq_services.h"

namespace vexil_test {

struct FakeSynth {
    GUID clsid;
    std::int32_t outputs;
    std::uint32_t state = 0;
    IMfxSoftSynth* input = nullptr;  // its MIDI input, not owned
    // The container its output goes to.
    GUID targetCategory{};
    std::int32_t targetNumber = -1;
    // The kind its entry is typed by.
    GUID kind{};
    // The synth object (not owned; null: not loaded) and the MIDI output port tracks play it
    // through.
    IUnknown* object = nullptr;
    std::int32_t port = -1;
};

class FakeSynthRack final : public ISynthRack {
public:
    explicit FakeSynthRack(std::vector<FakeSynth>* synths, std::vector<std::string>* notices)
        : m_synths(synths), m_notices(notices) {}
    std::uint32_t GetSynthState(std::int32_t synth) override {
        return synth >= 0 && synth < std::int32_t(m_synths->size())
                   ? (*m_synths)[std::size_t(synth)].state
                   : 0;
    }

    std::int32_t GetOutputCount() override {
        std::int32_t n = 0;
        for (const FakeSynth& s : *m_synths)
            n += s.outputs;
        return n;
    }
    std::int32_t GetSynthOfOutput(std::int32_t output) override {
        for (std::size_t i = 0; i < m_synths->size(); ++i) {
            if (output < (*m_synths)[i].outputs)
                return output < 0 ? -1 : std::int32_t(i);
            output -= (*m_synths)[i].outputs;
        }
        return -1;
    }
    GUID GetClsid(std::int32_t synth) override {
        return synth >= 0 && synth < std::int32_t(m_synths->size())
                   ? (*m_synths)[std::size_t(synth)].clsid
                   : GUID_NULL;
    }
    void OnSynthSoloChanged(const GUID& clsid) override {
        m_notices->push_back("solo " + platform::com::formatGuid(clsid));
    }
    void OnSynthMuteChanged(const GUID& clsid) override {
        m_notices->push_back("mute " + platform::com::formatGuid(clsid));
    }
    std::int32_t GetSynthCount() override { return std::int32_t(m_synths->size()); }
    IMfxSoftSynth* GetSynthMidiInput(std::int32_t synth) override {
        if (synth < 0 || synth >= std::int32_t(m_synths->size()))
            return nullptr;
        IMfxSoftSynth* input = (*m_synths)[std::size_t(synth)].input;
        if (input)
            input->AddRef();
        return input;
    }
    void Destroy() override { delete this; }
    // A synth with an object answers it, with a reference; its port is the synth's port.
    IUnknown* GetSynth(std::int32_t index) override {
        if (index < 0 || index >= std::int32_t(m_synths->size()))
            return nullptr;
        IUnknown* object = (*m_synths)[std::size_t(index)].object;
        if (object)
            object->AddRef();
        return object;
    }
    std::int32_t FindSynthPort(IUnknown* synth) override {
        for (const FakeSynth& s : *m_synths)
            if (synth && s.object == synth)
                return s.port;
        return -1;
    }
    std::u16string GetDisplayName(std::int32_t) override { return {}; }
    HRESULT GetOutputTarget(std::int32_t synth, GUID* category, std::int32_t* number) override {
        if (synth < 0 || synth >= std::int32_t(m_synths->size()))
            return E_INVALIDARG;
        *category = (*m_synths)[std::size_t(synth)].targetCategory;
        *number = (*m_synths)[std::size_t(synth)].targetNumber;
        return S_OK;
    }
    HRESULT SetOutputTarget(std::int32_t synth, const GUID& category, std::int32_t number) override {
        if (synth < 0 || synth >= std::int32_t(m_synths->size()))
            return E_INVALIDARG;
        (*m_synths)[std::size_t(synth)].targetCategory = category;
        (*m_synths)[std::size_t(synth)].targetNumber = number;
        return S_OK;
    }
    // Each synth is an entry typed by its kind; switching one records
    // "enable <index>" or "disable <index>".
    std::int32_t GetEntryCount() override { return std::int32_t(m_synths->size()); }
    GUID GetEntryType(std::int32_t entry) override {
        if (entry < 0 || entry >= std::int32_t(m_synths->size()))
            return GUID_NULL;
        return (*m_synths)[std::size_t(entry)].kind;
    }
    void EnableEntry(std::int32_t entry, BOOL on) override {
        m_notices->push_back((on ? "enable " : "disable ") + std::to_string(entry));
    }

private:
    ~FakeSynthRack() = default;
    std::vector<FakeSynth>* m_synths;
    std::vector<std::string>* m_notices;
};

class FakeSynthRacks final : public ISynthRackFactory {
public:
    FakeSynthRacks() { SetSynthRackFactory(this); }
    ~FakeSynthRacks() { SetSynthRackFactory(nullptr); }
    FakeSynthRacks(const FakeSynthRacks&) = delete;
    FakeSynthRacks& operator=(const FakeSynthRacks&) = delete;

    ISynthRack* CreateSynthRack(CSeq*) override { return new FakeSynthRack(&synths, &notices); }

    std::vector<FakeSynth> synths;
    std::vector<std::string> notices;
};

}  // namespace vexil_test
