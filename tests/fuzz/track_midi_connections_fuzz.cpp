// Fuzz target of a track's MIDI connection list in its older stored form: the
// output connections, then the input connections, each after its count. What
// reads cleanly must save, read back and save again to the same bytes.
#include <cstddef>
#include <cstdint>

#include "foundation/persist/persist_ddx.h"
#include "model/seq/track_midi_connections.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using ConnectionSet = fuzz::Owned<CTrackMidiConnections, &CTrackMidiConnections::Destroy>;

HRESULT TmcFuzzExchange(const ConnectionSet& set, IStream* stream, bool writing) {
    CPersistDDX ddx(stream, writing ? TRUE : FALSE, FALSE);
    return set->Exchange(&ddx, TRUE);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ReadSaveReadBack(
        {data, size}, [] { return ConnectionSet(CTrackMidiConnections::Create(nullptr)); },
        [](const ConnectionSet& set, IStream* in) { return TmcFuzzExchange(set, in, false); },
        [](const ConnectionSet& set, IStream* out) { return TmcFuzzExchange(set, out, true); });
    return 0;
}
