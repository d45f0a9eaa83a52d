// The drivers behind the ASIO host layer. A driver keeps one double buffer of 32-bit words per
// channel the host asked for, and its clock (the JACK process callback, or a thread on the
// installed clock) calls switchTo(): inputs are filled before bufferSwitch, outputs taken
// after it. The host's calls arrive on its own threads, one at a time (the host layer
// serialises them), except getSamplePosition and outputReady, which a buffer switch may call
// on the driver's thread; switchTo and message run on the driver's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/asio.h"

namespace platform::audio::detail {

struct AsioChannel {
    bool input = false;
    std::int32_t number = 0;
    std::vector<std::int32_t> halves;  // two buffers of bufferFrames words
    std::int32_t* half(int index) { return halves.data() + index * (halves.size() / 2); }
};

class AsioDriver {
public:
    virtual ~AsioDriver() = default;

    ASIOError init(ASIODriverInfo* info);
    ASIOError getChannels(std::int32_t* inputs, std::int32_t* outputs);
    ASIOError getLatencies(std::int32_t* input, std::int32_t* output);
    ASIOError getBufferSize(std::int32_t* min, std::int32_t* max, std::int32_t* preferred,
                            std::int32_t* granularity);
    ASIOError canSampleRate(ASIOSampleRate rate);
    ASIOError getSampleRate(ASIOSampleRate* rate);
    ASIOError setSampleRate(ASIOSampleRate rate);
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp);
    ASIOError getChannelInfo(ASIOChannelInfo* info);
    ASIOError createBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t frames,
                            ASIOCallbacks* callbacks);
    ASIOError disposeBuffers();
    ASIOError start();
    ASIOError stop();
    virtual ASIOError outputReady() { return ASE_NotPresent; }

protected:
    // What a driver tells about itself when it is initialised.
    struct Shape {
        std::string name;
        std::vector<std::string> inputNames;
        std::vector<std::string> outputNames;
        std::int32_t bufferFrames = 0;
        double rate = 0.0;
        ASIOSampleType sampleType = ASIOSTInt32LSB;
        double otherRate = 0.0;
    };
    virtual ASIOError open(Shape& shape) = 0;
    virtual bool connect(std::vector<AsioChannel>& channels) = 0;  // buffers were created
    virtual void disconnect() = 0;                                  // before they go
    virtual bool run(bool running) = 0;                             // start or stop switching
    virtual bool alive() const { return true; }
    // Brings the buffer size and rate up to date before the host reads them (a server may
    // have changed them since).
    virtual void refreshShape(Shape& shape) { (void)shape; }

    // On the driver's thread, once per period: the index of the half that the host fills now.
    // The inputs of that half must already be in place.
    void switchTo(int index);
    // Tells the host something (asioMessage) from the driver's thread; 0 without callbacks.
    std::int32_t message(std::int32_t selector, std::int32_t value);
    bool buffersExist() const { return callbacks_.load(std::memory_order_acquire) != nullptr; }
    std::vector<AsioChannel>& channels() { return channels_; }
    Shape& shape() { return shape_; }
    void setBufferFrames(std::int32_t frames) { shape_.bufferFrames = frames; }
    void setRate(double rate) { shape_.rate = rate; }

private:
    Shape shape_;
    std::atomic<bool> initialised_{false};
    std::atomic<bool> running_{false};
    std::atomic<ASIOCallbacks*> callbacks_{nullptr};
    std::vector<AsioChannel> channels_;
    std::atomic<std::uint64_t> samples_{0};
    std::atomic<std::uint64_t> switchFrames_{0};  // the frames of the buffers that exist
    std::atomic<std::int64_t> stampNs_{0};
};

std::unique_ptr<AsioDriver> makeJackAsioDriver();
bool jackServerAnswers();
std::uint64_t jackAsioXruns();

}  // namespace platform::audio::detail
