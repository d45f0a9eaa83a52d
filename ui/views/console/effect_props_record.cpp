/*
 * Converts a property window's layout record between its structure and a fixed byte image. Both
 * directions spell out the same offsets by hand, so a change to one needs the same change in the
 * other and makes records already saved unreadable or wrong. Reading from a file checks tag and
 * length first and then leaves the decoding to FromBytes.
 */
#include "ui/views/console/effect_props_record.h"

#include <cstring>

#include "foundation/persist/le_words.h"

namespace {

using le_words::GetGuid;
using le_words::GetU32;
using le_words::PutGuid;
using le_words::PutU32;

}  // namespace

std::array<std::uint8_t, EffectPropsInstanceRecord::kSize> EffectPropsInstanceRecord::ToBytes() const {
    std::array<std::uint8_t, kSize> out{};
    // The first word is the placement's own size: eleven words of 4 bytes make 44.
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
    // The class follows at 44 and takes 16 bytes, so the last three words sit at 60, 64 and 68 and
    // end at 72.
    PutGuid(out.data() + 44, clsid);
    PutU32(out.data() + 60, kind);
    PutU32(out.data() + 64, static_cast<std::uint32_t>(ownerId));
    PutU32(out.data() + 68, static_cast<std::uint32_t>(position));
    return out;
}

BOOL EffectPropsInstanceRecord::FromBytes(const std::uint8_t* bytes, std::size_t size) {
    if (!bytes || size != kSize) return FALSE;
    auto word = [&](int i) { return GetU32(bytes + 4 * i); };
    // Going through a signed 32-bit value keeps negative coordinates: a stored 0xFFFFFFFF becomes
    // -1.
    auto signedWord = [&](int i) { return static_cast<LONG>(static_cast<std::int32_t>(word(i))); };
    // The stored size word is ignored; the length comes from the structure itself.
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
    // The count actually read is passed on, so a short read fails the size test and leaves the
    // record unchanged.
    return out->FromBytes(bytes, read);
}
