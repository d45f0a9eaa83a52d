// The devices that live in this process: the loopback pairs, the file pair and the simulated
// pairs. None of them blocks, so all are paced by the installed clock. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/backend.h"
#include "platform/audio/devices.h"

namespace platform::audio::detail {

class LocalBackend final : public Backend {
public:
    LocalBackend();
    ~LocalBackend() override;

    void enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) override;
    MMRESULT open(const DeviceInfo& device, bool input, const WAVEFORMATEX& format,
                  std::unique_ptr<Stream>& stream) override;

    std::size_t addLoopback(std::u16string name);
    void removeAddedLoopbacks();
    std::size_t addSimulated(SimulatedOptions options);
    void removeSimulated();
    void vanish(std::size_t pair);
    void setFileOutput(std::string path);
    void setFileInput(std::string path);

    struct LoopPair;
    struct SimPair;

private:
    std::mutex mutex_;
    std::uint64_t nextSerial_ = 0;
    std::vector<std::shared_ptr<LoopPair>> loops_;
    std::vector<std::shared_ptr<SimPair>> sims_;
    std::string fileOut_;
    std::string fileIn_;
};

}  // namespace platform::audio::detail
