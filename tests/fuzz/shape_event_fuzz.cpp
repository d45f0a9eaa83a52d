// The 37-byte shape record, read into a fresh shape bound to a time server;
// a shape that reads must also answer its end and its values.
#include "model/events/shape_event.h"
#include "tests/fuzz/fuzz_ddx.h"
#include "tests/support/fake_time_server.h"

namespace {

using ShapeEventShape = fuzz::Owned<CShapeEvent, &CShapeEvent::Delete>;

auto Exchange(ShapeEventShape& s) {
    return [&s](CPersistDDX& d) { return s->Persist(0, d); };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vexil_test::FakeTimeServer server;
    const fuzz::Image saved = fuzz::ReadSaveReadBack(
        {data, size}, [&] { return ShapeEventShape(CShapeEvent::Create(&server)); },
        [&](ShapeEventShape& s, IStream* st) { return fuzz::LoadWith(st, Exchange(s)); },
        [&](ShapeEventShape& s, IStream* st) { return fuzz::SaveWith(st, Exchange(s)); });
    if (saved.empty())
        return 0;
    ShapeEventShape s(CShapeEvent::Create(&server));
    FUZZ_CHECK(fuzz::LoadWith(fuzz::StreamOf(saved).Get(), Exchange(s)) == S_OK);
    const CXTime end = s->GetEndTime();
    for (const CXTime* at : {&s->GetStart(), &end}) {
        double value = 0.0;
        if (CShapeEvent::GetValueAt(&value, s.get(), *at, false) == S_OK)
            FUZZ_CHECK(value >= 0.0 && value <= 1.0);
    }
    return 0;
}
