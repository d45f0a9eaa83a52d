// Test helper: tablature presets stored by hand. A preset's bytes are the fifteen archived values
// (u16 variant type, then an i32 for type 3 or an i16 -1/0 for type 11), saved through a preset
// manager under the tablature presets' class, as the tablature settings would save them.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/plugins/instance/preset_mgr.h"
#include "platform/com/persist.h"
#include "platform/com/unknown.h"
#include "ui/views/notation/tablature/tab_preset.h"

namespace vexil_test {

// The values of a preset in stored order: method, fret span, lowest fret, first channel (from
// 1), skip channel 10, highest fret, string count and the open pitches of strings 1..8.
struct TabPresetValues {
    std::int32_t method, span, lowest, channel;
    bool skip;
    std::int32_t highest, strings;
    std::int32_t pitches[8];
};

inline std::vector<std::uint8_t> TabPresetBytes(const TabPresetValues& v) {
    std::vector<std::uint8_t> out;
    const auto put = [&out](std::uint16_t type, std::int32_t value, int width) {
        out.push_back(static_cast<std::uint8_t>(type));
        out.push_back(static_cast<std::uint8_t>(type >> 8));
        for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i)));
    };
    for (const std::int32_t value : {v.method, v.span, v.lowest, v.channel}) put(3, value, 4);
    put(11, v.skip ? -1 : 0, 2);
    put(3, v.highest, 4);
    put(3, v.strings, 4);
    for (const std::int32_t pitch : v.pitches) put(3, pitch, 4);
    return out;
}

// Saves bytes as the stored preset `name`; false when the manager refused.
inline bool StoreTabPreset(const WCHAR* name, const std::vector<std::uint8_t>& bytes) {
    struct Bytes final : IPersistStream {
        explicit Bytes(const std::vector<std::uint8_t>& b) : bytes(b) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (riid != IID_IUnknown && riid != IID_IPersistStream) {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            *ppv = static_cast<IPersistStream*>(this);
            return S_OK;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetClassID(CLSID*) override { return E_FAIL; }
        HRESULT IsDirty() override { return S_OK; }
        HRESULT Load(IStream*) override { return E_FAIL; }
        HRESULT Save(IStream* stream, BOOL) override {
            ULONG written = 0;
            return stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        }
        HRESULT GetSizeMax(ULARGE_INTEGER* size) override {
            size->QuadPart = bytes.size();
            return S_OK;
        }
        std::vector<std::uint8_t> bytes;
    } source(bytes);
    CPresetMgr* manager = CPresetMgr::GetPresetMgr(nullptr, CTabPreset::kPresetClass, nullptr, &source, &source);
    if (!manager) return false;
    manager->EnsureClsidRecord();
    const bool saved = manager->SavePreset(name, false);
    CPresetMgr::ReleasePresetMgr(manager, nullptr);
    return saved;
}

// A four-string bass tuning, by fret window from fret 3 (five frets wide) on channel 2, with 24
// frets; the pitches past the fourth string repeat the lowest.
inline constexpr TabPresetValues kFourStringPreset{1, 5, 3, 2, false, 24, 4, {43, 38, 33, 28, 28, 28, 28, 28}};

}  // namespace vexil_test
