// The in-process loopback pairs: whatever a pair's output sends reaches the pair's open input
// at once, stamped with the installed clock's time of sending, and is logged. The "Vexil
// Loopback" pair always exists; tests add pairs with chosen capabilities. Any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi/backend.h"
#include "platform/midi/devices.h"

namespace platform::midi::detail {

class LoopbackBackend final : public Backend {
public:
    LoopbackBackend();
    ~LoopbackBackend() override;

    void enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) override;
    MMRESULT openOut(const DeviceInfo& device, std::unique_ptr<OutPort>& port) override;
    MMRESULT openIn(const DeviceInfo& device, InputPort& input,
                    std::unique_ptr<InLink>& link) override;

    std::size_t addPair(LoopbackOptions options);
    void removeAdded();
    void inject(std::size_t pair, const std::uint8_t* data, std::size_t size);
    std::vector<LoopbackRecord> log(std::size_t pair);
    void clearLog(std::size_t pair);

    struct Pair;

private:
    std::shared_ptr<Pair> pairAt(std::size_t index);
    std::shared_ptr<Pair> pairByKey(const std::string& key);

    std::mutex mutex_;
    std::uint64_t nextSerial_ = 0;
    std::vector<std::shared_ptr<Pair>> pairs_;
};

}  // namespace platform::midi::detail
