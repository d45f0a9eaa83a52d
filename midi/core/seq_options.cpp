/*
 * Keeps integer options as decimal text in a profile file and counts the writes, so that readers
 * holding copies can tell when to read again.
 */
#include "midi/core/seq_options.h"

#include <atomic>
#include <string>

#include "platform/system/ini.h"

namespace {
constexpr const char16_t* kSeqOptionFile = u"ZRBSEQ.INI";
constexpr const char16_t* kSeqOptionSection = u"Options";
std::atomic<std::uint64_t> g_writes{0};
}  // namespace

std::int32_t GetSeqOptionInt(LPCWSTR key, std::int32_t defaultValue) {
    return static_cast<std::int32_t>(
        GetPrivateProfileIntW(kSeqOptionSection, key, defaultValue, kSeqOptionFile));
}

void SetSeqOptionInt(LPCWSTR key, std::int32_t value) {
    const std::string digits = std::to_string(value);
    const std::u16string text(digits.begin(), digits.end());
    WritePrivateProfileStringW(kSeqOptionSection, key, text.c_str(), kSeqOptionFile);
    // Raised after the write, so a reader whose acquire load sees the new count comes after that
    // write.
    g_writes.fetch_add(1, std::memory_order_release);
}

std::uint64_t SeqOptionWriteCount() { return g_writes.load(std::memory_order_acquire); }
