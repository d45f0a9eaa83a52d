// One event record of every kind, with its payload (texts, chords,
// system-exclusive and raw data, shapes, audio clip records of a stand-in
// audio layer), read into a fresh event.
#include "model/events/event.h"
#include "tests/fuzz/fuzz_ddx.h"
#include "tests/support/fake_audio_event.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeAudioEventLayer audio;
    auto persist = [](CEvent& e, CPersistDDX& ddx) { return e.Persist(0, ddx); };
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        {data, size}, [] { return CEvent(); },
        [&](CEvent& e, IStream* s) {
            const HRESULT hr = fuzz::LoadWith(s, [&](CPersistDDX& d) { return persist(e, d); });
            // S_FALSE: an audio record that names no clip; the list drops it.
            return hr == S_OK ? hr : E_FAIL;
        },
        [&](CEvent& e, IStream* s) {
            return fuzz::SaveWith(s, [&](CPersistDDX& d) { return persist(e, d); });
        });
    if (!saved.empty()) {
        // A copy of the loaded event owns its own payload and saves the same.
        CEvent copy;
        {
            CEvent loaded;
            FUZZ_CHECK(fuzz::LoadWith(fuzz::StreamOf(saved).Get(),
                                      [&](CPersistDDX& d) { return persist(loaded, d); }) == S_OK);
            copy = loaded;
        }
        auto out = fuzz::StreamOf({});
        FUZZ_CHECK(fuzz::SaveWith(out.Get(), [&](CPersistDDX& d) { return persist(copy, d); }) ==
                   S_OK);
        FUZZ_CHECK(fuzz::BytesOf(out.Get()) == saved);
    }
    return 0;
}
