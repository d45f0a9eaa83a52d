// The effect drag record as a drop reads it. The first byte, when odd, stamps this process's
// identity over the record so that the accepting path is reached too.
#include <cstring>
#include <vector>

#include "ui/views/track/tv_fx_drag_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) && bytes.size() >= sizeof(std::uint64_t)) {
        const std::uint64_t token = FxDragProcessToken();
        std::memcpy(bytes.data(), &token, sizeof token);
    }
    TVFxDragRecord record;
    if (ReadFxDragRecord(bytes.data(), bytes.size(), &record) && record.process != FxDragProcessToken())
        __builtin_trap();
    return 0;
}
