/*
 * Implements audio devices that need no hardware: loops that carry an output's bytes to an input,
 * a device backed by disk files, and simulated pairs whose misbehaviour is set by options. The
 * backend lists them as DeviceInfo entries; open() finds the entry again by its backend and key
 * and makes a Stream for one direction. Loop and simulated streams share their pair through a
 * shared_ptr, so they go on working after the pair leaves the backend's lists. The backend's mutex
 * guards the lists, the paths and the serial, while each loop pair has a mutex of its own for the
 * ring, so transfers never contend with enumeration.
 */
#include "platform/audio/local_devices.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/audio/wave_file_reader.h"

namespace platform::audio::detail {

// What a pair's output played and its input has not taken yet. Bytes pass as they are: the
// two sides are meant to be opened in one format.
struct LocalBackend::LoopPair {
    // A power of two, 262144 bytes; with 4-byte frames the ring holds 65536 frames before old ones
    // are dropped.
    static constexpr std::size_t kRingBytes = std::size_t{1} << 18;

    std::string key;
    std::u16string name;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint8_t> ring = std::vector<std::uint8_t>(kRingBytes);
    // The unread bytes are the filled ones from readAt on, wrapping at the end of the ring. The
    // write position is not stored but derived as (readAt + filled) % kRingBytes, so the two
    // fields must change together under the mutex.
    std::size_t readAt = 0;
    std::size_t filled = 0;
    bool outputActive = false;  // the output has frames to play, so the input waits for them

    // Never waits for the input: with no reader, or a slow one, the ring keeps the newest
    // kRingBytes. On a full ring with readAt at 262143, readAt wraps to 0 and the new byte lands
    // in slot 262143, which the dropped byte just left.
    void push(const std::uint8_t* data, std::size_t bytes) {
        std::lock_guard<std::mutex> hold(mutex);
        for (std::size_t i = 0; i < bytes; ++i) {
            if (filled == kRingBytes) {  // the oldest byte goes
                readAt = (readAt + 1) % kRingBytes;
                --filled;
            }
            ring[(readAt + filled) % kRingBytes] = data[i];
            ++filled;
        }
        changed.notify_all();
    }

    // The notify matters most when the output goes inactive: an input waiting for a full chunk
    // then has to wake and make do with what is there.
    void setOutputActive(bool active) {
        std::lock_guard<std::mutex> hold(mutex);
        outputActive = active;
        changed.notify_all();
    }
};

struct LocalBackend::SimPair {
    std::string key;
    SimulatedOptions options;
    // Set by vanish() under the backend's mutex but read by streams on their own threads without
    // it, hence atomic. Nothing sets it back to false.
    std::atomic<bool> vanished{false};
};

namespace {

using LoopPair = LocalBackend::LoopPair;
using SimPair = LocalBackend::SimPair;

constexpr const char* kFileKey = "file";

class LoopOut final : public Stream {
public:
    LoopOut(std::shared_ptr<LoopPair> pair, std::uint32_t blockAlign, std::uint32_t chunk)
        : pair_(std::move(pair)), blockAlign_(blockAlign), chunk_(chunk) {}
    // Releases an input that waits in LoopIn::transfer; with the output gone and the flag still
    // set, no push would ever satisfy it.
    ~LoopOut() override { pair_->setOutputActive(false); }
    bool paced() const override { return true; }
    std::uint32_t transferFrames() const override { return chunk_; }
    long transfer(std::uint8_t* data, std::uint32_t frames) override {
        pair_->push(data, std::size_t{frames} * blockAlign_);
        return frames;
    }
    void setRunning(bool running) override { pair_->setOutputActive(running); }

private:
    std::shared_ptr<LoopPair> pair_;
    std::uint32_t blockAlign_;
    std::uint32_t chunk_;
};

// The recording side of a loop. It waits on the pair's condition variable, so whoever changes the
// ring, outputActive or cancelled_ must hold the pair's mutex and notify.
class LoopIn final : public Stream {
public:
    LoopIn(std::shared_ptr<LoopPair> pair, std::uint32_t blockAlign, std::uint32_t chunk)
        : pair_(std::move(pair)), blockAlign_(blockAlign), chunk_(chunk) {}
    bool paced() const override { return true; }
    std::uint32_t transferFrames() const override { return chunk_; }
    // Takes what the output played; while the output still has frames to play for this
    // chunk's time, waits for them (both sides step on the same clock, the output may just
    // not have run yet).
    long transfer(std::uint8_t* data, std::uint32_t frames) override {
        std::size_t want = std::size_t{frames} * blockAlign_;
        std::unique_lock<std::mutex> lock(pair_->mutex);
        pair_->changed.wait(lock, [&] {
            return cancelled_ || pair_->filled >= want || !pair_->outputActive;
        });
        // Cleared under the same lock that the wait used, so one cancel ends one wait. A cancel
        // that arrives just before the wait is not lost, because the flag stays set until a
        // transfer gets here.
        cancelled_ = false;
        // Less than want is left when the output is idle or the wait was cancelled. If 1000 of
        // 1764 bytes are there, those 1000 are copied and the last 764 are zeroed, and the chunk
        // still counts as whole.
        std::size_t take = std::min(want, pair_->filled);
        for (std::size_t i = 0; i < take; ++i) {
            data[i] = pair_->ring[(pair_->readAt + i) % LoopPair::kRingBytes];
        }
        pair_->readAt = (pair_->readAt + take) % LoopPair::kRingBytes;
        pair_->filled -= take;
        std::memset(data + take, 0, want - take);
        return frames;
    }
    // Recording starts with what the output plays from then on.
    void setRunning(bool running) override {
        // Stopping leaves the ring alone; starting empties it, so bytes played while nobody
        // recorded do not show up in the new recording.
        if (running) {
            std::lock_guard<std::mutex> hold(pair_->mutex);
            pair_->readAt = 0;
            pair_->filled = 0;
        }
    }
    void cancel() override {
        std::lock_guard<std::mutex> hold(pair_->mutex);
        cancelled_ = true;
        pair_->changed.notify_all();
    }

private:
    std::shared_ptr<LoopPair> pair_;
    std::uint32_t blockAlign_;
    std::uint32_t chunk_;
    bool cancelled_ = false;  // guarded by the pair's mutex
};

class SimStream final : public Stream {
public:
    SimStream(std::shared_ptr<SimPair> pair, bool input, std::uint32_t blockAlign,
              std::uint32_t chunk)
        : pair_(std::move(pair)), input_(input), blockAlign_(blockAlign), chunk_(chunk) {}
    bool paced() const override { return true; }
    std::uint32_t transferFrames() const override { return chunk_; }
    long transfer(std::uint8_t* data, std::uint32_t frames) override {
        // Checked once per chunk, so a vanished pair is noticed at the next transfer, not in the
        // middle of one. The acquire pairs with the release in vanish().
        if (pair_->vanished.load(std::memory_order_acquire)) {
            return kTransferVanished;
        }
        // An output's data is dropped unread; only an input touches the buffer.
        if (input_) {
            fillRamp(data, std::size_t{frames} * blockAlign_);
        }
        return frames;
    }
    std::uint32_t lateMs() const override { return pair_->options.lateMs; }
    bool spuriousSignalAfterChunk() override {
        std::uint32_t every = pair_->options.spuriousEvery;
        // With every at 3 this is true after chunks 3, 6, 9 and so on. With every at 0 the test
        // stops early, which also avoids a division by zero, and chunks_ does not advance.
        return every != 0 && ++chunks_ % every == 0;
    }
    bool sendsOpenNotice() const override { return pair_->options.openNotice; }
    void countCall() override {
        if (pair_->options.calls) {
            // Relaxed is enough for a tally that orders no other data; the add itself is still
            // atomic across streams that share the counter.
            pair_->options.calls->fetch_add(1, std::memory_order_relaxed);
        }
    }

private:
    // Records a byte ramp (no four bytes alike, so the data never looks like a marker word)
    // and lands the chunk whole, the way a device's transfer does: the tail is written
    // first and the leading word last, after a release fence. A reader that walks the
    // buffer forward while this thread is preempted mid-chunk then still finds the chunk's
    // start untouched, and never takes part of a chunk for a transfer of its own.
    void fillRamp(std::uint8_t* data, std::size_t bytes) {
        // A chunk shorter than the leading word is all head, so the tail loop does not run.
        const std::size_t head = std::min<std::size_t>(kLeadingBytes, bytes);
        for (std::size_t i = head; i < bytes; ++i) {
            data[i] = rampByte(counter_ + i);
        }
        std::atomic_thread_fence(std::memory_order_release);
        for (std::size_t i = 0; i < head; ++i) {
            data[i] = rampByte(counter_ + i);
        }
        // The ramp runs on across chunks: after a first chunk of 1764 bytes the next one starts at
        // 1764 % 251 = 7, so a lost or repeated chunk shows as a jump in the data.
        counter_ += bytes;
    }
    static std::uint8_t rampByte(std::uint64_t n) { return static_cast<std::uint8_t>(n % 251); }

    static constexpr std::size_t kLeadingBytes = 4;  // the widest word a reader looks at

    std::shared_ptr<SimPair> pair_;
    bool input_;
    std::uint32_t blockAlign_;
    std::uint32_t chunk_;
    std::uint64_t counter_ = 0;
    std::uint64_t chunks_ = 0;
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Writes what it plays after a header that is rewritten after every chunk, so that the file
// is a whole WAVE file at any time. A failing write ends the device like a vanished one.
class FileOut final : public Stream {
public:
    FileOut(FilePtr file, const WAVEFORMATEXTENSIBLE& format, std::uint32_t chunk)
        : file_(std::move(file)), format_(format), chunk_(chunk) {}
    bool paced() const override { return true; }
    std::uint32_t transferFrames() const override { return chunk_; }
    long transfer(std::uint8_t* data, std::uint32_t frames) override {
        std::size_t bytes = std::size_t{frames} * format_.Format.nBlockAlign;
        // dataBytes_ has 32 bits, so a chunk that would carry the total past this limit is refused
        // before anything is written, and the device ends with the file as the last chunk left it.
        if (dataBytes_ + bytes > 0xFFFFFFF0u || !writeHeaderAfter(data, bytes)) {
            return kTransferVanished;
        }
        return frames;
    }
    // Writes a header for zero data bytes. open() calls it before handing the stream out, so a
    // file that never gets a chunk is complete too.
    bool writeHeader() { return writeHeaderAfter(nullptr, 0); }

private:
    bool writeHeaderAfter(const std::uint8_t* data, std::size_t bytes) {
        std::uint8_t header[kMaxWaveHeader];
        std::size_t headerBytes = 0;
        if (bytes > 0) {
            // This call is made for the header's length alone, which tells where the data starts;
            // the header that gets written is built below, once the new total is known.
            headerBytes = StoreWaveHeader(format_, 0, header);
            // The seek is needed each time, since the previous call left the file position at the
            // end of the header.
            if (std::fseek(file_.get(), static_cast<long>(headerBytes + dataBytes_), SEEK_SET) != 0 ||
                std::fwrite(data, 1, bytes, file_.get()) != bytes) {
                return false;
            }
            // Raised only after the whole chunk is written, so the header never counts bytes that
            // a failed write left out.
            dataBytes_ += static_cast<std::uint32_t>(bytes);
        }
        headerBytes = StoreWaveHeader(format_, dataBytes_, header);
        return std::fseek(file_.get(), 0, SEEK_SET) == 0 &&
               std::fwrite(header, 1, headerBytes, file_.get()) == headerBytes &&
               std::fflush(file_.get()) == 0;
    }

    FilePtr file_;
    WAVEFORMATEXTENSIBLE format_;
    std::uint32_t chunk_;
    std::uint32_t dataBytes_ = 0;
};

// Plays the data of a WAVE file, then silence.
class FileIn final : public Stream {
public:
    FileIn(FilePtr file, std::uint64_t dataOffset, std::uint64_t dataBytes,
           std::uint32_t blockAlign, std::uint32_t chunk)
        : file_(std::move(file)),
          next_(dataOffset),
          left_(dataBytes),
          blockAlign_(blockAlign),
          chunk_(chunk) {}
    bool paced() const override { return true; }
    std::uint32_t transferFrames() const override { return chunk_; }
    long transfer(std::uint8_t* data, std::uint32_t frames) override {
        std::size_t want = std::size_t{frames} * blockAlign_;
        std::size_t got = 0;
        // A null file, used data or a failed seek all leave got at 0, so the chunk becomes all
        // zeros and not an error.
        if (file_ != nullptr && left_ > 0 &&
            std::fseek(file_.get(), static_cast<long>(next_), SEEK_SET) == 0) {
            // Capped by left_ so that chunks stored after the audio data in the file are not
            // played as sound. With 500 bytes left and 1764 wanted, 500 are read and 1264 zeroed.
            got = std::fread(data, 1, static_cast<std::size_t>(std::min<std::uint64_t>(want, left_)),
                             file_.get());
        }
        next_ += got;
        left_ -= got;
        std::memset(data + got, 0, want - got);
        return frames;
    }

private:
    FilePtr file_;
    std::uint64_t next_;
    std::uint64_t left_;
    std::uint32_t blockAlign_;
    std::uint32_t chunk_;
};

// Compares the fields that fix the frame layout and the rate. The average byte rate and the part
// of the extensible format after Format are not compared.
bool sameFormat(const WAVEFORMATEXTENSIBLE& a, const WAVEFORMATEX& b) {
    const WAVEFORMATEX& f = a.Format;
    return f.wFormatTag == b.wFormatTag && f.nChannels == b.nChannels &&
           f.nSamplesPerSec == b.nSamplesPerSec && f.nBlockAlign == b.nBlockAlign &&
           f.wBitsPerSample == b.wBitsPerSample;
}

MMRESULT openFileInput(const std::string& path, const WAVEFORMATEX& format,
                       std::unique_ptr<Stream>& stream) {
    std::uint32_t chunk = tenMsFrames(format);
    // No file chosen is not an error here: the input opens and records zeros. The output differs,
    // as open() refuses an empty path.
    if (path.empty()) {
        stream = std::make_unique<FileIn>(nullptr, 0, 0, format.nBlockAlign, chunk);
        return MMSYSERR_NOERROR;
    }
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (file == nullptr || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return MMSYSERR_ERROR;
    }
    long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        return MMSYSERR_ERROR;
    }
    constexpr std::size_t kHeadBytes = std::size_t{1} << 16;
    // Only the start of the file is loaded, at most 64 KiB, and a smaller file is read whole. The
    // parser also gets the full size, because the audio data usually reaches past this block.
    std::vector<std::uint8_t> head(std::min<std::size_t>(kHeadBytes, static_cast<std::size_t>(size)));
    if (std::fread(head.data(), 1, head.size(), file.get()) != head.size()) {
        return MMSYSERR_ERROR;
    }
    WaveFileLayout layout;
    if (!ParseWaveFile(head, static_cast<std::uint64_t>(size), layout) ||
        !sameFormat(layout.format, format)) {
        return WAVERR_BADFORMAT;
    }
    stream = std::make_unique<FileIn>(std::move(file), layout.dataOffset, layout.dataBytes,
                                      format.nBlockAlign, chunk);
    return MMSYSERR_NOERROR;
}

}  // namespace

// Puts the built-in loop at index 0, which removeAddedLoopbacks() relies on.
LocalBackend::LocalBackend() { addLoopback(u"Vexil Loopback"); }

LocalBackend::~LocalBackend() = default;

std::size_t LocalBackend::addLoopback(std::u16string name) {
    auto pair = std::make_shared<LoopPair>();
    std::lock_guard<std::mutex> hold(mutex_);
    // Loops and simulated pairs draw from one serial that never goes back, for example loop:0,
    // sim:1, loop:2. A DeviceInfo kept from a removed pair therefore cannot match a newer one.
    pair->key = "loop:" + std::to_string(nextSerial_++);
    pair->name = std::move(name);
    loops_.push_back(std::move(pair));
    return loops_.size() - 1;
}

void LocalBackend::removeAddedLoopbacks() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Keeps the constructor's loop and drops the rest. Open streams hold their own share of a
    // dropped pair and are not disturbed.
    loops_.resize(1);
}

std::size_t LocalBackend::addSimulated(SimulatedOptions options) {
    auto pair = std::make_shared<SimPair>();
    std::lock_guard<std::mutex> hold(mutex_);
    pair->key = "sim:" + std::to_string(nextSerial_++);
    pair->options = std::move(options);
    sims_.push_back(std::move(pair));
    // The index is the one vanish() takes. It holds until removeSimulated(), after which numbering
    // starts again at 0 although the keys do not repeat.
    return sims_.size() - 1;
}

void LocalBackend::removeSimulated() {
    std::lock_guard<std::mutex> hold(mutex_);
    sims_.clear();
}

// An index out of range is ignored. The pair stays in the list so that the other indexes do not
// shift; enumerate() skips it, open() refuses it, and its open streams end at their next transfer.
void LocalBackend::vanish(std::size_t index) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (index < sims_.size()) {
        sims_[index]->vanished.store(true, std::memory_order_release);
    }
}

void LocalBackend::setFileOutput(std::string path) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Read at the next open(); a stream that is already open keeps the file it has.
    fileOut_ = std::move(path);
}

void LocalBackend::setFileInput(std::string path) {
    std::lock_guard<std::mutex> hold(mutex_);
    fileIn_ = std::move(path);
}

void LocalBackend::enumerate(std::vector<DeviceInfo>& outs, std::vector<DeviceInfo>& ins) {
    std::lock_guard<std::mutex> hold(mutex_);
    // The output entry is copied before support is cleared, so the two entries share key and name
    // while the input reports no optional support.
    auto both = [&](DeviceInfo d) {
        outs.push_back(d);
        d.support = 0;
        ins.push_back(std::move(d));
    };
    for (auto& p : loops_) {
        both({BackendKind::Loopback, p->key, p->name, 8, 0});
    }
    both({BackendKind::File, kFileKey, u"Vexil File", 8, 0});
    for (auto& p : sims_) {
        if (!p->vanished.load()) {
            both({BackendKind::Simulated, p->key, p->options.name, p->options.maxChannels,
                  p->options.support});
        }
    }
}

MMRESULT LocalBackend::open(const DeviceInfo& device, bool input, const WAVEFORMATEX& format,
                            std::unique_ptr<Stream>& stream) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint32_t chunk = tenMsFrames(format);
    if (device.backend == BackendKind::Loopback) {
        auto it = std::find_if(loops_.begin(), loops_.end(),
                               [&](auto& p) { return p->key == device.key; });
        if (it == loops_.end()) {
            return MMSYSERR_NODRIVER;
        }
        if (input) {
            stream = std::make_unique<LoopIn>(*it, format.nBlockAlign, chunk);
        } else {
            stream = std::make_unique<LoopOut>(*it, format.nBlockAlign, chunk);
        }
        return MMSYSERR_NOERROR;
    }
    if (device.backend == BackendKind::File) {
        std::string path = input ? fileIn_ : fileOut_;
        // The path was copied under the lock, so the slower file work can run without holding up
        // other callers.
        lock.unlock();
        if (input) {
            return openFileInput(path, format, stream);
        }
        // Mode w+b empties a file that already exists at this path.
        FilePtr file(path.empty() ? nullptr : std::fopen(path.c_str(), "w+b"));
        if (file == nullptr) {
            return MMSYSERR_ERROR;
        }
        auto out = std::make_unique<FileOut>(std::move(file), copyFormat(&format), chunk);
        if (!out->writeHeader()) {
            return MMSYSERR_ERROR;
        }
        stream = std::move(out);
        return MMSYSERR_NOERROR;
    }
    auto it = std::find_if(sims_.begin(), sims_.end(),
                           [&](auto& p) { return p->key == device.key; });
    // A vanished pair is still in the list, so being found is not enough. It answers as if it had
    // been removed.
    if (it == sims_.end() || (*it)->vanished.load()) {
        return MMSYSERR_NODRIVER;
    }
    const SimulatedOptions& o = (*it)->options;
    if (o.busy) {
        return MMSYSERR_ALLOCATED;
    }
    // accepts runs with the backend's mutex held, so it must not call back into this backend: the
    // mutex is not recursive.
    if (o.accepts && !o.accepts(format)) {
        return WAVERR_BADFORMAT;
    }
    stream = std::make_unique<SimStream>(*it, input, format.nBlockAlign,
                                         o.transferFrames != 0 ? o.transferFrames : chunk);
    return MMSYSERR_NOERROR;
}

}  // namespace platform::audio::detail
