// The saved surround configuration of a project: format, bass management, output routing
// and fold-down gains. The first input byte sets how many stereo outputs the engine has
// enabled (0 to 15), which bounds the routing read back; the rest is the chunk.
#include <memory>

#include "audio/graph/graph_engine_values.h"
#include "audio/graph/surround_config.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

class FuzzOutputs final : public IGraphEngineValues {
public:
    explicit FuzzOutputs(std::uint32_t outputs) : m_outputs(outputs) { SetGraphEngineValues(this); }
    ~FuzzOutputs() { SetGraphEngineValues(nullptr); }
    std::uint32_t GetEnabledStereoOutputCount() override { return m_outputs; }
    std::uint32_t GetMeterFrameSizeMs() override { return 40; }
    bool IsScrubbing() override { return false; }
    bool IsTransportActive() override { return false; }
    void GetLoopRange(std::int32_t* start, std::int32_t* end) override { *start = *end = -1; }
    bool GetActivePanLaw(std::uint32_t*) override { return false; }
    void AttachMeter(CVUMeterServer*) override {}

private:
    std::uint32_t m_outputs;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    FuzzOutputs outputs(data[0] & 0x0F);
    const fuzz::Image saved = fuzz::ReadSaveReadBackChunk(std::span<const std::uint8_t>(data + 1, size - 1),
                                                          [] { return std::make_unique<CSurroundConfig>(); });
    if (!saved.empty()) {
        CSurroundConfig config;
        FUZZ_CHECK(SUCCEEDED(config.Load(fuzz::StreamOf(saved).Get())));
        FUZZ_CHECK(config.GetChannelCount() <= 18);
        for (std::uint32_t c = 0; c < config.GetChannelCount(); ++c)
            FUZZ_CHECK(config.GetChannelOutput(c) <= 2u * (data[0] & 0x0F));
    }
    return 0;
}
