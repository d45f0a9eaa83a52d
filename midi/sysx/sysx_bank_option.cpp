/*
 * Answers from the stored setting until g_fixed is set and from g_on afterwards; a change writes
 * both, so it is seen in either state.
 */
#include "midi/sysx/sysx_bank_option.h"

#include "midi/core/seq_options.h"

namespace {

constexpr const char16_t* kKey = u"AlwaysUseSysxBanks";
bool g_fixed = false;
BOOL g_on = 1;

BOOL ReadSetting() {
    return GetSeqOptionInt(kKey, 1) != 0 ? 1 : 0;
}

}  // namespace

BOOL GetAlwaysUseSysxBanks() {
    return g_fixed ? g_on : ReadSetting();
}

void SetAlwaysUseSysxBanks(BOOL on) {
    g_on = on ? 1 : 0;
    SetSeqOptionInt(kKey, g_on);
}

void NoteSysxBankConstructed() {
    if (!g_fixed) {
        g_on = ReadSetting();
        g_fixed = true;
    }
}

void ResetAlwaysUseSysxBanks() {
    g_fixed = false;
    g_on = 1;
}
