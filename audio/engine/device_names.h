// Device names compared to group a driver's devices: names cut into word and
// number tokens, channel-pair names ('Out 1/2 …', 'Out 3/4 …') merged into
// the first device of their driver, repeats removed, and the text two names
// share. Pure functions over caller-owned data; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/system/text.h"

struct NameToken {
    std::int32_t kind = 1;  // 1 number, 0 word
    std::int32_t number = 0;
    std::int32_t secondNumber = -1;  // after '/', ':' or ','; -1 none
    std::u16string text;
    std::int32_t weight = 1;  // 2 for a word ending in a digit
};

inline constexpr std::int32_t kNameTokenKindNumber = 1;
inline constexpr std::int32_t kNameTokenKindWord = 0;
// A name yielding this many tokens or more is refused.
inline constexpr size_t kMaxNameTokens = 64;

// Device names in device order; an entry merged into the one before it, or
// removed as a repeat, becomes empty (std::nullopt).
using CCharPtrArray = std::vector<std::optional<std::u16string>>;

// Names starting with "MLAN_BUS" (any case) lose the "IN" of their first
// "INSTREAM", or else the "OUT" of their first "OUTSTREAM", so that both
// directions of one bus read alike.
void NormalizeDeviceName(std::u16string& name);

// E_OUTOFMEMORY (stored in LastAudioError) for 64 tokens or more.
HRESULT TokenizeDeviceName(const std::u16string& name, std::vector<NameToken>& tokens);

// A name whose tokens continue the previous name's channel pair (score above
// 1, forward or backward) is emptied.
HRESULT MergeChannelPairNames(CCharPtrArray& list);
// A name equal to the one directly before it (as the list stood) is emptied.
HRESULT RemoveRepeatedNames(CCharPtrArray& list);
// The tokens the two names share exactly, from whichever end matches better;
// a shared number never starts the text.
HRESULT CommonDeviceName(const std::u16string& a, const std::u16string& b, std::u16string& out);
