// What the wave API asks of each device backend (ALSA, loopback, file, simulated): its devices
// per direction, and opening one as a stream that moves frames. The API's service thread does
// the queueing, pacing and completions; a stream only moves bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/wave.h"

namespace platform::audio::detail {

enum class BackendKind : std::uint16_t { Alsa = 1, Loopback, File, Simulated };

struct DeviceInfo {
    BackendKind backend = BackendKind::Loopback;
    std::string key;  // identifies the device within its backend across snapshots
    std::u16string name;
    std::uint16_t maxChannels = 2;
    std::uint32_t support = 0;
};

// Transfer results besides a frame count.
inline constexpr long kTransferVanished = -1;  // the device is gone for good

// One open device. transfer() runs on the service thread only; the rest is set at open.
class Stream {
public:
    virtual ~Stream() = default;
    // Devices that return at once (no hardware clock behind them) are paced by the installed
    // clock; the others block in transfer() until the hardware took or gave the frames.
    virtual bool paced() const = 0;
    virtual std::uint32_t transferFrames() const = 0;
    // An output consumes `frames` frames from data, an input fills them. Answers the frames
    // moved (all of them) or kTransferVanished.
    virtual long transfer(std::uint8_t* data, std::uint32_t frames) = 0;
    // Playing or recording stops (pause, stop, reset) or goes on.
    virtual void setRunning(bool running) { (void)running; }
    // Asks a transfer that waits for something (a loopback input waiting for its output) to
    // return now; any thread. A transfer that was cancelled fills what it lacks with silence.
    virtual void cancel() {}
    // Misbehaviour of simulated devices.
    virtual std::uint32_t lateMs() const { return 0; }
    virtual bool spuriousSignalAfterChunk() { return false; }
    virtual bool sendsOpenNotice() const { return true; }
    // A call of the API reached the open device (any thread).
    virtual void countCall() {}
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual void enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) = 0;
    // The format passed the general checks. WAVERR_BADFORMAT for one the device cannot take.
    virtual MMRESULT open(const DeviceInfo& device, bool input, const WAVEFORMATEX& format,
                          std::unique_ptr<Stream>& stream) = 0;
};

std::unique_ptr<Backend> makeAlsaBackend();

// ALSA PCMs that allow mmap access, with what their hw_params offer, for kernel streaming.
struct AlsaMmapPcm {
    std::string key;
    std::u16string name;
    bool playback = false;
    bool capture = false;
    std::uint32_t maxChannels = 0;
    std::uint32_t minBits = 0;
    std::uint32_t maxBits = 0;
    std::uint32_t minRate = 0;
    std::uint32_t maxRate = 0;
};
// The PCMs of sound cards, and the PCMs of `configured` whether or not a card is behind them.
std::vector<AlsaMmapPcm> listAlsaMmapPcms(const std::vector<std::string>& configured = {});
// A stream in MMAP_INTERLEAVED access whose period is `periodFrames` (the hardware may round
// it; the stream's transfer size says what it took).
MMRESULT openAlsaMmapStream(const std::string& key, bool input, const WAVEFORMATEX& format,
                            std::uint32_t periodFrames, std::unique_ptr<Stream>& stream);

// The general format checks: PCM (8, 16, 24, 32 bits), IEEE float (32, 64 bits) or an
// extensible record of either; channels, rate and block align nonzero and consistent.
bool formatIsSound(const WAVEFORMATEX& format);
bool formatIsFloat(const WAVEFORMATEX& format);
// Copies what `format` points at: the extensible record when cbSize says so.
WAVEFORMATEXTENSIBLE copyFormat(const WAVEFORMATEX* format);

// Frames of 10 ms of the format, at least 1.
std::uint32_t tenMsFrames(const WAVEFORMATEX& format);

}  // namespace platform::audio::detail
