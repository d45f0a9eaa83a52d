#include "platform/system/sound_output.h"

#include <atomic>

namespace {
std::atomic<platform::ISoundOutput*> g_soundOutput{nullptr};
}

namespace platform {

void SetSoundOutput(ISoundOutput* output) {
    g_soundOutput.store(output);
}

ISoundOutput* GetSoundOutput() {
    return g_soundOutput.load();
}

}  // namespace platform
