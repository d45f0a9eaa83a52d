// Reads arbitrary bytes as the Import MIDI dialog reads a chosen file's header and loop
// information; the answers must stay within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/dialogs/files/midi_file_info.h"

namespace {

class MidiFileInfoFuzzBytes final : public IMidiInfoBytes {
public:
    MidiFileInfoFuzzBytes(const std::uint8_t* data, std::size_t size)
        : m_data(data), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const override {
        if (offset > m_size || count > m_size - offset) return false;
        if (count > 0) std::memcpy(out, m_data + offset, count);
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MidiFileInfo info;
    const bool ok = ReadMidiFileInfo(MidiFileInfoFuzzBytes(data, size), &info);
    if (ok && (info.format < 0 || info.format > 2)) std::abort();
    if (info.loopPresent && (info.loopValue < 0 || info.loopValue > 16383)) std::abort();
    return 0;
}
