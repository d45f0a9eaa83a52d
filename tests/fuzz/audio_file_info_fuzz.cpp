// Reads arbitrary bytes as the import dialog reads a chosen file: the RIFF
// walk, the "fmt " copy, the "data" size and the "bext" record, then the
// length and the record's texts as the dialog shows them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/media/ui/audio_file_info.h"

namespace {

class FuzzBytes final : public IAudioFileBytes {
public:
    FuzzBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const override {
        if (offset > m_size || count > m_size - offset)
            return false;
        if (count > 0)
            std::memcpy(out, m_data + offset, count);
        return true;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzBytes bytes(data, size);
    AudioFileInfo info;
    if (ReadWaveFileInfo(bytes, &info) == S_OK) {
        std::uint64_t frames = 0;
        std::uint64_t hundredths = 0;
        AudioFileLength(info, &frames, &hundredths);
        if (info.dataBytes > size)
            __builtin_trap();
        if (info.hasBroadcastWave)
            (void)ReadBroadcastWaveTexts(info.broadcastWave);
    }
    return 0;
}
