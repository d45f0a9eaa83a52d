// The track view's window-state record as a layout stream delivers it. The first byte picks the
// view-type GUID (one of the five, or a foreign one) and the project timebase; the rest is the
// record. The reader must take no more than the form's bytes, and whatever it read must write
// as the current form and read back to the same bytes.
#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/track/tv_window_state.h"

namespace {

std::vector<std::uint8_t> WrittenState(const TVWindowStateRecord& record) {
    auto out = fuzz::StreamOf({});
    {
        CFile file(out.Get());
        FUZZ_CHECK(WriteTVWindowState(&file, record));
    }
    return fuzz::BytesOf(out.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const GUID guids[] = {kTrackViewTypeGuid, kTrackViewGuidV2, kTrackViewGuid72, kTrackViewGuid68,
                          kTrackViewGuid60, GUID_NULL};
    const GUID& guid = guids[data[0] % 6];
    const std::int32_t timebases[] = {960, 480, 0, -96, 1, 15360};
    const std::int32_t timebase = timebases[(data[0] / 6) % 6];
    const std::span<const std::uint8_t> body(data + 1, size - 1);

    auto in = fuzz::StreamOf(body);
    CFile file(in.Get());
    TVWindowStateRecord record = TVWindowStateRecord::Defaults(1);
    const TVStateForm form = ReadTVWindowState(&file, guid, timebase, &record);
    const std::int64_t consumed = file.Seek(0);
    FUZZ_CHECK(consumed >= 0 && consumed <= static_cast<std::int64_t>(TVWindowStateRecord::kBytes));
    if (form == TVStateForm::kNone) {
        FUZZ_CHECK(consumed == 0);
        return 0;
    }

    const std::vector<std::uint8_t> first = WrittenState(record);
    FUZZ_CHECK(first.size() == TVWindowStateRecord::kBytes);
    auto again = fuzz::StreamOf(first);
    CFile second(again.Get());
    TVWindowStateRecord back = TVWindowStateRecord::Defaults(0);
    FUZZ_CHECK(ReadTVWindowState(&second, kTrackViewTypeGuid, timebase, &back) == TVStateForm::kCurrent);
    FUZZ_CHECK(WrittenState(back) == first);
    return 0;
}
