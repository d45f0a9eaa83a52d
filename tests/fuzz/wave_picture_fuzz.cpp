// Damaged waveform picture files: the bytes become the ".WOV" picture of a
// small wave file, which is then opened and asked for peaks at fine and
// coarse resolutions. Nothing may crash or read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/wave_picture.h"
#include "platform/system/config_folder.h"
#include "platform/system/text.h"

namespace {

bool PictureFuzzHeld() {
    return true;  // requests must meet the damaged file, not a rebuilt one
}

// Writes a 16-bit wave of `frames` frames once; its path.
std::u16string PictureFuzzWave(const std::filesystem::path& folder, const char* leaf,
                               std::uint16_t channels, std::int32_t frames) {
    const std::u16string path = platform::text::fromUtf8((folder / leaf).string());
    if (std::filesystem::exists(folder / leaf))
        return path;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<std::uint16_t>(2 * channels);
    format.nAvgBytesPerSec = 44100u * format.nBlockAlign;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * channels);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    CRiffWaveFile file;
    if (file.Open(path.c_str(), kWaveCreate, format.nBlockAlign, 0) != S_OK)
        return {};
    file.SetFormat(&format);
    file.Write(samples.data(), frames);
    file.Close();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::error_code ec;
    const std::filesystem::path home = platform::ensureConfigFolder(ec);
    if (ec)
        return 0;
    const std::filesystem::path folder = home / "picture-fuzz";
    std::filesystem::create_directories(folder / "pics", ec);
    GetAudConfig().pictureDir = platform::text::fromUtf8((folder / "pics").string());
    GetAudConfig().picCacheZoom = 128;
    GetAudConfig().picCacheLevels = 2;
    CFileRef::GetRenderer().SetTransportQuery(&PictureFuzzHeld);

    const std::u16string waves[] = {PictureFuzzWave(folder, "stereo.wav", 2, 40000),
                                    PictureFuzzWave(folder, "mono.wav", 1, 40000)};
    for (const std::u16string& wave : waves) {
        CFileRef* ref = CFileRef::Open(nullptr, wave.c_str(), false);
        if (ref == nullptr)
            continue;
        // Learn the picture's name, then put the damaged bytes there.
        ref->EnsurePicture();
        const std::u16string picture = ref->GetPicturePath();
        ref->DiscardPicture();
        std::ofstream(platform::text::toUtf8(picture), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        ref->EnsurePicture();
        for (double f : {1.0, 128.0, 129.5, 256.0, 4000.0, 50000.0}) {
            for (std::int32_t count : {0, 1, 7}) {
                std::vector<std::uint8_t> out(8 * 8, 0);
                void* cursor = out.data();
                ref->GetPeaks(0, 40000, f, &cursor, count);
                cursor = out.data();
                ref->GetPeaks(12345, 12400, f, &cursor, count);
            }
        }
        ref->DiscardPicture();
        ref->Release();
    }
    CFileRef::GetRenderer().Stop();
    return 0;
}
