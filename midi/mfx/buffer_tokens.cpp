#include "midi/mfx/buffer_tokens.h"

#include <atomic>

MfxBuffer NextMfxBufferToken() {
    static std::atomic<MfxBuffer> s_last{0};
    MfxBuffer token;
    do {
        token = s_last.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (token == 0);
    return token;
}
