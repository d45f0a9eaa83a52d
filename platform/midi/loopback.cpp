/*
 * Connects each output to an input of the same pair by a direct call, with no queue or thread in
 * between. A send runs on the sender's thread: it is logged first, then passed through the pair's
 * input lock and the port's delivery lock into the decoder. The backend finds pairs by key when a
 * device is opened and by index for injection and log access. Its own mutex covers only the list
 * of pairs, and is released before an event is delivered.
 */
#include "platform/midi/loopback.h"

#include <string>

#include "platform/system/clock.h"

namespace platform::midi::detail {

// Shared by the backend's list and by the ports opened on it, so a pair taken off the list lives
// on until its last port closes. The log has its own mutex, so reading it does not wait for a
// delivery.
struct LoopbackBackend::Pair {
    std::string key;
    LoopbackOptions options;

    std::mutex inMutex;
    InputPort* input = nullptr;  // the open input, guarded by inMutex

    std::mutex logMutex;
    std::vector<LoopbackRecord> log;

    // Hands one event to the open input. From inside an input callback (a thru path) the locks
    // are only tried, so that two ports feeding each other never wait on one another.
    void deliver(const std::uint8_t* data, std::size_t size, std::uint32_t nowMs) {
        bool mayWait = !InputPort::insideCallback();
        std::unique_lock<std::mutex> in(inMutex, std::defer_lock);
        if (mayWait) {
            in.lock();
        } else if (!in.try_lock()) {
            return;
        }
        if (input == nullptr) {
            return;
        }
        InputPort* port = input;
        // The delivery lock is requested while inMutex is still held. Were inMutex released first,
        // ~LoopbackIn could clear the input and find the port idle in the gap, and this thread
        // would then use a port whose owner believes it detached.
        auto delivery = port->beginDelivery(mayWait);
        // Released before the callback can run, so a long callback does not keep inMutex from
        // other threads.
        in.unlock();
        if (delivery.owns_lock()) {
            port->deliverLocked(data, size, nowMs);
        }
    }

    void record(bool isLong, const std::uint8_t* data, std::size_t size, std::uint32_t nowMs) {
        std::lock_guard<std::mutex> hold(logMutex);
        log.push_back({nowMs, isLong, std::vector<std::uint8_t>(data, data + size)});
    }
};

namespace {

using Pair = LoopbackBackend::Pair;

class LoopbackOut final : public OutPort {
public:
    explicit LoopbackOut(std::shared_ptr<Pair> pair) : pair_(std::move(pair)) {}

    // Succeeds even when no input is open: the message is then only logged.
    MMRESULT shortMsg(std::uint32_t message) override {
        std::uint8_t bytes[3];
        std::size_t size = unpackShortMessage(message, bytes);
        send(false, bytes, size);
        return MMSYSERR_NOERROR;
    }

    MMRESULT longMsg(MIDIHDR* header) override {
        send(true, reinterpret_cast<const std::uint8_t*>(header->lpData), header->dwBufferLength);
        // The log has copied the bytes and delivery has ended, so the buffer is finished with
        // before the header is marked done.
        setFlags(header, MHDR_DONE, MHDR_INQUEUE);
        return MMSYSERR_NOERROR;
    }

    MMRESULT reset() override {
        // Nothing is queued here to flush; the reset messages take the normal path and so appear
        // in the log too.
        forEachResetMessage([this](std::uint32_t message) { shortMsg(message); });
        return MMSYSERR_NOERROR;
    }

    // A mapper refuses even if its support bits include MIDICAPS_CACHE. Without a hook, a
    // supported request simply succeeds.
    MMRESULT cache(std::uint32_t bankOrPatch, std::uint16_t* words, std::uint32_t flags,
                   bool drum) override {
        const LoopbackOptions& o = pair_->options;
        if ((o.support & MIDICAPS_CACHE) == 0 || o.mapper) {
            return MMSYSERR_NOTSUPPORTED;
        }
        return o.cacheHook ? o.cacheHook(bankOrPatch, words, flags, drum) : MMSYSERR_NOERROR;
    }

private:
    void send(bool isLong, const std::uint8_t* data, std::size_t size) {
        // One reading serves both the log and the input, so their times agree.
        std::uint32_t now = timeGetTime();
        // Logged before delivery, so when a callback sends onward through this pair, the log still
        // shows the cause before its consequence.
        pair_->record(isLong, data, size, now);
        pair_->deliver(data, size, now);
    }

    std::shared_ptr<Pair> pair_;
};

class LoopbackIn final : public InLink {
public:
    LoopbackIn(std::shared_ptr<Pair> pair, InputPort& input) : pair_(std::move(pair)), input_(input) {
        std::lock_guard<std::mutex> hold(pair_->inMutex);
        pair_->input = &input_;
    }
    ~LoopbackIn() override {
        {
            std::lock_guard<std::mutex> hold(pair_->inMutex);
            pair_->input = nullptr;
        }
        // New deliveries can no longer find the port; this waits out one that had already taken
        // the delivery lock.
        input_.waitIdle();
    }

private:
    std::shared_ptr<Pair> pair_;
    InputPort& input_;
};

}  // namespace

LoopbackBackend::LoopbackBackend() {
    LoopbackOptions o;
    o.name = u"Vexil Loopback";
    addPair(std::move(o));
}

LoopbackBackend::~LoopbackBackend() = default;

// Returns the index that inject, log and clearLog take. The constructor's pair has index 0 and key
// "loopback:0", so the first pair added gets 1 and "loopback:1".
std::size_t LoopbackBackend::addPair(LoopbackOptions options) {
    auto pair = std::make_shared<Pair>();
    std::lock_guard<std::mutex> hold(mutex_);
    pair->key = "loopback:" + std::to_string(nextSerial_++);
    pair->options = std::move(options);
    pairs_.push_back(std::move(pair));
    return pairs_.size() - 1;
}

void LoopbackBackend::removeAdded() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Keeps the constructor's pair. The serial is not reset, so a later pair may reuse index 1 but
    // gets a fresh key, and an old DeviceInfo cannot open it by mistake.
    pairs_.resize(1);
}

std::shared_ptr<Pair> LoopbackBackend::pairAt(std::size_t index) {
    std::lock_guard<std::mutex> hold(mutex_);
    return index < pairs_.size() ? pairs_[index] : nullptr;
}

std::shared_ptr<Pair> LoopbackBackend::pairByKey(const std::string& key) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& p : pairs_) {
        if (p->key == key) {
            return p;
        }
    }
    return nullptr;
}

void LoopbackBackend::enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto& p : pairs_) {
        DeviceInfo d;
        d.backend = BackendKind::Loopback;
        d.key = p->key;
        d.rawName = p->options.name;
        d.technology = p->options.technology;
        d.voices = p->options.voices;
        d.notes = p->options.notes;
        d.support = p->options.support;
        d.mapper = p->options.mapper;
        outs.push_back(d);
        // Both directions carry the same key, which is how openOut and openIn reach the same pair;
        // the output capabilities are cleared for the input entry.
        d.technology = 0;
        d.voices = d.notes = 0;
        d.support = 0;
        d.mapper = false;
        ins.push_back(d);
    }
}

MMRESULT LoopbackBackend::openOut(const DeviceInfo& device, std::unique_ptr<OutPort>& port) {
    auto pair = pairByKey(device.key);
    if (pair == nullptr) {
        return MMSYSERR_NODRIVER;
    }
    // A pair can be set up to refuse opening with a chosen error.
    if (pair->options.outOpenResult != MMSYSERR_NOERROR) {
        return pair->options.outOpenResult;
    }
    port = std::make_unique<LoopbackOut>(std::move(pair));
    return MMSYSERR_NOERROR;
}

MMRESULT LoopbackBackend::openIn(const DeviceInfo& device, InputPort& input,
                                 std::unique_ptr<InLink>& link) {
    auto pair = pairByKey(device.key);
    if (pair == nullptr) {
        return MMSYSERR_NODRIVER;
    }
    if (pair->options.inOpenResult != MMSYSERR_NOERROR) {
        return pair->options.inOpenResult;
    }
    link = std::make_unique<LoopbackIn>(std::move(pair), input);
    return MMSYSERR_NOERROR;
}

// Reaches the input as if sent, but leaves no log entry. An index out of range does nothing.
void LoopbackBackend::inject(std::size_t index, const std::uint8_t* data, std::size_t size) {
    if (auto pair = pairAt(index)) {
        pair->deliver(data, size, timeGetTime());
    }
}

std::vector<LoopbackRecord> LoopbackBackend::log(std::size_t index) {
    auto pair = pairAt(index);
    if (pair == nullptr) {
        return {};
    }
    std::lock_guard<std::mutex> hold(pair->logMutex);
    return pair->log;
}

void LoopbackBackend::clearLog(std::size_t index) {
    if (auto pair = pairAt(index)) {
        std::lock_guard<std::mutex> hold(pair->logMutex);
        pair->log.clear();
    }
}

}  // namespace platform::midi::detail
