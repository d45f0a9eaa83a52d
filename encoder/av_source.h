// The encoder library's input: the first audio stream of a file, read as
// PCM sample frames in buffers of a fixed size and handed to the build
// engine's media sample. CWinAVISource reads through libavformat; integer
// PCM of 8, 16, 24 or 32 bits is taken as stored.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/build_engine.h"
#include "platform/com/hresult.h"

struct AVFormatContext;
struct AVPacket;

namespace tavrenc {

class CAVSource {
public:
    virtual ~CAVSource() = default;
    virtual HRESULT Open(const char* path) = 0;
    virtual HRESULT Close() = 0;
    // The first audio stream: its duration in ms (length x 1000 / rate).
    virtual HRESULT OpenAudio(std::uint32_t* durationMs) = 0;
    virtual HRESULT GetAudioFormat(std::int32_t* channels, std::int32_t* rate,
                                   std::int32_t* bits) = 0;
    // A buffer of `size` bytes, the read position at frame 0, the first buffer read.
    virtual HRESULT StartAudio(MediaSample* sample, std::uint32_t size) = 0;
    // The next buffer, zero-filled past the input's end, handed to `sample`
    // with its start time; flagged last when it reaches the duration.
    virtual HRESULT ReadAudio(MediaSample* sample) = 0;
    // The end time of the last buffer read.
    virtual HRESULT GetAudioTime(std::uint32_t* ms) = 0;
    // Frees the buffer and the stream.
    virtual void Release() = 0;
};

class CWinAVISource final : public CAVSource {
public:
    CWinAVISource() = default;
    ~CWinAVISource() override;
    CWinAVISource(const CWinAVISource&) = delete;
    CWinAVISource& operator=(const CWinAVISource&) = delete;

    HRESULT Open(const char* path) override;
    HRESULT Close() override;
    HRESULT OpenAudio(std::uint32_t* durationMs) override;
    HRESULT GetAudioFormat(std::int32_t* channels, std::int32_t* rate, std::int32_t* bits) override;
    HRESULT StartAudio(MediaSample* sample, std::uint32_t size) override;
    HRESULT ReadAudio(MediaSample* sample) override;
    HRESULT GetAudioTime(std::uint32_t* ms) override;
    void Release() override;

private:
    std::uint32_t FrameToMs(std::uint64_t frame) const;
    // Reads packets until `bytes` are pending or the stream ends.
    void Fill(std::size_t bytes);

    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    std::int32_t channels_ = 0;
    std::int32_t rate_ = 0;
    std::int32_t bits_ = 0;
    std::uint32_t frameBytes_ = 0;
    std::uint64_t lengthFrames_ = 0;
    std::uint32_t durationMs_ = 0;
    std::uint64_t position_ = 0;
    std::uint32_t lastEndMs_ = 0;
    bool packetsRead_ = false;
    bool streamEnded_ = false;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace tavrenc
