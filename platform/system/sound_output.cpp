#include "platform/system/sound_output.h"

#include <atomic>
#include <mutex>

namespace {
std::atomic<platform::ISoundOutput*> g_soundOutput{nullptr};
// Changed together with the output, under the lock, so that an output and
// its installation are always read as a pair.
std::mutex g_installLock;
std::uint64_t g_installation = 0;
}  // namespace

namespace platform {

void SetSoundOutput(ISoundOutput* output) {
    std::lock_guard hold(g_installLock);
    ++g_installation;
    g_soundOutput.store(output);
}

ISoundOutput* GetSoundOutput() {
    return g_soundOutput.load();
}

ISoundOutput* GetSoundOutput(std::uint64_t* installation) {
    std::lock_guard hold(g_installLock);
    if (installation != nullptr)
        *installation = g_installation;
    return g_soundOutput.load();
}

std::uint64_t SoundOutputInstallation() {
    std::lock_guard hold(g_installLock);
    return g_installation;
}

}  // namespace platform
