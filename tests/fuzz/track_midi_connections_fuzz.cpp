// Fuzz target of a track's MIDI connection list in its older stored form: the
// output connections, then the input connections, each after its count and in
// the MIDI engine's own record. The connections are the engine's, in a real
// automation document. What reads cleanly must save, read back and save again
// to the same bytes.
#include <cstddef>
#include <cstdint>

#include "foundation/persist/legacy_file.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/connections/track_connection_factory.h"
#include "model/seq/seq_services.h"
#include "model/seq/track_midi_connections.h"
#include "tests/fuzz/automation_fixture.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/fake_time_convert.h"

namespace {

using ConnectionSet = fuzz::Owned<CTrackMidiConnections, &CTrackMidiConnections::Destroy>;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeTimeConvert time;
    CMidiInConnectionMgr inputs;
    CTrackConnectionFactory factory(inputs);
    SetTrackMidiConnectionFactory(&factory);
    {
        // One document for every set: the connections read back join the
        // groups of the first ones, so that they are saved again.
        auto doc = fuzz::NewDocument(&time);
        FUZZ_CHECK(doc->InitNew() == S_OK);
        fuzz::ReadSaveReadBack(
            {data, size}, [&] { return ConnectionSet(CTrackMidiConnections::Create(nullptr, doc.Get())); },
            [](const ConnectionSet& set, IStream* in) {
                CFile file(in);
                std::int32_t result = 21;
                return set->LoadTrackMidiConnections(&file, &result, TRUE);
            },
            [](const ConnectionSet& set, IStream* out) {
                CFile file(out);
                return set->SaveTrackMidiConnections(&file);
            });
    }
    inputs.RemoveAll();
    SetTrackMidiConnectionFactory(nullptr);
    return 0;
}
