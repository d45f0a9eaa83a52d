#include "ui/views/console/effect_props_record.h"

#include <cstring>

namespace {

void PutU32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
void PutGuid(std::uint8_t* at, const GUID& g) {
    PutU32(at, g.Data1);
    at[4] = static_cast<std::uint8_t>(g.Data2);
    at[5] = static_cast<std::uint8_t>(g.Data2 >> 8);
    at[6] = static_cast<std::uint8_t>(g.Data3);
    at[7] = static_cast<std::uint8_t>(g.Data3 >> 8);
    std::memcpy(at + 8, g.Data4, 8);
}
GUID GetGuid(const std::uint8_t* at) {
    GUID g{};
    g.Data1 = GetU32(at);
    g.Data2 = static_cast<std::uint16_t>(at[4] | at[5] << 8);
    g.Data3 = static_cast<std::uint16_t>(at[6] | at[7] << 8);
    std::memcpy(g.Data4, at + 8, 8);
    return g;
}

}  // namespace

std::array<std::uint8_t, EffectPropsInstanceRecord::kSize> EffectPropsInstanceRecord::ToBytes() const {
    std::array<std::uint8_t, kSize> out{};
    const std::uint32_t words[11] = {44,
                                     placement.flags,
                                     placement.showCmd,
                                     static_cast<std::uint32_t>(placement.ptMinPosition.x),
                                     static_cast<std::uint32_t>(placement.ptMinPosition.y),
                                     static_cast<std::uint32_t>(placement.ptMaxPosition.x),
                                     static_cast<std::uint32_t>(placement.ptMaxPosition.y),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.left),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.top),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.right),
                                     static_cast<std::uint32_t>(placement.rcNormalPosition.bottom)};
    for (int i = 0; i < 11; ++i) PutU32(out.data() + 4 * i, words[i]);
    PutGuid(out.data() + 44, clsid);
    PutU32(out.data() + 60, kind);
    PutU32(out.data() + 64, static_cast<std::uint32_t>(ownerId));
    PutU32(out.data() + 68, static_cast<std::uint32_t>(position));
    return out;
}

BOOL EffectPropsInstanceRecord::FromBytes(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size != kSize) return FALSE;
    auto word = [&](int i) { return GetU32(bytes + 4 * i); };
    auto signedWord = [&](int i) { return static_cast<LONG>(static_cast<std::int32_t>(word(i))); };
    placement.length = sizeof(WINDOWPLACEMENT);
    placement.flags = word(1);
    placement.showCmd = word(2);
    placement.ptMinPosition = POINT{signedWord(3), signedWord(4)};
    placement.ptMaxPosition = POINT{signedWord(5), signedWord(6)};
    placement.rcNormalPosition = RECT{signedWord(7), signedWord(8), signedWord(9), signedWord(10)};
    clsid = GetGuid(bytes + 44);
    kind = GetU32(bytes + 60);
    ownerId = static_cast<std::int32_t>(GetU32(bytes + 64));
    position = static_cast<std::int32_t>(GetU32(bytes + 68));
    return TRUE;
}

BOOL ReadEffectPropsInstance(CFile* file, const GUID* tag, std::uint32_t length, EffectPropsInstanceRecord* out) {
    if (!file || !tag || !out || *tag != kEffectPropsViewTypeGuid || length != EffectPropsInstanceRecord::kSize)
        return FALSE;
    std::uint8_t bytes[EffectPropsInstanceRecord::kSize] = {};
    const std::uint32_t read = file->Read(bytes, sizeof bytes);
    return out->FromBytes(bytes, read);
}
