/*
 * Reads what is needed to describe an audio file before import. ReadAudioFileInfo first offers the
 * file's bytes to ReadWaveFileInfo, which walks the RIFF chunks; S_FALSE from there means "not a
 * WAVE file" and sends the path on to the media detector. Both ways fill an AudioFileInfo, which
 * AudioFileLength then turns into frames and hundredths of a second. ReadBroadcastWaveTexts
 * decodes the raw "bext" body that the WAVE way stored. The readers build their result in a local
 * object and hand it over at the end, so a failure leaves the caller's info as it was.
 */
#include "audio/media/ui/audio_file_info.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "audio/media/graph/media_sources.h"
#include "platform/media/acm_stream.h"
#include "platform/media/filter_graph.h"
#include "platform/media/media_file.h"
#include "platform/media/media_sample.h"
#include "platform/system/text.h"

namespace {

using platform::media::GetLe16;
using platform::media::GetLe32;

constexpr std::uint64_t kRiffHeaderBytes = 12;
// Four bytes of chunk id, then the body's length as 32 bits, low byte first.
constexpr std::uint64_t kChunkHeaderBytes = 8;
// Room for the extensible wave format; bytes of a longer "fmt " body are ignored.
constexpr std::size_t kLongestFormat = 40;
// A record longer than the broadcast-wave record's fixed part and a long
// coding history is not read whole.
constexpr std::uint64_t kLongestBroadcastChunk = 1u << 20;

struct ChunkPlace {
    std::uint64_t body = 0;  // offset of the body
    std::uint64_t size = 0;  // as the header says
    bool whole = false;      // the body lies inside the file
};

// Looks for the chunk `id` among the chunks from `from` up to `end`. A chunk
// whose length reaches past `end` ends the walk: nothing after it can be
// found, and it is found itself (not whole) only when it is the one asked.
bool FindChunk(const IAudioFileBytes& bytes, std::uint64_t from, std::uint64_t end, const char* id,
               ChunkPlace* place) {
    std::uint64_t at = from;
    // The pad byte can put `at` one past `end`, so `at <= end` must be tested before the unsigned
    // subtraction, which would otherwise wrap to a huge number.
    while (at <= end && end - at >= kChunkHeaderBytes) {
        unsigned char head[kChunkHeaderBytes];
        if (!bytes.ReadAt(at, head, sizeof head))
            return false;
        const std::uint64_t size = GetLe32(head + 4);
        const std::uint64_t body = at + kChunkHeaderBytes;
        // The loop condition left at least 8 bytes from `at`, so `end - body` cannot go below
        // zero. Comparing the size with what remains, rather than adding it up, keeps the test
        // free of overflow.
        const bool whole = size <= end - body;
        if (std::memcmp(head, id, 4) == 0) {
            *place = {body, size, whole};
            return true;
        }
        // Past this point the body fits, so the next header can be worked out: a body at 20 with
        // size 5 puts it at 26, one pad byte after the end at 25.
        if (!whole)
            return false;
        // Bodies of odd length are padded to a whole word.
        at = body + size + (size & 1);
    }
    return false;
}

// Yields 0 for an extensible format that is too short to hold its sub-format, as well as for a
// sub-format other than PCM or float. `raw` must hold the same bytes `format` was loaded from.
std::uint16_t NameTagOf(const WAVEFORMATEX& format, const unsigned char* raw, std::size_t rawBytes) {
    if (format.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return format.wFormatTag;
    if (rawBytes < platform::media::kWaveFormatExtensibleBytes)
        return 0;
    const WAVEFORMATEXTENSIBLE ext = platform::media::LoadWaveFormatExtensible(raw);
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
        return WAVE_FORMAT_IEEE_FLOAT;
    if (ext.SubFormat == MEDIASUBTYPE_PCM)
        return WAVE_FORMAT_PCM;
    return 0;
}

class FileBytes final : public IAudioFileBytes {
public:
    // A file that did not open keeps a size of 0, as does one whose end position cannot be told
    // (tellg gives -1).
    explicit FileBytes(const std::u16string& path)
        : m_file(platform::text::toUtf8(path), std::ios::binary) {
        if (m_file) {
            m_file.seekg(0, std::ios::end);
            const std::streamoff size = m_file.tellg();
            m_size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
        }
    }
    bool IsOpen() const { return static_cast<bool>(m_file); }
    std::uint64_t Size() const override { return m_size; }
    bool ReadAt(std::uint64_t offset, void* out, std::size_t count) const override {
        // The offset is checked first so that the subtraction cannot wrap, whatever offset a
        // damaged header led to.
        if (offset > m_size || count > m_size - offset)
            return false;
        // A read that failed earlier leaves its error bits set, and seekg would then do nothing.
        // The stream is mutable because reading moves its position, so one object must not be read
        // by two threads at once.
        m_file.clear();
        m_file.seekg(static_cast<std::streamoff>(offset));
        return static_cast<bool>(m_file.read(static_cast<char*>(out), static_cast<std::streamsize>(count)));
    }

private:
    mutable std::ifstream m_file;
    std::uint64_t m_size = 0;
};

std::u16string FieldText(const std::vector<std::uint8_t>& record, std::size_t offset, std::size_t length) {
    if (offset >= record.size())
        return {};
    // A record that ends inside the field gives the part that is there; one that ends before it
    // gives an empty text.
    const std::size_t room = std::min(length, record.size() - offset);
    const char* start = reinterpret_cast<const char*>(record.data() + offset);
    const std::size_t used = static_cast<std::size_t>(std::find(start, start + room, '\0') - start);
    return platform::text::fromAnsi(std::string_view(start, used));
}

}  // namespace

HRESULT ReadWaveFileInfo(const IAudioFileBytes& bytes, AudioFileInfo* info) {
    if (info == nullptr)
        return E_POINTER;
    unsigned char riff[kRiffHeaderBytes];
    // Bytes 4 to 7 lie between the two marks and hold the form's length, which does not count the
    // first 8 bytes; hence the 8 added below.
    if (bytes.Size() < kRiffHeaderBytes || !bytes.ReadAt(0, riff, sizeof riff) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return S_FALSE;
    // The form's own length is not trusted beyond the file's.
    const std::uint64_t end = std::min<std::uint64_t>(bytes.Size(), std::uint64_t{GetLe32(riff + 4)} + 8);
    AudioFileInfo out;
    out.isWave = true;

    ChunkPlace fmt;
    if (!FindChunk(bytes, kRiffHeaderBytes, end, "fmt ", &fmt) || !fmt.whole ||
        fmt.size < platform::media::kWaveFormatBaseBytes)
        return kBrokenAudioFile;
    // Zeroed, because LoadWaveFormat is given the whole buffer even when the chunk filled just 16
    // bytes of it.
    unsigned char raw[kLongestFormat] = {};
    const std::size_t rawBytes = static_cast<std::size_t>(std::min<std::uint64_t>(fmt.size, kLongestFormat));
    if (!bytes.ReadAt(fmt.body, raw, rawBytes))
        return kBrokenAudioFile;
    // A format of 16 bytes has no cbSize; the zeros after it stand for one.
    out.format = platform::media::LoadWaveFormat(raw);
    // This also covers a 17-byte format, where `raw` holds one of the two bytes of cbSize and the
    // value would be half a number.
    if (rawBytes < platform::media::kWaveFormatExBytes)
        out.format.cbSize = 0;
    out.nameTag = NameTagOf(out.format, raw, rawBytes);

    // The search starts again at the first chunk, so the order of "fmt " and "data" does not
    // matter. For a cut body the bytes up to `end` count: a body at 44 said to be 1000 long, with
    // `end` at 544, gives 500.
    ChunkPlace data;
    if (!FindChunk(bytes, kRiffHeaderBytes, end, "data", &data))
        return kBrokenAudioFile;
    // A cut recording keeps the samples that are there.
    out.dataBytes = data.whole ? data.size : end - std::min(end, data.body);

    // Optional: without it the call still succeeds. A cut "data" chunk ends the walk, so a record
    // behind one is not found.
    ChunkPlace bext;
    if (FindChunk(bytes, kRiffHeaderBytes, end, "bext", &bext)) {
        if (!bext.whole || bext.size > kLongestBroadcastChunk)
            return kBrokenAudioFile;
        out.broadcastWave.resize(static_cast<std::size_t>(bext.size));
        if (bext.size > 0 && !bytes.ReadAt(bext.body, out.broadcastWave.data(), out.broadcastWave.size()))
            return kBrokenAudioFile;
        out.hasBroadcastWave = true;
    }
    *info = std::move(out);
    return S_OK;
}

HRESULT ReadAudioFileInfo(const std::u16string& path, AudioFileInfo* info) {
    if (info == nullptr)
        return E_POINTER;
    {
        // The block closes this handle before the media detector is given the same path.
        FileBytes file(path);
        if (!file.IsOpen())
            return E_ACCESSDENIED;
        const HRESULT hr = ReadWaveFileInfo(file, info);
        if (hr != S_FALSE)
            return hr;
    }
    AM_MEDIA_TYPE type{};
    HRESULT hr = GetMediaStreamType(path.c_str(), MEDIATYPE_Audio, &type);
    if (FAILED(hr))
        return hr;
    AudioFileInfo out;
    bool usable = false;
    if (type.formattype == FORMAT_MediaCodec && type.pbFormat && type.cbFormat >= sizeof(MEDIA_CODEC_FORMAT)) {
        // A compressed stream as the file source describes it.
        MEDIA_CODEC_FORMAT codec{};
        std::memcpy(&codec, type.pbFormat, sizeof codec);
        // The raw depth wins when known: 24-bit samples coded in 32 bits are reported as 24.
        const int bits = codec.bitsPerRawSample > 0 ? codec.bitsPerRawSample : codec.bitsPerCodedSample;
        // The tag field has 16 bits, so a larger codec tag, such as a four-character code, cannot
        // be stored and the tag is derived from the codec id instead.
        out.format.wFormatTag = codec.codecTag != 0 && codec.codecTag <= 0xFFFF
                                    ? static_cast<std::uint16_t>(codec.codecTag)
                                    : platform::media::WaveFormatTagOfCodec(codec.codecId);
        out.format.nChannels = static_cast<std::uint16_t>(std::clamp(codec.channels, 0, 0xFFFF));
        out.format.nSamplesPerSec = static_cast<std::uint32_t>(std::max(codec.sampleRate, 0));
        out.format.wBitsPerSample = static_cast<std::uint16_t>(std::clamp(bits, 0, 0xFFFF));
        out.format.nBlockAlign = static_cast<std::uint16_t>(std::clamp(codec.blockAlign, 0, 0xFFFF));
        out.nameTag = out.format.wFormatTag;
        usable = true;
    } else if (type.pbFormat != nullptr && type.cbFormat >= platform::media::kWaveFormatBaseBytes) {
        unsigned char raw[kLongestFormat] = {};
        const std::size_t rawBytes = std::min<std::size_t>(type.cbFormat, kLongestFormat);
        std::memcpy(raw, type.pbFormat, rawBytes);
        out.format = platform::media::LoadWaveFormat(raw);
        out.nameTag = NameTagOf(out.format, raw, rawBytes);
        usable = true;
    }
    // Both branches have copied what they need out of pbFormat by now; the block must not be read
    // after this.
    FreeMediaType(type);
    if (!usable)
        return kBrokenAudioFile;
    double seconds = 0.0;
    // A length that is unknown, zero or not a number leaves `seconds` at 0.0, and the call still
    // succeeds with the format alone.
    if (SUCCEEDED(GetMediaStreamLength(path.c_str(), MEDIATYPE_Audio, &seconds)) && seconds > 0.0 &&
        seconds < 1e9)
        out.seconds = seconds;
    *info = std::move(out);
    return S_OK;
}

void AudioFileLength(const AudioFileInfo& info, std::uint64_t* frames, std::uint64_t* hundredths) {
    std::uint64_t f = 0;
    std::uint64_t h = 0;
    if (info.isWave) {
        // For 16 bits and 2 channels a frame is 4 bytes, so 176400 bytes are 44100 frames, or 100
        // hundredths at 44100 Hz. The lower bounds of 1 keep both divisions defined when the
        // header gives zero bits, channels or rate.
        const std::uint64_t frameBytes =
            std::max<std::uint64_t>(1, std::uint64_t{info.format.wBitsPerSample} * info.format.nChannels / 8);
        f = info.dataBytes / frameBytes;
        h = f * 100 / std::max<std::uint64_t>(1, info.format.nSamplesPerSec);
    } else {
        f = static_cast<std::uint64_t>(info.format.nSamplesPerSec * info.seconds);
        h = static_cast<std::uint64_t>(info.seconds * 100.0);
    }
    if (frames)
        *frames = f;
    if (hundredths)
        *hundredths = h;
}

BroadcastWaveTexts ReadBroadcastWaveTexts(const std::vector<std::uint8_t>& record) {
    // The fields lie back to back from offset 0: 256, 32, 32, 10 and 8 bytes, which puts the time
    // reference at 338.
    BroadcastWaveTexts texts;
    texts.description = FieldText(record, 0, 256);
    texts.originator = FieldText(record, 256, 32);
    texts.originatorReference = FieldText(record, 288, 32);
    texts.date = FieldText(record, 320, 10);
    texts.time = FieldText(record, 330, 8);
    // Two 32-bit halves, low half first, end at byte 346; a shorter record keeps the reference at
    // 0.
    if (record.size() >= 346)
        texts.timeReference = std::uint64_t{GetLe32(record.data() + 338)} |
                              (std::uint64_t{GetLe32(record.data() + 342)} << 32);
    return texts;
}
