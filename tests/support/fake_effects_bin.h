// Test doubles of the plug-in host's effect bins: an effect whose state is a
// byte string (saved and loaded through its stream) and that answers as a
// wrapped plug-in of a chosen kind; a bin of such effects that records how
// it was filled; and the per-track bins, registered for their lifetime.
// Test thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "interfaces/effects_bin.h"
#include "model/seq/seq_services.h"
#include "platform/com/persist.h"

namespace vexil_test {

class FakeEffect final : public platform::com::ComObject<FakeEffect, IPersistStream, IPlugInAdapter> {
public:
    std::vector<std::uint8_t> state;
    std::int32_t wrapperKind = 0;
    std::uint32_t announcedSize = 0;  // what the last SetStateSize said
    HRESULT saveResult = S_OK;

    HRESULT GetClassID(CLSID* id) override {
        *id = GUID_NULL;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(IStream* stream) override {
        std::vector<std::uint8_t> read(announcedSize);
        ULONG got = 0;
        if (!read.empty() &&
            FAILED(stream->Read(read.data(), static_cast<ULONG>(read.size()), &got)))
            return E_FAIL;
        read.resize(got);
        state = read;
        return S_OK;
    }
    HRESULT Save(IStream* stream, BOOL) override {
        if (FAILED(saveResult))
            return saveResult;
        ULONG put = 0;
        return state.empty()
                   ? S_OK
                   : stream->Write(state.data(), static_cast<ULONG>(state.size()), &put);
    }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
        size->QuadPart = state.size();
        return S_OK;
    }
    HRESULT SetMode(std::int32_t) override { return S_OK; }
    HRESULT SetPlugInName(const char*) override { return S_OK; }
    HRESULT GetPlugInName(char* name, std::uint32_t size) override {
        if (name && size)
            name[0] = 0;
        return S_OK;
    }
    HRESULT SetPlugInClass(const CLSID*) override { return S_OK; }
    HRESULT GetWrapperKind(std::int32_t* kind) override {
        *kind = wrapperKind;
        return S_OK;
    }
    HRESULT SetStateSize(std::uint32_t bytes) override {
        announcedSize = bytes;
        return S_OK;
    }
};

class FakeEffectsBin final : public IEffectsBin {
public:
    struct Slot {
        PlugInReference reference;
        platform::com::ComPtr<FakeEffect> effect;
        std::int32_t mode;
    };
    std::vector<Slot> slots;
    std::int32_t value = 0;
    HRESULT insertResult = S_OK;

    // Adds an effect of `clsid` at the end; kindWords of a soft synth are 0.
    FakeEffect* Add(const GUID& clsid, std::uint32_t kindWord = 1) {
        PlugInReference r;
        r.clsid = clsid;
        r.kindWords[0] = kindWord;
        InsertEffect(std::int32_t(slots.size()), r, 0);
        return slots.back().effect.Get();
    }

    std::int32_t GetEffectCount() override { return std::int32_t(slots.size()); }
    HRESULT InsertEffect(std::int32_t index, const PlugInReference& reference,
                         std::int32_t mode) override {
        if (FAILED(insertResult))
            return insertResult;
        if (index < 0 || index > std::int32_t(slots.size()))
            return E_INVALIDARG;
        Slot slot{reference, platform::com::MakeComObject<FakeEffect>(), mode};
        CoCreateGuid(&slot.reference.instance);
        slots.insert(slots.begin() + index, slot);
        return S_OK;
    }
    HRESULT GetEffectReference(std::int32_t index, PlugInReference* out) override {
        if (index < 0 || index >= std::int32_t(slots.size()))
            return E_INVALIDARG;
        *out = slots[std::size_t(index)].reference;
        return S_OK;
    }
    HRESULT GetEffectObject(std::int32_t index, IUnknown** out) override {
        if (index < 0 || index >= std::int32_t(slots.size()))
            return E_INVALIDARG;
        *out = static_cast<IPersistStream*>(slots[std::size_t(index)].effect.Get());
        (*out)->AddRef();
        return S_OK;
    }
    std::int32_t GetBinValue() override { return value; }
    void SetBinValue(std::int32_t v) override { value = v; }
};

class FakeTrackEffectsBins final : public ITrackEffectsBins {
public:
    FakeTrackEffectsBins() { SetTrackEffectsBins(this); }
    ~FakeTrackEffectsBins() { SetTrackEffectsBins(nullptr); }
    FakeTrackEffectsBins(const FakeTrackEffectsBins&) = delete;
    FakeTrackEffectsBins& operator=(const FakeTrackEffectsBins&) = delete;

    IEffectsBin* GetTrackEffectsBin(CTrack* track, BOOL create) override {
        auto it = bins.find(track);
        if (it != bins.end())
            return it->second.get();
        return create && !refuse ? Of(track) : nullptr;
    }
    FakeEffectsBin* Of(CTrack* track) {
        auto& bin = bins[track];
        if (!bin)
            bin = std::make_unique<FakeEffectsBin>();
        return bin.get();
    }

    std::map<CTrack*, std::unique_ptr<FakeEffectsBin>> bins;
    bool refuse = false;
};

}  // namespace vexil_test
