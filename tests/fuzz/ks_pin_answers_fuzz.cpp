// Pin enumeration of a PCM filter and the driver core's device collection over arbitrary
// property answers: the input is cut into the interface, medium and data-range answers of up to
// four pins. Whatever the answers hold, nothing is read outside them, and every device offered
// names a channel pair within its pin.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/engine/core_ks.h"
#include "audio/engine/ks_filter.h"
#include "tests/support/fake_ks_access.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::size_t pinCount = 1 + data[0] % 4;
    ++data;
    --size;
    vexil::test::FakeKsAccess fake;
    vexil::test::FakeKsFilterSpec spec{u"Fuzzed"};
    spec.framingBytes = 960;
    spec.pins.clear();
    for (std::size_t i = 0; i < pinCount; ++i) {
        vexil::test::FakeKsPinSpec pin;
        pin.interfaces = vexil::test::KsTakeAnswer(data, size);
        pin.mediums = vexil::test::KsTakeAnswer(data, size);
        pin.ranges = vexil::test::KsTakeAnswer(data, size);
        spec.pins.push_back(pin);
    }
    fake.filters.push_back(spec);

    CCoreKS& core = CCoreKS::Instance();
    if (core.Init() == S_OK) {
        for (std::uint32_t d = 0; d < core.OutGetNumDevs(); ++d) {
            const CCoreKS::DeviceRecord* record = core.OutputRecord(d);
            if (record == nullptr || record->firstChannel < 0 ||
                record->firstChannel >= record->channelCount ||
                record->channelCount > 64) {
                std::abort();
            }
        }
        KsFilterList* render = nullptr;
        if (SUCCEEDED(KsGetFilterLists(&render, nullptr)) && render != nullptr) {
            for (auto& filter : *render) {
                WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0};
                CPCMAudioFilter::FindViablePin(filter->renderSinkPins, format);
            }
        }
    }
    core.Shutdown();
    return 0;
}
