// Opens arbitrary bytes as a wave file: header walk, format copy, loop
// metadata, broadcast record, sample reads and the appended-wave search.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/data/riff_wave_file.h"
#include "platform/system/text.h"

namespace {

const std::string& RiffFuzzPath() {
    static const std::string path = [] {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        const std::filesystem::path root = base != nullptr && *base != '\0'
                                               ? std::filesystem::path(base)
                                               : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(root);
        return (root / ("riff-wave-fuzz-" + std::to_string(::getpid()) + ".wav")).string();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = RiffFuzzPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::u16string name = platform::text::fromUtf8(path);
    CRiffWaveFile file;
    if (file.Open(name.c_str(), kWaveRead, 0, 0) == S_OK) {
        std::vector<unsigned char> buffer(4096);
        file.CopyFormat(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        file.GetAcid(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        file.GetStrc(buffer.data(), static_cast<std::int32_t>(buffer.size()));
        if (const CBroadcastWave* record = file.GetBroadcastWave()) {
            volatile unsigned char sink = record->Bytes()[CBroadcastWave::kBytes - 1];
            (void)sink;
        }
        const std::int32_t align = file.GetFormat()->nBlockAlign;
        file.Read(0, 0, buffer.data(), static_cast<std::int32_t>(buffer.size()) / align);
        file.Seek(0, 2);
        if (file.OpenEmbeddedWave(name.c_str())) {
            file.Read(0, 0, buffer.data(),
                      static_cast<std::int32_t>(buffer.size()) / file.GetFormat()->nBlockAlign);
        }
        file.Close();
    }
    std::filesystem::remove(path);
    return 0;
}
