// The encoder library's build engine: the steps the exports drive (pins found
// by MIME type, clip properties, target settings, the audio pin's input
// properties, media samples, preparing, encoding and the closing call), over
// FFmpeg's RealAudio 1.0 (14.4K) encoder and RealMedia muxer. That codec
// takes 8 kHz mono 16-bit audio, so every input is mixed down to one channel
// and resampled with libswresample. Title, author and copyright go into the
// file's content description. Audiences, the target code, the audio format
// index and the clip options are kept but select nothing: one format exists.
// One engine encodes one file; everything runs on the caller's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/hresult.h"

namespace tavrenc {

inline constexpr char kMimeRealAudio[] = "audio/x-pn-realaudio";
inline constexpr char kMimeRealVideo[] = "video/x-pn-realvideo";
inline constexpr char kMimeRealEvent[] = "application/x-pn-realevent";
inline constexpr char kMimeImageMap[] = "application/x-pn-imagemap";
// The pin enumerator's answer after the last pin.
inline constexpr HRESULT kNoMorePins = 0x00040012;
// A media sample's flag: the last buffer of the input.
inline constexpr std::uint32_t kSampleLast = 2;

// One buffer of input audio as the source hands it on; the data stay the
// source's and must outlive the encode call.
class MediaSample {
public:
    HRESULT SetBuffer(const std::uint8_t* data, std::uint32_t size, std::uint32_t startMs,
                      std::uint32_t flags);
    const std::uint8_t* data() const { return data_; }
    std::uint32_t size() const { return size_; }
    std::uint32_t startMs() const { return startMs_; }
    std::uint32_t flags() const { return flags_; }

private:
    const std::uint8_t* data_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t startMs_ = 0;
    std::uint32_t flags_ = 0;
};

// The input format of the audio pin.
struct AudioInputProperties {
    std::int32_t channels = 0;
    std::int32_t sampleRate = 0;
    std::int32_t bitsPerSample = 0;
};

struct ClipProperties {
    std::string title;
    std::string author;
    std::string copyright;
    std::int32_t option1 = 0;
    std::int32_t option2 = 0;
    std::int32_t option3 = 0;
    std::int32_t fixed6 = -1;  // the two fixed settings the library makes
    std::int32_t fixed4 = -1;
    std::string outputPath;
};

struct TargetSettings {
    std::int32_t videoQuality = -1;
    std::int32_t audioFormat = 0;
    bool audiencesCleared = false;
    std::vector<std::int32_t> audiences;
    std::int32_t targetCode = 0;
};

class BuildEngine;

class BuildPin {
public:
    BuildPin(BuildEngine& engine, const char* mime) : engine_(engine), mime_(mime) {}
    // Copies the MIME type with its zero into `buffer`; E_INVALIDARG when it does not fit.
    HRESULT GetMimeType(char* buffer, std::uint32_t size) const;
    AudioInputProperties& InputProperties() { return input_; }
    // Bytes of input the pin takes best in one sample: a tenth of a second.
    HRESULT GetSuggestedInputSize(std::uint32_t* size) const;
    HRESULT Encode(const MediaSample& sample);

private:
    BuildEngine& engine_;
    const char* mime_;
    AudioInputProperties input_;
};

class PinEnumerator {
public:
    explicit PinEnumerator(std::vector<BuildPin*> pins) : pins_(std::move(pins)) {}
    HRESULT First(BuildPin** pin);
    HRESULT Next(BuildPin** pin);

private:
    std::vector<BuildPin*> pins_;
    std::size_t next_ = 0;
};

class BuildEngine {
public:
    static HRESULT Create(std::unique_ptr<BuildEngine>* engine);
    ~BuildEngine();
    BuildEngine(const BuildEngine&) = delete;
    BuildEngine& operator=(const BuildEngine&) = delete;

    // The folders block: NUL-separated "name=folder" entries ended by an
    // empty one, at most `size` bytes. Kept process-wide.
    static HRESULT SetDllAccessPath(const char* block, std::size_t size);
    static std::map<std::string, std::string> DllAccessPaths();

    PinEnumerator GetPinEnumerator();
    HRESULT SetOutputMimeType(const char* mime, bool on);
    bool OutputsMimeType(const std::string& mime) const;
    // The two engine settings the library makes before the clip's.
    HRESULT SetEngineOption(int operation, std::int32_t value);
    ClipProperties& GetClipProperties() { return clip_; }
    TargetSettings& GetTargetSettings() { return target_; }

    // Opens the output file and the encoder for the audio pin's input format.
    HRESULT PrepareToEncode();
    // The closing call: flushes the encoder and finishes the file.
    HRESULT Done();

    // Samples of 8 kHz output written so far.
    std::int64_t EncodedSamples() const;

private:
    friend class BuildPin;
    BuildEngine();
    HRESULT EncodeSample(const BuildPin& pin, const MediaSample& sample);

    struct Output;
    std::unique_ptr<Output> out_;
    std::vector<std::unique_ptr<BuildPin>> pins_;
    std::map<std::string, bool> mimeOn_;
    std::map<int, std::int32_t> options_;
    ClipProperties clip_;
    TargetSettings target_;
};

}  // namespace tavrenc
