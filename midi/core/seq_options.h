// The sequencer engine's integer options: section "Options" of "ZRBSEQ.INI" in the configuration
// folder. Any thread (the profile calls serialise themselves).
#pragma once

#include <cstdint>

#include "platform/system/win_scalars.h"

// The key's value, or `defaultValue` when the key or the file is missing.
std::int32_t GetSeqOptionInt(LPCWSTR key, std::int32_t defaultValue);
// Stores the value as decimal text.
void SetSeqOptionInt(LPCWSTR key, std::int32_t value);
// How many times SetSeqOptionInt has stored a value in this process: a reader that keeps
// option values reads them again when this has moved.
std::uint64_t SeqOptionWriteCount();
