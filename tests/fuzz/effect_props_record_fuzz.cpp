// The record of a plug-in property window as a window layout hands it over: a tag (one of a few
// GUIDs, chosen by the first byte), a length (the second byte picks 72 or the rest's size) and
// the body. Only the view type's tag with 72 bytes is read; a read record writes back the same
// bytes (the placement's length word is always 44) and reads again to the same record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "foundation/persist/legacy_file.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/views/console/effect_props_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const GUID tags[] = {kEffectPropsViewTypeGuid, GUID_NULL,
                         platform::com::guidOf("{03822560-E0CF-11D4-9B01-006008C4F4C9}")};
    const GUID& tag = tags[data[0] % 3];
    const std::span<const std::uint8_t> body(data + 2, size - 2);
    const std::uint32_t length = data[1] % 2 ? EffectPropsInstanceRecord::kSize : static_cast<std::uint32_t>(body.size());

    auto in = fuzz::StreamOf(body);
    CFile file(in.Get());
    EffectPropsInstanceRecord record;
    const BOOL read = ReadEffectPropsInstance(&file, &tag, length, &record);
    const bool acceptable = tag == kEffectPropsViewTypeGuid && length == EffectPropsInstanceRecord::kSize &&
                            body.size() >= EffectPropsInstanceRecord::kSize;
    FUZZ_CHECK((read != FALSE) == acceptable);
    if (!read) return 0;

    const auto written = record.ToBytes();
    FUZZ_CHECK(written[0] == 44 && written[1] == 0 && written[2] == 0 && written[3] == 0);
    FUZZ_CHECK(std::memcmp(written.data() + 4, body.data() + 4, EffectPropsInstanceRecord::kSize - 4) == 0);
    EffectPropsInstanceRecord again;
    FUZZ_CHECK(again.FromBytes(written.data(), written.size()));
    FUZZ_CHECK(again.ToBytes() == written);
    return 0;
}
