// What the audio import dialog shows of a file before it is imported: its
// wave format, the size of its sample data or its length in seconds, and its
// broadcast-wave record. WAVE files are read here, chunk by chunk, over bytes
// that come from anywhere (a user's folder, a download): every length in the
// file is checked against the bytes that are really there. Other files are
// measured through the media detector. Any thread; no window is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/media/wave_format.h"

// A file that is a RIFF "WAVE" file but cannot be read as one (no "fmt " or
// "data" chunk, a format shorter than its 16 base bytes, a chunk that leaves
// the file).
inline constexpr HRESULT kBrokenAudioFile = static_cast<HRESULT>(0x8004022Fu);

struct AudioFileInfo {
    bool isWave = false;
    WAVEFORMATEX format{};
    // The tag the format is named by: the format's own tag, or for the
    // extensible form that of its sub-format (PCM 1, IEEE float 3, other 0).
    std::uint16_t nameTag = 0;
    // WAVE files: the bytes of sample data present in the file.
    std::uint64_t dataBytes = 0;
    // Other files: the first audio stream's length.
    double seconds = 0.0;
    bool hasBroadcastWave = false;
    std::vector<std::uint8_t> broadcastWave;  // the "bext" chunk's body
};

// Bytes read at an offset; a read past the end fails.
class IAudioFileBytes {
public:
    virtual std::uint64_t Size() const = 0;
    virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const = 0;

protected:
    ~IAudioFileBytes() = default;
};

// S_OK with `info` filled for a RIFF "WAVE" file, S_FALSE (info untouched)
// for bytes of any other kind, kBrokenAudioFile for a damaged WAVE file.
HRESULT ReadWaveFileInfo(const IAudioFileBytes& bytes, AudioFileInfo* info);

// The file at `path`: a WAVE file as above, any other file through the media
// detector (its failure status). E_ACCESSDENIED when it cannot be opened.
HRESULT ReadAudioFileInfo(const std::u16string& path, AudioFileInfo* info);

// Sample frames of the file (WAVE: data bytes over the frame size, other
// files: rate times seconds) and its length in hundredths of a second.
void AudioFileLength(const AudioFileInfo& info, std::uint64_t* frames, std::uint64_t* hundredths);

// The broadcast-wave record's texts (fields need not be terminated in the
// file; each is cut at its first NUL) and its time reference in samples.
struct BroadcastWaveTexts {
    std::u16string description, originator, originatorReference, date, time;
    std::uint64_t timeReference = 0;
};
BroadcastWaveTexts ReadBroadcastWaveTexts(const std::vector<std::uint8_t>& record);
