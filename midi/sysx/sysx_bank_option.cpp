#include "midi/sysx/sysx_bank_option.h"

#include "midi/core/seq_options.h"

namespace {

constexpr const char16_t* kKey = u"AlwaysUseSysxBanks";
bool g_read = false;
BOOL g_on = 1;

}  // namespace

BOOL GetAlwaysUseSysxBanks() {
    if (!g_read) {
        g_on = GetSeqOptionInt(kKey, 1) != 0 ? 1 : 0;
        g_read = true;
    }
    return g_on;
}

void SetAlwaysUseSysxBanks(BOOL on) {
    g_on = on ? 1 : 0;
    g_read = true;
    SetSeqOptionInt(kKey, g_on);
}

void ResetAlwaysUseSysxBanks() {
    g_read = false;
    g_on = 1;
}
