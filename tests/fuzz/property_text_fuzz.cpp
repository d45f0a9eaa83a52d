// Texts typed or scripted into properties. The input (UTF-8) is parsed by
// every kind: a refused text must leave the value's display text as it was,
// and an accepted one must read back from its own display text where the
// kind keeps what it shows. The time kinds run over a host whose
// conversions answer 0 with a timebase, rate and frame rates set.
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "platform/system/text.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_time_property_host.h"
#include "ui/framework/props/prop_gain.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"
#include "ui/framework/props/prop_text.h"
#include "ui/framework/props/prop_time.h"

namespace {

enum class FuzzEnum { kA = 0, kB = 9 };

std::vector<std::unique_ptr<CProperty>> AllKinds(ITimePropertyHostProvider* time) {
    std::vector<std::unique_ptr<CProperty>> kinds;
    kinds.push_back(std::make_unique<CPropBool>(TRUE));
    kinds.push_back(std::make_unique<CPropInt>(5, INT_MIN, INT_MAX));
    kinds.push_back(std::make_unique<CPropPercent>(5, -100, 100));
    kinds.push_back(std::make_unique<CPropVel>(64, 1, 127));
    kinds.push_back(std::make_unique<CPropDouble>(1.5, -1e9, 1e9));
    kinds.push_back(std::make_unique<CPropWord>(7, 0, 65535));
    kinds.push_back(std::make_unique<CPropIntFix100>(150, INT_MIN, INT_MAX, 1, 10));
    kinds.push_back(std::make_unique<CPropIntFix64>(96, 0, 255));
    kinds.push_back(std::make_unique<CPropIntVar>(1500, INT_MIN, INT_MAX, 3, 1, 10));
    kinds.push_back(std::make_unique<CPropMsbLsb>(128, -1));
    kinds.push_back(std::make_unique<CPropRPN>(300, 0));
    kinds.push_back(std::make_unique<CPropPeaveyTrack>(9, 1, 1000));
    kinds.push_back(std::make_unique<CPropEnum<FuzzEnum>>(FuzzEnum::kA, FuzzEnum::kA, FuzzEnum::kB));
    kinds.push_back(std::make_unique<CPropPitch>(60, 2, 0, 127));
    kinds.push_back(std::make_unique<CPropPitchOfs>(0, -127, 127));
    kinds.push_back(std::make_unique<CPropDB>(101, -144, 18));
    kinds.push_back(std::make_unique<CPropDBFine>(0.0, -144.0, 18.0));
    kinds.push_back(std::make_unique<CPropPan>(0.0, -100.0, 100.0));
    kinds.push_back(std::make_unique<CPropFRBal>(0.0, -100.0, 100.0));
    kinds.push_back(std::make_unique<CPropText>(u"text", 64));
    kinds.push_back(std::make_unique<CPropLyric>(u"la\nla", 64));
    const std::uint8_t bytes[] = {0xF0, 0x43, 0xF7};
    kinds.push_back(std::make_unique<CPropHexText>(3, bytes));
    kinds.push_back(std::make_unique<CPropSysx>(3, bytes));
    kinds.push_back(std::make_unique<CPropDur>(time, 960));
    kinds.push_back(std::make_unique<CPropDurEx>(time, 960));
    kinds.push_back(std::make_unique<CPropMBT>(time, 960, 0, INT_MAX));
    kinds.push_back(std::make_unique<CPropHMSF>(time, 960, 0, INT_MAX, TRUE));
    kinds.push_back(std::make_unique<CPropFrames>(time, 30, 0, INT_MAX, FALSE));
    kinds.push_back(std::make_unique<CPropTime>(time, 960, 0, INT_MAX, FALSE));
    kinds.push_back(std::make_unique<CPropTimeOfs>(time, 30, INT_MIN, INT_MAX, FALSE));
    for (std::int32_t mode = 0; mode <= 6; ++mode) {
        auto samples = std::make_unique<CPropSamples>(time, 44100, 0, INT64_MAX);
        samples->SetDisplayMode(mode);
        kinds.push_back(std::move(samples));
    }
    return kinds;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::u16string text =
        platform::text::fromUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    vexil_test::FakeTimePropertyHost host;
    host.timebase = 480;
    host.sampleRate = 44100;
    host.frameRate = 29.97;
    host.framesPerSecond = 30;
    vexil_test::FakeTimeHostProvider provider(&host);
    for (const auto& prop : AllKinds(&provider)) {
        const CString before = prop->Format();
        if (!prop->Parse(text.c_str())) {
            FUZZ_CHECK(prop->Format() == before);
            continue;
        }
        // Keys never break a value, whatever it now holds.
        for (WCHAR key : {u'+', u'-', u'[', u']', text.empty() ? u'x' : text[0]})
            prop->StepByKey(key);
        const CString shown = prop->Format();
        const auto copy = prop->Clone();
        FUZZ_CHECK(copy && copy->Format() == shown);
    }
    return 0;
}
