// Filling a bus's effects chain from the stored plug-in lists of project
// files: a stored record becomes the insertion record the chain's editing
// path takes.
#include <algorithm>
#include <cstring>
#include <string>

#include "audio/plugins/chain/effects_bin.h"
#include "audio/plugins/instance/dx_plug_in.h"
#include "platform/system/text.h"

namespace {

// The instance identifier a version-2 or later record keeps in its words
// 3 to 6, in the byte order of the file.
GUID InstanceIdFromWords(const std::uint32_t* words) {
    GUID id{};
    id.Data1 = words[0];
    id.Data2 = static_cast<std::uint16_t>(words[1] & 0xFFFF);
    id.Data3 = static_cast<std::uint16_t>(words[1] >> 16);
    for (int i = 0; i < 4; ++i) {
        id.Data4[i] = static_cast<std::uint8_t>(words[2] >> (8 * i));
        id.Data4[4 + i] = static_cast<std::uint8_t>(words[3] >> (8 * i));
    }
    return id;
}

PlugInRef InsertionRecordFor(const FxChainRecord& record) {
    PlugInRef ref;
    InitPlugInRefEx(&ref);
    ref.rackSynth = 0;
    ref.synthAsEffect = 0;
    ref.clsid = record.clsid;
    const WCHAR* end = std::find(std::begin(record.name), std::end(record.name), u'\0');
    const std::string ansi = platform::text::toAnsi(std::u16string(record.name, end));
    std::memcpy(ref.name, ansi.data(), std::min(ansi.size(), sizeof ref.name - 1));
    ref.words[0] = record.words[0];
    ref.words[1] = record.words[1];
    // Unversioned and version-1 records end with the bypass word at most.
    ref.version = 1;
    if (record.version >= 1)
        ref.bypassed = record.words[2] != 0 ? 1 : 0;
    if (record.version >= 2) {
        ref.version = 3;
        ref.instanceId = InstanceIdFromWords(record.words + 3);
    }
    if (record.version >= 3) {
        ref.version = 4;
        ref.adapterCreated = record.words[7];
        ref.rackSynth = record.words[8];
        ref.synthAsEffect = record.words[9];
    }
    return ref;
}

}  // namespace

HRESULT CEffectsBin::LoadPlugIn(const FxChainRecord& record, std::int32_t position,
                                std::uint32_t /*flags*/) {
    PlugInRef ref = InsertionRecordFor(record);
    const HRESULT hr =
        InsertPlugIn(position, &ref, CDxPlugIn::kBindParams | CDxPlugIn::kAllowAdapter);
    // A plug-in the adapter stands in for is a working plug-in, not a placeholder.
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CEffectsBin::GetPlugIn(std::int32_t position, IUnknown** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return GetPlugInFilter(position, out) ? S_OK : E_INVALIDARG;
}
