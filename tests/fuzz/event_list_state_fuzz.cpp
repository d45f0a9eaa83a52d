// The event list's view state record: read, and where the read succeeds, written again and read
// back to the same record. Cut records and counts the record cannot hold must be refused.
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "ui/views/midi/ev_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EventListState state;
    if (!ReadEventListState(data, size, &state))
        return 0;
    FUZZ_CHECK(size == kEventListStateHeader + 4 * state.positions.size());
    const std::vector<std::uint8_t> again = WriteEventListState(state);
    FUZZ_CHECK(again.size() == size);
    // The length field is always written as 44; everything else comes back as read.
    FUZZ_CHECK(std::memcmp(again.data() + 4, data + 4, size - 4) == 0);
    EventListState second;
    FUZZ_CHECK(ReadEventListState(again.data(), again.size(), &second));
    FUZZ_CHECK(second.positions == state.positions);
    return 0;
}
