// Fuzz target of the project's small records: the first byte picks the
// reader (metronome, SoundFont banks, named blobs, MIDI input filter,
// destination table), the rest is the record's chunk. A record that loads is
// saved, read back into a fresh object and saved again; the two saves must
// be identical. Blobs come back in reverse order from every load, so for them
// the comparison is made after a second re-read, which restores the order.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "model/project/destinations.h"
#include "model/project/metronome.h"
#include "model/project/seq_bag.h"
#include "model/project/soundfont_banks.h"
#include "model/seq/midi_input_filter.h"
#include "platform/com/memory_stream.h"
#include "tests/support/fake_mfx_router.h"

namespace {

using Image = std::vector<std::uint8_t>;

// A routing plug-in that reports a few fixed pairs, so that loaded
// destination records have somewhere to go.
vexil_test::FakeRouter& Router() {
    static vexil_test::FakeRouter router;
    router.outputs = {{0, 0}, {1, 9}, {2, 15}, {-1, 3}};
    return router;
}

std::unique_ptr<CZrbPersistObject> Make(std::uint8_t which) {
    switch (which % 5) {
        case 0:
            return std::make_unique<CMetronome>();
        case 1:
            return std::make_unique<CSoundFontBanks>();
        case 2:
            return std::make_unique<CSeqBagSet>();
        case 3:
            return std::make_unique<CMidiInputFilter>();
        default: {
            auto table = std::make_unique<CDestinations>(nullptr);
            table->ReportDestinations(&Router());
            return table;
        }
    }
}

bool Load(CZrbPersistObject& object, const Image& bytes) {
    platform::com::ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(bytes, stream.ReleaseAndGetAddressOf())))
        std::abort();
    return SUCCEEDED(object.Load(stream.Get()));
}

Image Save(CZrbPersistObject& object) {
    platform::com::ComPtr<IStream> stream;
    Image out;
    if (FAILED(platform::com::CreateMemoryStream({}, stream.ReleaseAndGetAddressOf())) ||
        FAILED(object.Save(stream.Get(), TRUE)) ||
        FAILED(platform::com::GetMemoryStreamBytes(stream.Get(), &out)))
        std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const Image chunk(data + 1, data + size);
    auto first = Make(data[0]);
    if (!Load(*first, chunk))
        return 0;
    const Image saved = Save(*first);
    const int rounds = data[0] % 5 == 2 ? 2 : 1;
    Image again = saved;
    for (int i = 0; i < rounds; ++i) {
        auto next = Make(data[0]);
        if (!Load(*next, again))
            std::abort();  // what we wrote we must read
        again = Save(*next);
    }
    if (again != saved)
        std::abort();
    return 0;
}
