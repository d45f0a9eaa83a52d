// The ASIO host layer: the driver list, the loaded driver, the calls on it (one at a time,
// under the host's lock), the parts every driver shares and the simulated drivers.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/asio_driver.h"
#include "platform/system/clock.h"

namespace platform::audio::detail {

namespace {

// Keeps the list of ASIO drivers and the one loaded driver, and passes the host's calls on to it.
// Most calls go through onDriver, which holds the host lock; the two that a buffer switch may make
// read an atomic pointer instead. The driver base class checks state and arguments, owns the
// channel buffers and publishes the callbacks, while a derived driver supplies the clock. The
// order for a host is load, init, create buffers, start, and unloading undoes these steps in
// reverse. Simulated drivers run a thread per start and take requests from tests through shared
// atomic counters.
void copyName(char* dst, std::size_t capacity, const std::string& src) {
    // Longer names are cut to leave room for the terminator: a field of 32 bytes keeps 31
    // characters. The capacity must be at least 1, or the subtraction wraps around.
    std::size_t n = std::min(src.size(), capacity - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// 4294967298, which is 2^32 + 2, becomes hi 1 and lo 2.
ASIOSamples split(std::uint64_t v) {
    return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
}

}  // namespace

// May be called again on an open driver, which then only fills in the record. After a failed open
// the driver stays uninitialised, so a later call tries again.
ASIOError AsioDriver::init(ASIODriverInfo* info) {
    if (info == nullptr) {
        return ASE_InvalidParameter;
    }
    // Opening twice would be wrong for a driver whose open appends to the shape: the simulated one
    // would list its channel names double.
    if (!initialised_) {
        ASIOError e = open(shape_);
        if (e != ASE_OK) {
            copyName(info->errorMessage, sizeof info->errorMessage, "the driver did not open");
            return e;
        }
        initialised_ = true;
    }
    info->driverVersion = 1;
    copyName(info->name, sizeof info->name, shape_.name);
    info->errorMessage[0] = '\0';
    return ASE_OK;
}

ASIOError AsioDriver::getChannels(std::int32_t* inputs, std::int32_t* outputs) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    if (inputs == nullptr || outputs == nullptr) {
        return ASE_InvalidParameter;
    }
    *inputs = static_cast<std::int32_t>(shape_.inputNames.size());
    *outputs = static_cast<std::int32_t>(shape_.outputNames.size());
    return ASE_OK;
}

// Both latencies are reported as one buffer, whatever the driver.
ASIOError AsioDriver::getLatencies(std::int32_t* input, std::int32_t* output) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    refreshShape(shape_);
    if (input == nullptr || output == nullptr) {
        return ASE_InvalidParameter;
    }
    *input = *output = shape_.bufferFrames;
    return ASE_OK;
}

// There is one valid size, so all three sizes are equal and the granularity is 0. createBuffers
// accepts no other value.
ASIOError AsioDriver::getBufferSize(std::int32_t* min, std::int32_t* max,
                                    std::int32_t* preferred, std::int32_t* granularity) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    refreshShape(shape_);
    if (min == nullptr || max == nullptr || preferred == nullptr || granularity == nullptr) {
        return ASE_InvalidParameter;
    }
    *min = *max = *preferred = shape_.bufferFrames;
    *granularity = 0;
    return ASE_OK;
}

// Rates are compared exactly. With a rate of 48000 and an otherRate of 44100, both pass and 96000
// gives ASE_NoClock. An otherRate of zero or below never matches, and the refusal here is
// ASE_NoClock in either case, unlike in setSampleRate.
ASIOError AsioDriver::canSampleRate(ASIOSampleRate rate) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    refreshShape(shape_);
    return rate == shape_.rate || rate == 0.0 || (shape_.otherRate > 0 && rate == shape_.otherRate)
               ? ASE_OK
               : ASE_NoClock;
}

ASIOError AsioDriver::getSampleRate(ASIOSampleRate* rate) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    refreshShape(shape_);
    if (rate == nullptr) {
        return ASE_InvalidParameter;
    }
    *rate = shape_.rate;
    return ASE_OK;
}

ASIOError AsioDriver::setSampleRate(ASIOSampleRate rate) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    refreshShape(shape_);
    if (rate == 0.0 || rate == shape_.rate) {
        return ASE_OK;  // the external clock is the server's (or the simulation's) own
    }
    if (shape_.otherRate > 0 && rate == shape_.otherRate) {
        // Only the shape changes here; the simulated driver reads the rate when it starts, so a
        // running one keeps its timing.
        shape_.rate = rate;
        return ASE_OK;
    }
    return shape_.otherRate < 0 ? ASE_InvalidMode : ASE_NoClock;
}

// Runs without the host lock, possibly in the middle of a buffer switch, so it touches only
// atomics and the driver's own alive check.
ASIOError AsioDriver::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    if (position == nullptr || stamp == nullptr) {
        return ASE_InvalidParameter;
    }
    if (!running_ || !alive()) {
        return ASE_SPNotAdvancing;
    }
    *position = split(samples_.load(std::memory_order_acquire));
    *stamp = split(static_cast<std::uint64_t>(stampNs_.load(std::memory_order_acquire)));
    return ASE_OK;
}

// The caller sets channel and isInput, and the rest is filled in. A channel counts as active when
// buffers exist for it, whether or not the driver is running.
ASIOError AsioDriver::getChannelInfo(ASIOChannelInfo* info) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    if (info == nullptr) {
        return ASE_InvalidParameter;
    }
    const auto& names = info->isInput != 0 ? shape_.inputNames : shape_.outputNames;
    if (info->channel < 0 || static_cast<std::size_t>(info->channel) >= names.size()) {
        return ASE_InvalidParameter;
    }
    info->isActive = ASIOFalse;
    for (auto& c : channels_) {
        if (c.input == (info->isInput != 0) && c.number == info->channel) {
            info->isActive = ASIOTrue;
        }
    }
    info->channelGroup = 0;
    info->type = shape_.sampleType;
    copyName(info->name, sizeof info->name, names[static_cast<std::size_t>(info->channel)]);
    return ASE_OK;
}

// Checks everything before it changes the driver, then connects, then publishes the callbacks. The
// buffer pointers in infos are valid only after ASE_OK and until disposeBuffers.
ASIOError AsioDriver::createBuffers(ASIOBufferInfo* infos, std::int32_t count,
                                    std::int32_t frames, ASIOCallbacks* callbacks) {
    if (!initialised_) {
        return ASE_NotPresent;
    }
    // The server may have changed its buffer size since the host asked, so the frames argument is
    // checked against the size that holds now.
    refreshShape(shape_);
    if (buffersExist()) {
        return ASE_InvalidMode;
    }
    if (infos == nullptr || callbacks == nullptr || callbacks->bufferSwitch == nullptr ||
        count <= 0 || frames != shape_.bufferFrames) {
        return ASE_InvalidParameter;
    }
    // The channels are built in a local list, so a bad entry halfway through leaves the driver
    // without buffers, as it was.
    std::vector<AsioChannel> made;
    for (std::int32_t k = 0; k < count; ++k) {
        bool input = infos[k].isInput != 0;
        std::int32_t n = infos[k].channelNum;
        const auto& names = input ? shape_.inputNames : shape_.outputNames;
        // A channel may be asked for once per direction: input 0 and output 0 go together, input 0
        // twice does not.
        bool twice = std::any_of(made.begin(), made.end(),
                                 [&](auto& c) { return c.input == input && c.number == n; });
        if (n < 0 || static_cast<std::size_t>(n) >= names.size() || twice) {
            return ASE_InvalidParameter;
        }
        AsioChannel c;
        c.input = input;
        c.number = n;
        // Both halves start as silence. With 64 frames this is 128 words, and half 1 begins at
        // word 64.
        c.halves.assign(2 * static_cast<std::size_t>(frames), 0);
        made.push_back(std::move(c));
    }
    channels_ = std::move(made);
    // The pointers are taken from the final list, which is not changed again until the buffers are
    // disposed.
    for (std::int32_t k = 0; k < count; ++k) {
        infos[k].buffers[0] = channels_[static_cast<std::size_t>(k)].half(0);
        infos[k].buffers[1] = channels_[static_cast<std::size_t>(k)].half(1);
    }
    if (!connect(channels_)) {
        channels_.clear();
        return ASE_HWMalfunction;
    }
    samples_.store(0);
    switchFrames_.store(static_cast<std::uint64_t>(frames));
    // This comes last, because a non-null pointer is what says that buffers exist. The release
    // pairs with the acquire in switchTo, so a switch that sees the callbacks also sees the
    // channels and the frame count.
    callbacks_.store(callbacks, std::memory_order_release);
    return ASE_OK;
}

// The order protects the driver's thread: switching stops first, then the driver disconnects, and
// only then do the callbacks and the memory they write to go away.
ASIOError AsioDriver::disposeBuffers() {
    if (!buffersExist()) {
        return ASE_InvalidMode;
    }
    stop();
    disconnect();
    callbacks_.store(nullptr, std::memory_order_release);
    channels_.clear();
    return ASE_OK;
}

// Needs buffers; starting a running driver does nothing and succeeds, so run(true) is not called
// twice in a row.
ASIOError AsioDriver::start() {
    if (!buffersExist()) {
        return ASE_InvalidMode;
    }
    if (running_) {
        return ASE_OK;
    }
    if (!alive() || !run(true)) {
        return ASE_HWMalfunction;
    }
    running_ = true;
    return ASE_OK;
}

ASIOError AsioDriver::stop() {
    if (!running_) {
        return ASE_OK;  // stopping a stopped driver is no error
    }
    // The flag is cleared only after run returns, so a switch still in progress can go on asking
    // for the sample position.
    run(false);
    running_ = false;
    return ASE_OK;
}

// A switch that arrives before the buffers exist or after they are gone is ignored.
void AsioDriver::switchTo(int index) {
    ASIOCallbacks* cb = callbacks_.load(std::memory_order_acquire);
    if (cb == nullptr) {
        return;
    }
    // The time is stored before the callback and the count is raised after it, so inside a switch
    // the host reads the position where that buffer begins: with 64 frames, 0 in the first switch
    // and 64 in the second.
    stampNs_.store(platform::monotonicNanos(), std::memory_order_release);
    cb->bufferSwitch(index, ASIOTrue);
    samples_.fetch_add(switchFrames_.load(std::memory_order_relaxed), std::memory_order_acq_rel);
}

std::int32_t AsioDriver::message(std::int32_t selector, std::int32_t value) {
    ASIOCallbacks* cb = callbacks_.load(std::memory_order_acquire);
    if (cb == nullptr || cb->asioMessage == nullptr) {
        return 0;
    }
    return cb->asioMessage(selector, value, nullptr, nullptr);
}

namespace {

// What a registered simulated driver is and what a test asked it to do next.
struct SimAsioEntry {
    SimulatedAsioOptions options;
    // The counters hold requests not yet served. A test adds to them on its own thread and the
    // driver takes them off one at a time, so they are atomic rather than guarded by a lock.
    std::atomic<int> resets{0};
    std::atomic<int> resyncs{0};
    std::atomic<int> slowSwitches{0};
    std::atomic<std::uint32_t> lateMs{0};
    std::atomic<int> resetsOnStart{0};
    std::atomic<int> starts{0};
};

// Runs one thread per start, which waits on the installed clock and calls switchTo. The entry is
// shared with the host's list, so it outlives its removal from there while this driver is loaded.
class SimAsioDriver final : public AsioDriver {
public:
    explicit SimAsioDriver(std::shared_ptr<SimAsioEntry> entry) : entry_(std::move(entry)) {}
    // The thread has to be joined while this object is still whole, since it uses the members
    // below and destroying a joinable thread ends the program.
    ~SimAsioDriver() override { run(false); }

    ASIOError outputReady() override { return ASE_OK; }

protected:
    ASIOError open(Shape& s) override {
        const auto& o = entry_->options;
        s.name = o.name;
        for (std::int32_t i = 0; i < o.inputs; ++i) {
            s.inputNames.push_back("In " + std::to_string(i + 1));
        }
        for (std::int32_t i = 0; i < o.outputs; ++i) {
            s.outputNames.push_back("Out " + std::to_string(i + 1));
        }
        s.bufferFrames = o.bufferFrames;
        s.rate = o.rate;
        s.sampleType = o.sampleType;
        s.otherRate = o.otherRate;
        return ASE_OK;
    }
    // Nothing to connect: the loop works directly on the channel buffers that the base class owns.
    bool connect(std::vector<AsioChannel>&) override { return true; }
    void disconnect() override {}

    // Stopping joins the thread and therefore waits for the switch in progress, after which no
    // callback can come. For that reason it must not be called on the driver's own thread.
    // Stopping without a thread does nothing.
    bool run(bool running) override {
        if (running) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                // A previous stop left this set, and the new thread would end at once if it were
                // not cleared before the thread starts.
                quit_ = false;
            }
            // The run starts now, on the caller's clock reading, not when the thread gets going.
            // Buffer size and rate are taken now: the host may not change them while running.
            entry_->starts.fetch_add(1);
            // The request goes out before the thread exists, so the host receives it on the thread
            // that called start. Testing and then subtracting is enough, because nothing else
            // takes from this counter.
            if (entry_->resetsOnStart.load() > 0) {
                entry_->resetsOnStart.fetch_sub(1);
                message(kAsioResetRequest, 0);
            }
            std::int64_t base = platform::monotonicNanos();
            auto frames = static_cast<std::uint64_t>(shape().bufferFrames);
            double rate = shape().rate;
            thread_ = std::thread([this, base, frames, rate] { loop(base, frames, rate); });
        } else if (thread_.joinable()) {
            {
                std::lock_guard<std::mutex> hold(mutex_);
                // The flag changes under the mutex that the waiting thread uses, so the wake-up
                // cannot fall between its check and its wait.
                quit_ = true;
                cv_.notify_all();
            }
            thread_.join();
        }
        return true;
    }

private:
    // Switch k is due when its period ends; a slow switch comes that much later, and the
    // following ones keep their own times.
    void loop(std::int64_t base, std::uint64_t frames, double rate) {
        const double nsPerFrame = 1e9 / rate;
        for (std::uint64_t k = 0;; ++k) {
            // Each time is computed from the base, so neither rounding nor a late switch adds up.
            // At 48000 Hz with 64 frames, the switches are due 1333333 ns and 2666666 ns after the
            // base.
            std::int64_t due =
                base + static_cast<std::int64_t>(static_cast<double>((k + 1) * frames) * nsPerFrame);
            if (entry_->slowSwitches.load() > 0) {
                entry_->slowSwitches.fetch_sub(1);
                // Milliseconds to nanoseconds: lateMs 5 moves this switch alone by 5000000 ns.
                due += std::int64_t{entry_->lateMs.load()} * 1'000'000;
            }
            // A true result means that a stop was requested, and the thread ends without another
            // switch.
            if (platform::detail::waitUntil(mutex_, cv_, due, [&] { return quit_; })) {
                return;
            }
            int index = static_cast<int>(k & 1);
            // The inputs must be in place before the host is called, as switchTo requires.
            loopOutputsToInputs(index);
            switchTo(index);
            // Requests go out after the switch, one of each kind per period at most; two pending
            // resets take two periods.
            if (entry_->resets.load() > 0) {
                entry_->resets.fetch_sub(1);
                message(kAsioResetRequest, 0);
            }
            if (entry_->resyncs.load() > 0) {
                entry_->resyncs.fetch_sub(1);
                message(kAsioResyncRequest, 0);
            }
        }
    }

    // Input n gets what output n held one switch before.
    void loopOutputsToInputs(int index) {
        auto& all = channels();
        for (auto& in : all) {
            if (!in.input) {
                continue;
            }
            std::int32_t* dst = in.half(index);
            std::size_t frames = in.halves.size() / 2;
            auto out = std::find_if(all.begin(), all.end(),
                                    [&](auto& c) { return !c.input && c.number == in.number; });
            // An input has no source when the host made no buffer for the output of the same
            // number, for example input 3 beside two outputs. It is cleared, because the half
            // still holds older samples.
            if (out == all.end()) {
                std::fill(dst, dst + frames, 0);
            } else {
                std::copy_n(out->half(1 - index), frames, dst);
            }
        }
    }

    std::shared_ptr<SimAsioEntry> entry_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool quit_ = false;
    std::thread thread_;
};

// The mutex is recursive because functions that hold it call others that take it again, as
// loadAsioDriver and ASIOExit do with removeCurrentDriver.
struct HostState {
    std::recursive_mutex mutex;
    bool listed = false;
    std::vector<std::string> names;
    std::vector<std::shared_ptr<SimAsioEntry>> sims;
    std::unique_ptr<AsioDriver> driver;
    // The loaded driver for the calls that a buffer switch makes, which take no lock.
    std::atomic<AsioDriver*> current{nullptr};

    // Rebuilds the whole list, asking for the JACK server anew, so indices may shift. When the
    // server answers, "JACK" has index 0 and the simulated drivers follow in the order they were
    // added.
    void listLocked() {
        names.clear();
        if (jackServerAnswers()) {
            names.push_back("JACK");
        }
        for (auto& s : sims) {
            names.push_back(s->options.name);
        }
        listed = true;
    }
    void ensureLocked() {
        if (!listed) {
            listLocked();
        }
    }
    // When two drivers share a name, the one added first is found, both for loading and for the
    // injected requests.
    std::shared_ptr<SimAsioEntry> simNamed(const std::string& name) {
        for (auto& s : sims) {
            if (s->options.name == name) {
                return s;
            }
        }
        return nullptr;
    }
};

HostState& host() {
    static HostState h;
    return h;
}

// Holds the lock for the whole call. ASIOStop thus waits for the driver's thread with the lock
// held, so a buffer switch must not make any call that comes through here.
template <class Call>
ASIOError onDriver(Call call) {
    auto& h = host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    return h.driver != nullptr ? call(*h.driver) : ASE_NotPresent;
}

}  // namespace
}  // namespace platform::audio::detail

using platform::audio::detail::AsioDriver;
using platform::audio::detail::host;
using platform::audio::detail::onDriver;

int asioGetNumDev() {
    auto& h = host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    h.ensureLocked();
    return static_cast<int>(h.names.size());
}

// The list is built here too if needed, so asking for the count first is not required. A name that
// is too long is cut and still counts as success.
std::int32_t asioGetDriverName(int index, char* name, int maxLength) {
    auto& h = host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    h.ensureLocked();
    if (name == nullptr || maxLength <= 0 || index < 0 ||
        static_cast<std::size_t>(index) >= h.names.size()) {
        return -1;
    }
    platform::audio::detail::copyName(name, static_cast<std::size_t>(maxLength),
                                      h.names[static_cast<std::size_t>(index)]);
    return 0;
}

bool loadAsioDriver(const char* name) {
    auto& h = host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    // The old driver goes first, even if the new name then turns out to be unknown; after a false
    // result no driver is loaded.
    removeCurrentDriver();
    h.ensureLocked();
    if (name == nullptr ||
        std::find(h.names.begin(), h.names.end(), std::string(name)) == h.names.end()) {
        return false;
    }
    // Simulated drivers are looked up before JACK, so one that a test named "JACK" takes its
    // place.
    if (auto sim = h.simNamed(name)) {
        h.driver = std::make_unique<platform::audio::detail::SimAsioDriver>(sim);
    } else {
        h.driver = platform::audio::detail::makeJackAsioDriver();
    }
    // Makes the driver visible to the calls without a lock. It is not initialised yet, so
    // getSamplePosition answers ASE_NotPresent until ASIOInit succeeds.
    h.current.store(h.driver.get(), std::memory_order_release);
    return true;
}

// Does nothing when no driver is loaded.
void removeCurrentDriver() {
    auto& h = host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    if (h.driver != nullptr) {
        // Disposing comes before the pointer is cleared, so the last switch can still reach its
        // driver, and before the reset, so the object goes only after switching has stopped.
        // Without buffers the call returns an error that does not matter here.
        h.driver->disposeBuffers();
        h.current.store(nullptr, std::memory_order_release);
        h.driver.reset();
    }
}

ASIOError ASIOInit(ASIODriverInfo* info) {
    return onDriver([&](AsioDriver& d) { return d.init(info); });
}
// Answers ASE_NotPresent on a second call, while removeCurrentDriver itself reports nothing.
ASIOError ASIOExit() {
    auto& h = host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    if (h.driver == nullptr) {
        return ASE_NotPresent;
    }
    removeCurrentDriver();
    return ASE_OK;
}
ASIOError ASIOStart() {
    return onDriver([](AsioDriver& d) { return d.start(); });
}
ASIOError ASIOStop() {
    return onDriver([](AsioDriver& d) { return d.stop(); });
}
ASIOError ASIOGetChannels(std::int32_t* in, std::int32_t* out) {
    return onDriver([&](AsioDriver& d) { return d.getChannels(in, out); });
}
ASIOError ASIOGetLatencies(std::int32_t* in, std::int32_t* out) {
    return onDriver([&](AsioDriver& d) { return d.getLatencies(in, out); });
}
ASIOError ASIOGetBufferSize(std::int32_t* min, std::int32_t* max, std::int32_t* pref,
                            std::int32_t* gran) {
    return onDriver([&](AsioDriver& d) { return d.getBufferSize(min, max, pref, gran); });
}
ASIOError ASIOCanSampleRate(ASIOSampleRate rate) {
    return onDriver([&](AsioDriver& d) { return d.canSampleRate(rate); });
}
ASIOError ASIOGetSampleRate(ASIOSampleRate* rate) {
    return onDriver([&](AsioDriver& d) { return d.getSampleRate(rate); });
}
ASIOError ASIOSetSampleRate(ASIOSampleRate rate) {
    return onDriver([&](AsioDriver& d) { return d.setSampleRate(rate); });
}
// These two are called from inside buffer switches: no lock, so that a host thread stopping
// the driver (which waits for the switch in progress) cannot wait on the switch.
ASIOError ASIOGetSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) {
    AsioDriver* d = host().current.load(std::memory_order_acquire);
    return d != nullptr ? d->getSamplePosition(position, stamp) : ASE_NotPresent;
}
ASIOError ASIOGetChannelInfo(ASIOChannelInfo* info) {
    return onDriver([&](AsioDriver& d) { return d.getChannelInfo(info); });
}
ASIOError ASIOCreateBuffers(ASIOBufferInfo* infos, std::int32_t count, std::int32_t frames,
                            ASIOCallbacks* callbacks) {
    return onDriver([&](AsioDriver& d) { return d.createBuffers(infos, count, frames, callbacks); });
}
ASIOError ASIODisposeBuffers() {
    return onDriver([](AsioDriver& d) { return d.disposeBuffers(); });
}
// ASE_NotPresent either way: no driver here has a panel.
ASIOError ASIOControlPanel() {
    return onDriver([](AsioDriver&) { return ASE_NotPresent; });
}
ASIOError ASIOOutputReady() {
    AsioDriver* d = host().current.load(std::memory_order_acquire);
    return d != nullptr ? d->outputReady() : ASE_NotPresent;
}

namespace platform::audio {

// Only the names are renewed; a loaded driver stays loaded even if its name is gone from the list.
void RefreshAsioDrivers() {
    auto& h = detail::host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    h.listLocked();
}

void AddSimulatedAsioDriver(SimulatedAsioOptions options) {
    auto& h = detail::host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    auto e = std::make_shared<detail::SimAsioEntry>();
    e->options = std::move(options);
    h.sims.push_back(std::move(e));
    h.listLocked();
}

void RemoveSimulatedAsioDrivers() {
    auto& h = detail::host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    // A loaded simulated driver keeps its entry and goes on running, but its name is no longer
    // found, so injected requests do not reach it.
    h.sims.clear();
    h.listLocked();
}

// Requests add up and wait in the entry until a running driver serves them; an unknown name is
// ignored. This holds for the resync below as well.
void InjectAsioReset(const std::string& driver) {
    auto& h = detail::host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    if (auto s = h.simNamed(driver)) {
        s->resets.fetch_add(1);
    }
}

void InjectAsioResync(const std::string& driver) {
    auto& h = detail::host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    if (auto s = h.simNamed(driver)) {
        s->resyncs.fetch_add(1);
    }
}

void InjectAsioSlowSwitches(const std::string& driver, int count, std::uint32_t lateMs) {
    auto& h = detail::host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    if (auto s = h.simNamed(driver)) {
        // The delay is stored before the count, so the driver's thread cannot see the new count
        // with the old delay. Both replace earlier values instead of adding to them.
        s->lateMs.store(lateMs);
        s->slowSwitches.store(count);
    }
}

void InjectAsioResetOnStart(const std::string& driver) {
    auto& h = detail::host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    if (auto s = h.simNamed(driver)) {
        s->resetsOnStart.fetch_add(1);
    }
}

// The count belongs to the entry, not to the loaded driver, so loading the driver again does not
// reset it. An unknown name gives 0.
int SimulatedAsioStarts(const std::string& driver) {
    auto& h = detail::host();
    std::lock_guard<std::recursive_mutex> hold(h.mutex);
    auto s = h.simNamed(driver);
    return s != nullptr ? s->starts.load() : 0;
}

std::uint64_t AsioXrunCount() { return detail::jackAsioXruns(); }

}  // namespace platform::audio
