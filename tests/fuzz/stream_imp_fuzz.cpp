// The shared event list's part of a stream body: version 0 (attribute and
// events) followed by version 3 (attributes), read into a fresh list.
#include <memory>

#include "foundation/persist/persist_ids.h"
#include "model/streams/stream_imp.h"
#include "tests/fuzz/fuzz_ddx.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_stream_owner.h"

namespace {

constexpr std::uint32_t Tag(std::uint16_t version) {
    return persist_ids::MakeTag(persist_ids::kStream.classId, version);
}

struct List {
    vexil_test::FakeStreamOwner owner;
    CStreamImp* data;
    List() : data(CStreamImp::Create(&owner, 0)) { FUZZ_CHECK(data); }
    ~List() {
        if (data)
            data->RemoveOwner(&owner);
    }
    List(const List&) = delete;
    List& operator=(const List&) = delete;

    HRESULT Exchange(CPersistDDX& ddx) { return ExchangeOf(data, ddx); }
    static HRESULT ExchangeOf(CStreamImp* list, CPersistDDX& ddx) {
        HRESULT hr = list->Persist(Tag(0), &ddx);
        return FAILED(hr) ? hr : list->Persist(Tag(3), &ddx);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeAudioEventLayer audio;
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        {data, size}, [] { return std::make_unique<List>(); },
        [](auto& l, IStream* s) {
            return fuzz::LoadWith(s, [&](CPersistDDX& d) { return l->Exchange(d); });
        },
        [](auto& l, IStream* s) {
            return fuzz::SaveWith(s, [&](CPersistDDX& d) { return l->Exchange(d); });
        });
    if (saved.empty())
        return 0;
    // The copy a stream makes before it changes a shared list holds the same
    // events and saves the same bytes.
    List list;
    FUZZ_CHECK(fuzz::LoadWith(fuzz::StreamOf(saved).Get(),
                              [&](CPersistDDX& d) { return list.Exchange(d); }) == S_OK);
    vexil_test::FakeStreamOwner other;
    CStreamImp* copy = nullptr;
    FUZZ_CHECK(list.data->CopyForOwner(&other, &copy) == 1 && copy);
    auto out = fuzz::StreamOf({});
    const HRESULT hr =
        fuzz::SaveWith(out.Get(), [&](CPersistDDX& d) { return List::ExchangeOf(copy, d); });
    copy->RemoveOwner(&other);
    FUZZ_CHECK(hr == S_OK && fuzz::BytesOf(out.Get()) == saved);
    return 0;
}
