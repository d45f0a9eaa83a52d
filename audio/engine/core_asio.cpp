/*
 * Runs the engine on ASIO drivers, presenting each pair of neighbouring channels as one stereo
 * wave device. Init probes the drivers and lists their pairs; Open ties a block to a pair,
 * OutPause builds the driver's buffers for the open pairs, and OutRestart starts the driver. From
 * then on the driver's thread calls BufferSwitch, which hands out primed blocks, takes input and
 * runs the engine's cycle. That thread sees the open pairs through a snapshot that PublishOpenSet
 * swaps. Reset requests are only flagged and are carried out later by HandlePendingReset.
 */
#include "audio/engine/core_asio.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "audio/data/status/last_audio_error.h"
#include "audio/engine/aud_extension.h"
#include "audio/engine/audio_thread.h"
#include "audio/engine/config.h"
#include "audio/engine/render_engine.h"
#include "audio/engine/wave_device_table.h"
#include "platform/system/clock.h"

namespace {

// Given to the driver in ASIOInit and again when it asks through OnMessage, so both answers agree.
constexpr std::int32_t kAsioHostVersion = 2;
// A switch whose work takes this share of the buffer's playing time or more counts as an overload
// in BufferSwitch.
constexpr double kOverloadShare = 0.95;

CCoreAsioAdvise gAsioAdvise;

// The block's first private word holds the pair's address while the block has it open; the
// pair lives as long as the lists, which outlive every open block.
CCoreAsio::ChannelPair* PairOf(const DeviceBlock* block) {
    // The address is copied as bytes into the private words, and a zero word means that no pair is
    // attached. AllocDeviceBlock clears it, because Open refuses a block whose word is set.
    std::uintptr_t bits = 0;
    std::memcpy(&bits, block->privateWords, sizeof bits);
    return reinterpret_cast<CCoreAsio::ChannelPair*>(bits);
}

void SetPair(DeviceBlock* block, CCoreAsio::ChannelPair* pair) {
    const auto bits = reinterpret_cast<std::uintptr_t>(pair);
    std::memcpy(block->privateWords, &bits, sizeof bits);
}

// The handle is a mere mark here: Open sets it to 1 and Close to 0.
bool IsOpen(const DeviceBlock* block) { return block->deviceHandle != 0; }

// A pair opened after the buffers were made has no entries in the buffer-info table.
bool HasBuffers(const CCoreAsio::ChannelPair& pair) {
    // Both entries of the pair have to lie inside the table, as left and right use neighbouring
    // ones. Open sets the index to -1 until OutPause assigns one. DisposeBuffers does not reset
    // it, so true does not promise that the buffer pointers are set.
    return pair.bufferIndex >= 0 && pair.bufferIndex + 1 < CCoreAsio::kBufferInfoEntries;
}

// Cuts text that is too long and ends it with a zero: capacity 4 turns ABCDE into ABC. The
// capacity must be at least 1, since the terminator is written in any case.
void CopyAnsi(char* dst, std::size_t capacity, const char* src) {
    std::size_t n = 0;
    while (n + 1 < capacity && src[n] != '\0') {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = '\0';
}

// Interleaved stereo frames to two planes and back. `sample` is the byte width of one
// channel's sample; 24-bit samples packed in three bytes are the case of a 6-byte frame.
void SplitFrames(const char* src, char* left, char* right, std::int32_t frames, int sample) {
    // With 2-byte samples, frame 1 is source bytes 4 to 7: bytes 4 and 5 go to offset 2 of the
    // left plane, bytes 6 and 7 to offset 2 of the right one.
    for (std::int32_t i = 0; i < frames; ++i) {
        std::memcpy(left + static_cast<std::size_t>(i) * sample, src, sample);
        std::memcpy(right + static_cast<std::size_t>(i) * sample, src + sample, sample);
        src += 2 * sample;
    }
}

void JoinFrames(const char* left, const char* right, char* dst, std::int32_t frames, int sample) {
    for (std::int32_t i = 0; i < frames; ++i) {
        std::memcpy(dst, left + static_cast<std::size_t>(i) * sample, sample);
        std::memcpy(dst + sample, right + static_cast<std::size_t>(i) * sample, sample);
        dst += 2 * sample;
    }
}

// The byte width of one channel's sample in the block's format, as the driver's planes hold it.
int PlaneSampleBytes(const DeviceBlock& block) {
    const WAVEFORMATEXTENSIBLE f = block.Format();
    // Two packed 24-bit samples make a frame of 6 bytes, so one takes 3. The same depth held in
    // 32-bit words has a frame of 8 bytes and is copied 4 bytes at a time.
    if (f.Format.nBlockAlign == 6) {
        return 3;
    }
    return f.Format.wBitsPerSample == 16 ? 2 : 4;
}

// How the engine stores one stereo frame of a driver's sample type, and how wide words are
// packed.
struct SampleLayout {
    ASIOSampleType type;
    std::uint16_t bits;
    std::uint16_t align;
    std::int32_t packing;
};

// The align column is for a stereo frame: two samples of 2, 3 or 4 bytes give 4, 6 or 8.
// GetDefaultFormat copies a row into the wave format, so a row must match what CheckFormat accepts
// for its type.
constexpr SampleLayout kSampleLayouts[] = {
    {ASIOSTInt16LSB, 16, 4, 0},   {ASIOSTInt24LSB, 24, 6, 0},
    {ASIOSTInt32LSB, 32, 8, 4},   {ASIOSTInt32LSB16, 16, 8, 3},
    {ASIOSTInt32LSB18, 18, 8, 1}, {ASIOSTInt32LSB20, 20, 8, 1},
    {ASIOSTInt32LSB24, 24, 8, 1},
};

// Null for a sample type the engine does not take.
const SampleLayout* LayoutOf(ASIOSampleType type) {
    for (const SampleLayout& l : kSampleLayouts) {
        if (l.type == type) {
            return &l;
        }
    }
    return nullptr;
}

// The default host: the process's engine root.
class RootEngineHost final : public IAsioEngineHost {
public:
    // The engine root is looked up again at every call, since there may be no engine yet or no
    // longer. Without one the questions answer false and the actions do nothing.
    bool HasRenderEngine() override { return GetRenderEngine() != nullptr; }
    bool IsSound() override {
        CRenderEngine* engine = GetRenderEngine();
        return engine != nullptr && engine->IsSound() != 0;
    }
    void RunCycle() override {
        CAudExtension* root = GetAudExtension();
        if (CAudioThread* thread = root != nullptr ? root->GetAudioThread() : nullptr) {
            thread->RunCycle();
        }
    }
    void ReportStreamFailure() override {
        if (CRenderEngine* engine = GetRenderEngine()) {
            // The engine is marked as failed before the event goes out, so a handler of the event
            // already finds that state.
            engine->SetFailed(true);
            engine->OnEngineEvent(CAudioThread::kStreamFailedReport, E_FAIL, 0);
        }
    }
    void ResetDevices() override { GetWaveDeviceTable().ResetDeviceFlags(); }
    void StartTransport() override {
        if (CRenderEngine* engine = GetRenderEngine()) {
            engine->StartTransport();
        }
    }
    std::int32_t BufferFrames() override { return GetWaveDeviceTable().BufferFrames(); }
    std::int32_t SampleRate() override { return GetWaveDeviceTable().SampleRate(); }
    std::vector<std::int32_t> SampleRates() override {
        CConfig* config = GetWaveDeviceTable().Config();
        return config != nullptr ? config->SampleRateList() : std::vector<std::int32_t>{};
    }
    std::int32_t FirstEnabledDevice(bool* input) override {
        // Outputs take precedence, so an input comes back only when no output is enabled. With -1
        // the flag is left as it was, and callers set it beforehand.
        CConfig* config = GetWaveDeviceTable().Config();
        if (config == nullptr) {
            return -1;
        }
        const CDeviceTables& t = config->Tables();
        if (t.enabledOutputCount > 0) {
            *input = false;
            return t.enabledOutputs[0].device;
        }
        if (t.enabledInputCount > 0) {
            *input = true;
            return t.enabledInputs[0].device;
        }
        return -1;
    }
};

RootEngineHost gRootHost;

}  // namespace

// ---- Process-wide object and the engine root's hooks

CCoreAsio& CCoreAsio::Instance() {
    // Never deleted, so the static driver callbacks, which reach the core through Instance, find
    // it even during process exit.
    static CCoreAsio* core = new CCoreAsio();  // lives as long as the process
    return *core;
}

CCoreAsio::CCoreAsio() {
    // CreateBuffers gives the driver this table's address, so the table has to stay in place and
    // unchanged while buffers exist.
    callbacks_.bufferSwitch = &CCoreAsio::OnBufferSwitch;
    callbacks_.sampleRateDidChange = &CCoreAsio::OnSampleRateChange;
    callbacks_.asioMessage = &CCoreAsio::OnMessage;
    callbacks_.bufferSwitchTimeInfo = &CCoreAsio::OnBufferSwitchTimeInfo;
}

CCoreAsio::~CCoreAsio() = default;

// Null when the engine currently runs on another kind of core.
CCoreAsio* CurrentAsioCore() { return dynamic_cast<CCoreAsio*>(GetCurrentWaveCore()); }

HRESULT InitAsioCore() { return CCoreAsio::Instance().Init(); }

void ShutdownAsioCore() { CCoreAsio::Instance().Shutdown(); }

void CCoreAsio::SetEngineHost(IAsioEngineHost* host) { host_.store(host); }

// A null host stands for the engine root, so Shutdown can drop a replaced host just by storing
// null.
IAsioEngineHost& CCoreAsio::Host() const {
    IAsioEngineHost* host = host_.load();
    return host != nullptr ? *host : gRootHost;
}

void CCoreAsioAdvise::Wake() {
    CAudCoreAdvise::Wake();
    CCoreAsio& core = CCoreAsio::Instance();
    if (CoreSyncRecord* sync = GetWaveDeviceTable().SyncRecord()) {
        sync->wakeFlag.store(0, std::memory_order_release);
    }
    core.Host().StartTransport();
}

// ---- Driver list

HRESULT CCoreAsio::Init() {
    // A second call does nothing until Shutdown clears the flag. After a failure the lists are
    // emptied, so a later call starts again without duplicates.
    if (enumerated_) {
        return S_OK;
    }
    // Kept for drivers that signal the host between switches; the engine itself never waits
    // on it.
    if (spareEvent_ == nullptr) {
        spareEvent_.reset(new (std::nothrow) platform::Event(false, false));
        if (spareEvent_ == nullptr) {
            SetLastAudioError(E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
    }
    const HRESULT hr = EnumerateDrivers();
    if (FAILED(hr)) {
        outputs_.clear();
        inputs_.clear();
        SetLastAudioError(hr);
        return hr;
    }
    enumerated_ = true;
    return S_OK;
}

HRESULT CCoreAsio::EnumerateDrivers() {
    const int count = asioGetNumDev();
    for (int i = 0; i < count; ++i) {
        char name[128] = {};
        // A name that cannot be read ends the enumeration with an error, unlike a driver that
        // fails its probe, which is skipped.
        if (asioGetDriverName(i, name, static_cast<int>(sizeof name)) != 0) {
            return E_FAIL;
        }
        std::int32_t ins = 0;
        std::int32_t outs = 0;
        if (ProbeDriver(name, &ins, &outs) != ASE_OK) {
            ReleaseDriver(true);
            continue;
        }
        // The channel details come from the driver loaded by the probe, so both lists are filled
        // before it is released. The next driver then starts from an unloaded state.
        AppendPairs(name, outs, false);
        AppendPairs(name, ins, true);
        ReleaseDriver(true);
    }
    return S_OK;
}

void CCoreAsio::AppendPairs(const char* driver, std::int32_t count, bool input) {
    auto& list = input ? inputs_ : outputs_;
    // A last channel without a partner is left out: no device names a channel the driver lacks.
    for (std::int32_t j = 0; j + 1 < count; j += 2) {
        ASIOChannelInfo info{};
        info.channel = j;
        info.isInput = input ? ASIOTrue : ASIOFalse;
        // A pair whose details cannot be read is skipped. Device numbers are positions in the
        // list, so the later pairs move up and a number does not always equal the first channel
        // divided by two.
        if (ASIOGetChannelInfo(&info) != ASE_OK) {
            continue;
        }
        auto pair = std::make_unique<ChannelPair>();
        pair->channelCount = count;
        pair->firstChannel = j;
        CopyAnsi(pair->driverName, sizeof pair->driverName, driver);
        // CopyAnsi reads up to a zero, so the driver's fixed array is closed first.
        info.name[sizeof info.name - 1] = '\0';
        CopyAnsi(pair->channelName, sizeof pair->channelName, info.name);
        pair->input = input;
        pair->sampleType = info.type;
        list.push_back(std::move(pair));
    }
}

// Blocks have to be closed beforehand, because an open one holds the address of a pair that is
// freed here. The driver is unloaded first so that no switch runs while the lists and the snapshot
// are emptied.
void CCoreAsio::Shutdown() {
    UnloadDriver();
    spareEvent_.reset();
    outputs_.clear();
    inputs_.clear();
    open_.clear();
    PublishOpenSet();
    openOutputs_ = openInputs_ = 0;
    bufferCreations_ = 0;
    prepared_ = false;
    enumerated_ = false;
    started_ = false;
    suspended_ = false;
    cyclesEnabled_ = false;
    resetRequested_ = false;
    reopenPending_ = false;
    timeCopied_ = false;
    overloads_ = 0;
    host_.store(nullptr);
}

const CCoreAsio::ChannelPair* CCoreAsio::OutputPair(std::uint32_t device) const {
    return device < outputs_.size() ? outputs_[device].get() : nullptr;
}

const CCoreAsio::ChannelPair* CCoreAsio::InputPair(std::uint32_t device) const {
    return device < inputs_.size() ? inputs_[device].get() : nullptr;
}

const CCoreAsio::ChannelPair* CCoreAsio::BlockPair(const DeviceBlock* block) {
    return block != nullptr ? PairOf(block) : nullptr;
}

// Hosts report no device as a negative number, which must be caught before the cast to unsigned.
const CCoreAsio::ChannelPair* CCoreAsio::PairOfDevice(bool input, std::int32_t device) const {
    return device < 0 ? nullptr
                      : (input ? InputPair(static_cast<std::uint32_t>(device))
                               : OutputPair(static_cast<std::uint32_t>(device)));
}

// ---- Driver sessions

ASIOError CCoreAsio::InitLoadedDriver() {
    ASIODriverInfo info{};
    info.asioVersion = kAsioHostVersion;
    info.sysRef = nullptr;  // no window of ours is a driver's concern here
    const ASIOError e = ASIOInit(&info);
    // A driver that refuses to start is exited here, so callers need no cleanup of their own for
    // it.
    if (e != ASE_OK) {
        ASIOExit();
    }
    return e;
}

// Tries a driver out by making buffers, starting it and stopping it again. With a name it loads
// that driver; with null it tests the one already loaded. After success the buffers still exist,
// and the caller has to give them up through ReleaseDriver or a restart.
ASIOError CCoreAsio::ProbeDriver(const char* name, std::int32_t* inputs, std::int32_t* outputs) {
    // A request left over from earlier would otherwise look as if this driver had asked for a
    // reset.
    HandlePendingReset(true);
    ASIOError result = ASE_OK;
    // The second pass is used only if the driver asks for a reset during the first. If it asks
    // again, its buffers are disposed and the result of the last rate call is returned.
    for (int pass = 0; pass < 2; ++pass) {
        if (name != nullptr) {
            DisposeBuffers();  // they belong to the driver that loading replaces
            if (!loadAsioDriver(name)) {
                return ASE_NotPresent;
            }
            if (const ASIOError e = InitLoadedDriver(); e != ASE_OK) {
                return e;
            }
        }
        std::int32_t ins = 0;
        std::int32_t outs = 0;
        if (const ASIOError e = ASIOGetChannels(&ins, &outs); e != ASE_OK) {
            return e;
        }
        if (inputs != nullptr) {
            *inputs = ins;
        }
        if (outputs != nullptr) {
            *outputs = outs;
        }
        // Both directions need at least one pair: a driver with 8 outputs and no inputs is turned
        // down.
        if (ins < 2 || outs < 2) {
            return ASE_NotPresent;
        }
        std::int32_t minimum = 0;
        std::int32_t maximum = 0;
        std::int32_t preferred = 0;
        std::int32_t granularity = 0;
        if (const ASIOError e = ASIOGetBufferSize(&minimum, &maximum, &preferred, &granularity);
            e != ASE_OK) {
            return e;
        }
        outputReady_ = ASIOOutputReady() == ASE_OK;
        // Two input and two output channels, 0 and 1 of each, are enough for the trial. OutPause
        // fills the table anew for the real run.
        bufferInfos_[0] = {ASIOTrue, 0, {nullptr, nullptr}};
        bufferInfos_[1] = {ASIOTrue, 1, {nullptr, nullptr}};
        bufferInfos_[2] = {ASIOFalse, 0, {nullptr, nullptr}};
        bufferInfos_[3] = {ASIOFalse, 1, {nullptr, nullptr}};
        if (const ASIOError e = CreateBuffers(4, preferred); e != ASE_OK) {
            return e;
        }
        if (const ASIOError e = ASIOStart(); e != ASE_OK) {
            DisposeBuffers();
            return e;
        }
        double rate = 0.0;
        result = ASIOGetSampleRate(&rate);
        if (!ResetRequested()) {
            result = SetRate(rate);
            if (!ResetRequested()) {
                return ASIOStop();
            }
        }
        // The driver asked for a reset while it started: once more from the top.
        HandlePendingReset(false);
    }
    return result;
}

// Without exit the driver stays loaded and just its buffers go, as queries on the loaded driver
// need. The pending request is handled last, so one raised while disposing is not left for the
// next session.
ASIOError CCoreAsio::ReleaseDriver(bool exit) {
    ASIOError result = DisposeBuffers();
    if (exit) {
        result = ASIOExit();
    }
    HandlePendingReset(true);
    return result;
}

ASIOError CCoreAsio::CreateBuffers(std::int32_t channels, std::int32_t frames) {
    // Existing buffers are kept as they are, even when the call names another count or size. To
    // change them, dispose of them first.
    if (BuffersCreated()) {
        return ASE_OK;
    }
    // A size of -1 stands for the engine's own buffer size.
    if (frames == -1) {
        frames = Host().BufferFrames();
    }
    channels = std::clamp(channels, 0, kBufferInfoEntries);
    const ASIOError e = ASIOCreateBuffers(bufferInfos_, channels, frames, &callbacks_);
    if (e == ASE_OK) {
        buffersCreated_ = true;
    }
    return e;
}

ASIOError CCoreAsio::DisposeBuffers() {
    if (!BuffersCreated()) {
        return ASE_OK;
    }
    // Disposing stops the driver first, so no switch reads the table once it returns.
    const ASIOError e = ASIODisposeBuffers();
    // The pointers belonged to the driver, and clearing them lets the null checks before each copy
    // catch a pair that still carries an old index.
    std::memset(static_cast<void*>(bufferInfos_), 0, sizeof bufferInfos_);
    buffersCreated_ = false;
    started_ = false;
    return e;
}

// Returns 0 when the rate was set or left to an external clock; any other driver error is passed
// on.
ASIOError CCoreAsio::SetRate(double rate) {
    const ASIOError e = ASIOSetSampleRate(rate);
    if (e == ASE_OK) {
        return 0;
    }
    if (e == ASE_InvalidMode) {
        // The driver follows an external clock: let it.
        ASIOSetSampleRate(0.0);
        return 0;
    }
    return e;
}

void CCoreAsio::HandlePendingReset(bool engineReset) {
    // The exchange takes the request in one step, so it is handled once even if two callers arrive
    // together. A request that comes in afterwards is kept for the next call.
    if (!resetRequested_.exchange(false)) {
        return;
    }
    DisposeBuffers();
    if (engineReset) {
        Host().ResetDevices();
    }
}

// Asks the loaded driver about one channel, so a driver has to be loaded and initialised. The rate
// is tested first, then bit depth and frame size against the channel's sample type.
HRESULT CCoreAsio::CheckFormat(const WAVEFORMATEX& format, std::int32_t channel, bool input) {
    ASIOChannelInfo info{};
    info.channel = channel;
    info.isInput = input ? ASIOTrue : ASIOFalse;
    if (ASIOGetChannelInfo(&info) != ASE_OK) {
        SetLastAudioError(E_FAIL);
        return E_FAIL;
    }
    if (ASIOCanSampleRate(static_cast<double>(format.nSamplesPerSec)) != ASE_OK) {
        return kFormatRefused;
    }
    const std::uint16_t bits = format.wBitsPerSample;
    const std::uint16_t align = format.nBlockAlign;
    bool accepted = true;
    switch (info.type) {
        case ASIOSTInt16LSB:
            accepted = bits == 16;
            break;
        case ASIOSTInt24LSB:
            // Packed frames are multiples of 3 bytes: 6 passes, while 8, with each sample in a
            // 32-bit word, leaves 2 and is refused.
            accepted = bits == 24 && align % 3 == 0;
            break;
        case ASIOSTInt32LSB:
            accepted = bits == 32 && align % 4 == 0;
            break;
        case ASIOSTInt32LSB16:
            accepted = bits == 16 && align % 4 == 0;
            break;
        case ASIOSTInt32LSB18:
        case ASIOSTInt32LSB20:
        case ASIOSTInt32LSB24:
            accepted = bits > 16 && align % 4 == 0;
            break;
        case 0: case 1: case 2: case 3: case 4: case 8: case 9: case 10: case 11:
        case ASIOSTFloat32LSB:
        case ASIOSTFloat64LSB:
            accepted = false;  // big-endian and floating-point samples are not written
            break;
        // A type not named above is accepted on the strength of the rate alone.
        default:
            break;
    }
    return accepted ? S_OK : kFormatRefused;
}

HRESULT CCoreAsio::LoadDriverForFirstDevice() {
    // One driver is loaded at a time; use EnsureDriverForFirstDevice to change over.
    if (driverLoaded_) {
        SetLastAudioError(E_FAIL);
        return E_FAIL;
    }
    bool input = false;
    const std::int32_t device = Host().FirstEnabledDevice(&input);
    const ChannelPair* pair = PairOfDevice(input, device);
    // No enabled device is no error, so success does not prove that a driver is loaded;
    // driverLoaded_ does.
    if (pair == nullptr) {
        return S_OK;
    }
    if (!loadAsioDriver(pair->driverName) || InitLoadedDriver() != ASE_OK) {
        SetLastAudioError(E_FAIL);
        return E_FAIL;
    }
    driverLoaded_ = true;
    CopyAnsi(loadedName_, sizeof loadedName_, pair->driverName);
    return S_OK;
}

HRESULT CCoreAsio::EnsureDriverForFirstDevice() {
    bool input = false;
    const std::int32_t device = Host().FirstEnabledDevice(&input);
    const ChannelPair* pair = PairOfDevice(input, device);
    // Another device of the same driver needs no reload, so the driver's name is compared, not the
    // device number. If no device is enabled any more, the loaded driver is unloaded and nothing
    // replaces it.
    if (driverLoaded_ && pair != nullptr && std::strcmp(pair->driverName, loadedName_) == 0) {
        return S_OK;
    }
    if (driverLoaded_) {
        UnloadDriver();
    }
    return LoadDriverForFirstDevice();
}

HRESULT CCoreAsio::UnloadDriver() {
    DisposeBuffers();
    // Called even when no driver was recorded as loaded, because a probe loads drivers without
    // setting driverLoaded_.
    ASIOExit();
    driverLoaded_ = false;
    loadedName_[0] = '\0';
    started_ = false;
    return S_OK;
}

// Takes the driver down completely and, on request, loads the one for the first enabled device.
// The lock keeps two restarts from mixing their steps. Buffers are not made again here, and the
// result of loading is not returned.
void CCoreAsio::Restart(bool reload) {
    restartLock_.Enter();
    ASIOStop();
    started_ = false;
    // Primed counts refer to the run that ends here; if kept, the next start would hand out blocks
    // for it.
    for (ChannelPair* pair : open_) {
        ForgetPrimed(*pair);
    }
    DisposeBuffers();
    UnloadDriver();
    if (reload) {
        LoadDriverForFirstDevice();
    }
    restartLock_.Leave();
}

HRESULT CCoreAsio::ShowControlPanel(void*) {
    bool input = false;
    // An input comes back only when no output is enabled, so the panel is shown just for a device
    // that plays.
    if (Host().FirstEnabledDevice(&input) < 0 || input) {
        return S_OK;
    }
    ReopenIfPending();
    if (ProbeDriver(nullptr, nullptr, nullptr) != ASE_OK) {
        return E_FAIL;
    }
    // Set before the panel opens, because a change made there can bring reset requests at once and
    // ReportDropout stays silent while a reopen is pending.
    reopenPending_ = true;
    ASIOControlPanel();  // a driver without a panel shows nothing
    return S_OK;
}

void CCoreAsio::ReopenIfPending() {
    if (!reopenPending_) {
        return;
    }
    DisposeBuffers();
    Restart(true);
    // Cleared last, so reports raised during the restart are still held back.
    reopenPending_ = false;
}

// Fills minimum, maximum, preferred size and granularity, in that order. The array means nothing
// when the result is false. The driver is released without exit, so it stays loaded on every path.
bool CCoreAsio::ReadBufferSizes(std::int32_t rate, std::int32_t sizes[4]) {
    if (ProbeDriver(nullptr, nullptr, nullptr) != ASE_OK ||
        ASIOCanSampleRate(static_cast<double>(rate)) != ASE_OK) {
        ReleaseDriver(false);
        return false;
    }
    const bool read = ASIOGetBufferSize(&sizes[0], &sizes[1], &sizes[2], &sizes[3]) == ASE_OK;
    ReleaseDriver(false);
    return read;
}

// ---- Blocks, capabilities, formats

DeviceBlock* CCoreAsio::AllocDeviceBlock(std::int32_t total, std::int32_t active,
                                         std::int32_t bytes) {
    DeviceBlock* block = AllocLockedDeviceBlock(total, active, bytes);
    if (block != nullptr) {
        SetPair(block, nullptr);
        block->deviceHandle = 0;
    }
    return block;
}

void CCoreAsio::FreeDeviceBlock(DeviceBlock* block) { FreeLockedDeviceBlock(block); }

CAudCoreAdvise* CCoreAsio::GetAdvise() { return &gAsioAdvise; }

const WAVEFORMATEXTENSIBLE* CCoreAsio::GetDefaultFormat(WAVEFORMATEXTENSIBLE* format,
                                                        std::int32_t* packing) {
    if (format == nullptr) {
        return nullptr;
    }
    if (packing != nullptr) {
        *packing = 0;
    }
    SetDefaultWaveFormat(format);
    bool input = false;
    const std::int32_t device = Host().FirstEnabledDevice(&input);
    // Only an output decides the format; with an input first, or with nothing enabled, the plain
    // default is returned.
    const ChannelPair* pair = input ? nullptr : PairOfDevice(false, device);
    if (pair == nullptr) {
        return format;
    }
    // Once a block is open the driver is already set up, and a probe would start and stop it in
    // the middle of its use.
    const bool probed = prepared_ || ProbeDriver(nullptr, nullptr, nullptr) == ASE_OK;
    if (probed) {
        std::int32_t rate = 0;
        // The host's order of rates decides: the first one the driver takes is used, even if a
        // later one would fit too.
        for (std::int32_t r : Host().SampleRates()) {
            if (ASIOCanSampleRate(static_cast<double>(r)) == ASE_OK) {
                rate = r;
                break;
            }
        }
        const SampleLayout* layout = LayoutOf(pair->sampleType);
        // Without a common rate or a known sample type the default stays whole, rather than mixing
        // fields of both. At 48000 Hz a 6-byte frame gives 288000 bytes per second.
        if (rate != 0 && layout != nullptr) {
            format->Format.wBitsPerSample = layout->bits;
            format->Format.nBlockAlign = layout->align;
            format->Format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
            format->Format.nAvgBytesPerSec = layout->align * static_cast<std::uint32_t>(rate);
            if (packing != nullptr) {
                *packing = layout->packing;
            }
        }
    }
    if (!prepared_) {
        ReleaseDriver(false);
    }
    return format;
}

// Nothing is measured: the driver's preferred buffer size is the step. The result is 0 even when
// the driver does not answer, and then frames keeps its old value, so callers should set it first.
MMRESULT CCoreAsio::MeasureOutputDma(DeviceBlock* block, std::int32_t* frames) {
    if (block == nullptr || frames == nullptr) {
        return 0;
    }
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t preferred = 0;
    std::int32_t granularity = 0;
    if (ASIOGetBufferSize(&minimum, &maximum, &preferred, &granularity) == ASE_OK) {
        *frames = preferred;
    }
    return 0;
}

std::uint32_t CCoreAsio::OutGetNumDevs() { return static_cast<std::uint32_t>(outputs_.size()); }

std::uint32_t CCoreAsio::InGetNumDevs() { return static_cast<std::uint32_t>(inputs_.size()); }

MMRESULT CCoreAsio::Caps(const std::vector<std::unique_ptr<ChannelPair>>& list,
                         std::uint32_t device, CoreDeviceCaps* caps, std::uint32_t support) {
    if (device >= list.size()) {
        return kCoreResultBadDevice;
    }
    if (caps == nullptr) {
        return kCoreResultError;
    }
    const ChannelPair& pair = *list[device];
    caps->kind = kCoreKindAsio;
    caps->support = support;
    const CString driver(pair.driverName);
    CString name;
    // The name joins driver and channel, since several pairs share one driver and would otherwise
    // look the same.
    name.Format(u"%s %s", static_cast<const char16_t*>(driver),
                static_cast<const char16_t*>(CString(pair.channelName)));
    caps->name = name;
    caps->driverText = driver.Left(259);
    return 0;
}

MMRESULT CCoreAsio::OutGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) {
    return Caps(outputs_, device, caps, 32);
}

MMRESULT CCoreAsio::InGetDevCaps(std::uint32_t device, CoreDeviceCaps* caps) {
    return Caps(inputs_, device, caps, 0);
}

// ---- Opening and closing

void CCoreAsio::PublishOpenSet() {
    std::sort(open_.begin(), open_.end(), [this](const ChannelPair* a, const ChannelPair* b) {
        auto rank = [this](const ChannelPair* p) {
            const auto& list = p->input ? inputs_ : outputs_;
            const auto at = std::find_if(list.begin(), list.end(),
                                         [p](const auto& q) { return q.get() == p; });
            // Ranks outputs by list position and puts inputs after them. With 3 outputs and 2
            // inputs the outputs get 0 to 2 and the inputs 5 and 6. BufferSwitch therefore reaches
            // the outputs before an input without buffers can end its loop.
            return (p->input ? list.size() + outputs_.size() : 0) +
                   static_cast<std::size_t>(at - list.begin());
        };
        return rank(a) < rank(b);
    });
    // One snapshot is read while the other is written. This must be called by one thread at a time
    // and never from inside the host's RunCycle: the switch holds its reader count during the
    // cycle, and the wait below would not end.
    const int old = current_.load(std::memory_order_seq_cst);
    const int next = 1 - old;
    // A switch that still reads the other snapshot from before the last change is let finish.
    while (readers_[next].load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
    OpenSnapshot& s = snapshots_[next];
    s.count = static_cast<std::int32_t>(std::min<std::size_t>(open_.size(), kMaxOpenPairs));
    std::copy_n(open_.begin(), s.count, s.pairs.begin());
    current_.store(next, std::memory_order_seq_cst);
    // Once this returns no switch walks a pair or block that just left the set.
    while (readers_[old].load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
}

MMRESULT CCoreAsio::Open(DeviceBlock* block, std::uint32_t device, bool input) {
    auto& list = input ? inputs_ : outputs_;
    if (device >= list.size()) {
        return kCoreResultBadDevice;
    }
    if (block == nullptr) {
        return kCoreResultError;
    }
    ChannelPair* pair = list[device].get();
    // A block holds one pair and a pair has one block, so either being taken already refuses the
    // open.
    if (PairOf(block) != nullptr ||
        std::find(open_.begin(), open_.end(), pair) != open_.end()) {
        return kCoreResultAllocated;
    }
    if (open_.size() >= static_cast<std::size_t>(kMaxOpenPairs)) {
        return kCoreResultAllocated;  // the buffer-info table holds no more
    }
    // PrepareForDevice finds the pair through the block, so it is attached first and taken off
    // again on failure.
    SetPair(block, pair);
    if (const MMRESULT r = PrepareForDevice(block); r != 0) {
        SetPair(block, nullptr);
        return r;
    }
    ++(input ? openInputs_ : openOutputs_);
    pair->bufferIndex = -1;  // until buffers are made for it
    open_.push_back(pair);
    ForgetPrimed(*pair);
    // The owner has to be set before the set is published, because the switch reaches the block
    // through it.
    pair->owner = block;
    block->deviceHandle = 1;
    PublishOpenSet();
    return 0;
}

MMRESULT CCoreAsio::PrepareForDevice(DeviceBlock* block) {
    // The first block to open settles the driver's rate for everyone. Open raises the counters
    // only after this call, so both are zero just for that first block, and later ones are not
    // checked against the format.
    if (openOutputs_ != 0 || openInputs_ != 0) {
        return 0;
    }
    HandlePendingReset(true);
    const ChannelPair* pair = PairOf(block);
    const WAVEFORMATEXTENSIBLE format = block->Format();
    if (FAILED(CheckFormat(format.Format, pair->firstChannel, pair->input))) {
        return kCoreResultBadFormat;
    }
    if (SetRate(static_cast<double>(format.Format.nSamplesPerSec)) != 0) {
        return kCoreResultBadFormat;
    }
    // Setting the rate can itself make the driver ask for a reset, so the buffers are dropped and
    // the rate is set once more.
    if (ResetRequested()) {
        HandlePendingReset(true);
        if (SetRate(static_cast<double>(format.Format.nSamplesPerSec)) != 0) {
            return kCoreResultBadFormat;
        }
    }
    prepared_ = true;
    outputReady_ = ASIOOutputReady() == ASE_OK;
    return 0;
}

MMRESULT CCoreAsio::Close(DeviceBlock* block, bool input) {
    // Closing a block that is not open succeeds without doing anything, so cleanup may close
    // twice.
    if (block == nullptr || !IsOpen(block) || PairOf(block) == nullptr) {
        return 0;
    }
    ChannelPair* pair = PairOf(block);
    // Out of the switch's sight first: once published, no switch touches this block.
    open_.erase(std::remove(open_.begin(), open_.end(), pair), open_.end());
    PublishOpenSet();
    if (input) {
        --openInputs_;
    } else if (--openOutputs_ == 0) {
        bufferCreations_ = 0;
    }
    // The driver's buffers serve inputs and outputs together, so they can go only when both counts
    // are zero.
    if (openOutputs_ == 0 && openInputs_ == 0) {
        DisposeBuffers();
        prepared_ = false;
        HandlePendingReset(true);
    }
    pair->owner = nullptr;
    SetPair(block, nullptr);
    block->deviceHandle = 0;
    return 0;
}

MMRESULT CCoreAsio::OutOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t) {
    return Open(block, device, false);
}

MMRESULT CCoreAsio::InOpen(DeviceBlock* block, std::uint32_t device, std::uint32_t) {
    return Open(block, device, true);
}

MMRESULT CCoreAsio::OutClose(DeviceBlock* block) { return Close(block, false); }

MMRESULT CCoreAsio::InClose(DeviceBlock* block) { return Close(block, true); }

namespace {

MMRESULT SetPrepared(DeviceBlock* block, std::int32_t header, bool prepared) {
    WAVEHDR* h = block != nullptr ? block->Header(header) : nullptr;
    if (h == nullptr) {
        return kCoreResultInvalidHandle;
    }
    // The mark alone changes, as the driver never sees wave headers. The bookkeeping just has to
    // look as it does with the wave API.
    h->dwFlags = prepared ? (h->dwFlags | WHDR_PREPARED) : (h->dwFlags & ~WHDR_PREPARED);
    return 0;
}

}  // namespace

MMRESULT CCoreAsio::OutPrepareHeader(DeviceBlock* block, std::int32_t header) {
    return SetPrepared(block, header, true);
}
MMRESULT CCoreAsio::OutUnprepareHeader(DeviceBlock* block, std::int32_t header) {
    return SetPrepared(block, header, false);
}
MMRESULT CCoreAsio::InPrepareHeader(DeviceBlock* block, std::int32_t header) {
    return SetPrepared(block, header, true);
}
MMRESULT CCoreAsio::InUnprepareHeader(DeviceBlock* block, std::int32_t header) {
    return SetPrepared(block, header, false);
}

// ---- Buffers and the driver's run

MMRESULT CCoreAsio::OutPause(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    if (PairOf(block) == nullptr) {
        return kCoreResultNotOpen;
    }
    // Pausing is where the buffers get made, once for all open pairs. Later calls return at once
    // until the count is reset by closing the last output or by Shutdown, so open every device
    // before the first pause.
    if (open_.empty() || ++bufferCreations_ != 1) {
        return 0;
    }
    std::int32_t k = 0;
    // Inputs get the front of the table and outputs follow. One input pair and two output pairs
    // get indexes 0, 2 and 4, and six channels are created.
    for (const bool inputs : {true, false}) {
        for (ChannelPair* pair : open_) {
            // The table holds 256 entries: pairs beyond it get none (and no buffers).
            if (pair->input != inputs || k + 2 > kBufferInfoEntries) {
                continue;
            }
            pair->bufferIndex = k;
            const ASIOBool isInput = inputs ? ASIOTrue : ASIOFalse;
            bufferInfos_[k] = {isInput, pair->firstChannel, {nullptr, nullptr}};
            bufferInfos_[k + 1] = {isInput, pair->firstChannel + 1, {nullptr, nullptr}};
            k += 2;
        }
    }
    if (CreateBuffers(std::min(k, kBufferInfoEntries), Host().BufferFrames()) != ASE_OK) {
        return kCoreResultError;
    }
    for (ChannelPair* pair : open_) {
        ForgetPrimed(*pair);
    }
    samplePosition_ = 0;
    currentHalf_ = 1;
    return 0;
}

MMRESULT CCoreAsio::OutRestart(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    if (PairOf(block) == nullptr) {
        return kCoreResultNotOpen;
    }
    if (!IsOpen(block)) {
        return kCoreResultError;
    }
    if (Started()) {
        return 0;
    }
    // Set before ASIOStart, because the driver may switch buffers before that call returns and
    // BufferSwitch ignores switches until the flag is set.
    started_.store(true, std::memory_order_release);
    return ASIOStart() != ASE_OK ? kCoreResultError : 0;
}

MMRESULT CCoreAsio::OutReset(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    // This halts the driver for every open block, not just this one, whereas the primed and
    // outstanding counts are cleared for this block alone.
    if (Started()) {
        ASIOStop();
        started_.store(false, std::memory_order_release);
    }
    if (ChannelPair* pair = PairOf(block)) {
        ForgetPrimed(*pair);
    }
    HandlePendingReset(true);
    block->outstanding.store(0, std::memory_order_release);
    return 0;
}

std::uint32_t CCoreAsio::Position(DeviceBlock* block) {
    if (block == nullptr) {
        return 0;
    }
    // Only the caller that finds the guard at zero asks the driver; others arriving meanwhile
    // return the last stored position instead of waiting.
    if (positionGuard_.fetch_add(1, std::memory_order_acq_rel) == 0) {
        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        if (ASIOGetSamplePosition(&position, &stamp) == ASE_OK) {
            samplePosition_.store((std::uint64_t{position.hi} << 32) | position.lo,
                                  std::memory_order_release);
        }
    }
    positionGuard_.fetch_sub(1, std::memory_order_acq_rel);
    // The position belongs to the driver, not to the block. Its low 32 bits are returned, so it
    // wraps after 4294967296 samples, about 24.9 hours at 48000 Hz. High word 1 and low word 5
    // give 5.
    return static_cast<std::uint32_t>(samplePosition_.load(std::memory_order_acquire));
}

std::uint32_t CCoreAsio::OutGetPosition(DeviceBlock* block) { return Position(block); }
std::uint32_t CCoreAsio::InGetPosition(DeviceBlock* block) { return Position(block); }

std::int32_t CCoreAsio::OutOnDone(std::uint32_t message, DeviceBlock* block, WAVEHDR*) {
    // Other messages are returned unchanged, and 1 means that the completion was taken.
    if (message != kCoreOutputDone || block == nullptr) {
        return static_cast<std::int32_t>(message);
    }
    block->outstanding.fetch_sub(1, std::memory_order_acq_rel);
    ++block->completedCount;
    block->lastCompletionTime = timeGetTime();
    block->late = false;
    block->lateCheck = false;
    // The core's own count rises just for blocks that drive a position sink or follow the sync.
    if (block->hasPositionSink || block->syncSlave) {
        m_completionCount.fetch_add(1, std::memory_order_acq_rel);
    }
    return 1;
}

MMRESULT CCoreAsio::OutWrite(DeviceBlock* block, std::int32_t header) {
    WAVEHDR* h = block != nullptr ? block->Header(header) : nullptr;
    if (h == nullptr) {
        return kCoreResultInvalidHandle;
    }
    h->dwFlags &= ~WHDR_DONE;
    h->lpNext = nullptr;
    ChannelPair* pair = PairOf(block);
    if (pair != nullptr && BuffersCreated() && HasBuffers(*pair)) {
        // While the driver runs, the data goes straight into the half named by the latest switch,
        // so a write belongs inside the cycle of that switch.
        if (Started()) {
            CopyToHalf(*pair, block, header, currentHalf_.load(std::memory_order_acquire));
        } else if (pair->primed.load(std::memory_order_relaxed) < block->headerCount) {
            // Before the driver runs, a copy into the current half would be overwritten by
            // the next primed block or the first switch's cycle: the block stays in the ring,
            // and the first switches after the start hand the primed blocks over in turn.
            pair->primed.fetch_add(1, std::memory_order_release);
        }
    }
    // Counted even when the pair has no driver buffers, so the engine's bookkeeping stays the same
    // with nothing to play to.
    block->outstanding.fetch_add(1, std::memory_order_acq_rel);
    ++block->queuedCount;
    return 0;
}

MMRESULT CCoreAsio::InAddBuffer(DeviceBlock* block, std::int32_t header) {
    if (block == nullptr || PairOf(block) == nullptr) {
        return kCoreResultNotOpen;
    }
    WAVEHDR* h = block->Header(header);
    if (h == nullptr) {
        return kCoreResultInvalidHandle;
    }
    h->dwFlags &= ~WHDR_DONE;
    h->lpNext = nullptr;
    h->dwBytesRecorded = 0;
    ++block->queuedCount;
    // No data moves here. BufferSwitch reads this count to see whether the engine has a buffer
    // ready, and CompleteInput copies into it.
    block->outstanding.fetch_add(1, std::memory_order_acq_rel);
    return 0;
}

MMRESULT CCoreAsio::InPause(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    // Inputs run with the driver that OutRestart starts, so pausing and starting one merely
    // confirm that the block is open.
    return PairOf(block) != nullptr && IsOpen(block) ? 0 : kCoreResultNotOpen;
}

MMRESULT CCoreAsio::InStart(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    return PairOf(block) != nullptr && IsOpen(block) ? 0 : kCoreResultNotOpen;
}

MMRESULT CCoreAsio::InStop(DeviceBlock* block) {
    if (block == nullptr) {
        return kCoreResultInvalidHandle;
    }
    if (PairOf(block) == nullptr) {
        return kCoreResultNotOpen;
    }
    block->outstanding.store(0, std::memory_order_release);
    return 0;
}

// ---- The driver's thread

void CCoreAsio::CopyToHalf(const ChannelPair& pair, DeviceBlock* block, std::int32_t header,
                           std::int32_t half) {
    // The block's buffer must hold at least the host's buffer size in frames, as that many are
    // read whatever length the header gives.
    const char* src = block->bufferPointers[header];
    auto* left = static_cast<char*>(bufferInfos_[pair.bufferIndex].buffers[half]);
    auto* right = static_cast<char*>(bufferInfos_[pair.bufferIndex + 1].buffers[half]);
    // The table pointers can be null although the pair has an index, since DisposeBuffers clears
    // the table and not the index.
    if (src != nullptr && left != nullptr && right != nullptr) {
        SplitFrames(src, left, right, Host().BufferFrames(), PlaneSampleBytes(*block));
    }
}

void CCoreAsio::ForgetPrimed(ChannelPair& pair) {
    pair.primed.store(0, std::memory_order_relaxed);
    pair.primedPlayed.store(0, std::memory_order_relaxed);
}

// Fills one half from the blocks written before the start, one block per output and switch. It
// returns true while any output still had one waiting, and BufferSwitch then leaves out the
// engine's cycle. Outputs that have run out get silence until the last one is done.
bool CCoreAsio::PlayPrimed(const OpenSnapshot& open, std::int32_t frames) {
    bool waiting = false;
    for (std::int32_t i = 0; i < open.count && !waiting; ++i) {
        const ChannelPair* pair = open.pairs[static_cast<std::size_t>(i)];
        waiting = !pair->input && pair->owner != nullptr && HasBuffers(*pair) &&
                  pair->primedPlayed.load(std::memory_order_relaxed) <
                      pair->primed.load(std::memory_order_acquire);
    }
    if (!waiting) {
        return false;
    }
    const std::int32_t half = currentHalf_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < open.count; ++i) {
        ChannelPair* pair = open.pairs[static_cast<std::size_t>(i)];
        DeviceBlock* block = pair->owner;
        if (pair->input || block == nullptr || !HasBuffers(*pair)) {
            continue;
        }
        const std::int32_t played = pair->primedPlayed.load(std::memory_order_relaxed);
        if (played < pair->primed.load(std::memory_order_acquire) && block->headerCount > 0) {
            // The ring has not moved since the prime: the k-th block written is k behind it.
            CopyToHalf(*pair, block, (block->ringIndex + played) % block->headerCount, half);
            pair->primedPlayed.store(played + 1, std::memory_order_relaxed);
            continue;
        }
        // Half a frame belongs to each side: 512 frames of 4 bytes give 1024 bytes per plane.
        const std::size_t bytes =
            static_cast<std::size_t>(block->Format().Format.nBlockAlign) *
            static_cast<std::size_t>(std::max(frames, 0)) / 2;
        for (int side = 0; side < 2; ++side) {
            if (void* buffer = bufferInfos_[pair->bufferIndex + side].buffers[half]) {
                std::memset(buffer, 0, bytes);
            }
        }
    }
    return true;
}

void CCoreAsio::CompleteInput(DeviceBlock* block, WAVEHDR* header, std::int32_t frames) {
    ++block->completedCount;
    block->outstanding.fetch_sub(1, std::memory_order_acq_rel);
    block->lastCompletionTime = timeGetTime();
    // The ring moves on below, so the old index is kept for the frame counts and for the buffer
    // that receives the data. The caller has checked that the pair has buffers and that a buffer
    // is outstanding.
    const std::int32_t ring = block->ringIndex;
    block->basePosition += block->frameCounts[ring];
    block->processedTotal += block->frameCounts[ring];
    // Wraps to the first header after the last: with 4 headers, 3 is followed by 0.
    block->ringIndex = ring + 1 < block->headerCount ? ring + 1 : 0;
    const ChannelPair* pair = PairOf(block);
    const std::int32_t half = currentHalf_.load(std::memory_order_relaxed);
    char* dst = block->bufferPointers[ring];
    const auto* left = static_cast<const char*>(bufferInfos_[pair->bufferIndex].buffers[half]);
    const auto* right = static_cast<const char*>(bufferInfos_[pair->bufferIndex + 1].buffers[half]);
    (void)header;
    if (dst != nullptr && left != nullptr && right != nullptr) {
        JoinFrames(left, right, dst, frames, PlaneSampleBytes(*block));
    }
}

// Clears the current half of every output that has buffers. If no cycle fills it, the driver would
// play its old contents again.
void CCoreAsio::SilenceOutputs(const OpenSnapshot& open, std::int32_t frames) {
    const std::int32_t half = currentHalf_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < open.count; ++i) {
        const ChannelPair* pair = open.pairs[static_cast<std::size_t>(i)];
        if (pair->input || pair->owner == nullptr || !HasBuffers(*pair)) {
            continue;
        }
        const std::size_t bytes =
            static_cast<std::size_t>(pair->owner->Format().Format.nBlockAlign) *
            static_cast<std::size_t>(frames) / 2;
        for (int side = 0; side < 2; ++side) {
            if (void* buffer = bufferInfos_[pair->bufferIndex + side].buffers[half]) {
                std::memset(buffer, 0, bytes);
            }
        }
    }
}

// Gives 0 both for a block without a pair and for a sample type missing from the layout table.
std::int32_t CCoreAsio::BlockPacking(const DeviceBlock* block) {
    const ChannelPair* pair = BlockPair(block);
    const SampleLayout* layout = pair != nullptr ? LayoutOf(pair->sampleType) : nullptr;
    return layout != nullptr ? layout->packing : 0;
}

// Clears both halves, unlike SilenceOutputs, so nothing old is heard whichever half comes next.
// Inputs and pairs without buffers are left alone.
void CCoreAsio::SilenceDevice(const DeviceBlock* block) {
    const ChannelPair* pair = BlockPair(block);
    if (pair == nullptr || pair->input || !BuffersCreated() || !HasBuffers(*pair)) {
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(block->Format().Format.nBlockAlign) / 2 *
                              static_cast<std::size_t>(std::max(Host().BufferFrames(), 0));
    for (int side = 0; side < 2; ++side) {
        for (void* buffer : bufferInfos_[pair->bufferIndex + side].buffers) {
            if (buffer != nullptr) {
                std::memset(buffer, 0, bytes);
            }
        }
    }
}

void CCoreAsio::OnBufferSwitch(std::int32_t index, ASIOBool) { Instance().BufferSwitch(index); }

ASIOTime* CCoreAsio::OnBufferSwitchTimeInfo(ASIOTime* time, std::int32_t index, ASIOBool) {
    CCoreAsio& core = Instance();
    // The time is copied at the first switch only and stays so until Shutdown. The driver gets the
    // address of this member back, so it has to outlive the call.
    if (time != nullptr && !core.timeCopied_.exchange(true)) {
        core.timeCopy_ = *time;
    }
    core.BufferSwitch(index);
    return &core.timeCopy_;
}

void CCoreAsio::BufferSwitch(std::int32_t index) {
    IAsioEngineHost& host = Host();
    // With an engine that has no sound running, the switch plays silence instead of a cycle.
    // ReportDropout asks for sound again, so this alone does not report a failure.
    bool report = host.HasRenderEngine() && !host.IsSound();
    // A pending reset or a stopped run skips the work, but the output-ready call below is still
    // made.
    if (!ResetRequested() && Started()) {
        std::int64_t begun = 0;
        QueryPerformanceCounter(&begun);
        currentHalf_.store(index & 1, std::memory_order_release);
        const std::int32_t frames = host.BufferFrames();

        int slot = 0;
        for (;;) {
            slot = current_.load(std::memory_order_seq_cst);
            // The reader registers first and then checks that the slot is still current. If a
            // publish came between, it steps back and tries again, so PublishOpenSet never
            // rewrites a snapshot in use. No return may be added before the matching decrement.
            readers_[slot].fetch_add(1, std::memory_order_seq_cst);
            if (current_.load(std::memory_order_seq_cst) == slot) {
                break;
            }
            readers_[slot].fetch_sub(1, std::memory_order_seq_cst);
        }
        const OpenSnapshot& open = snapshots_[slot];

        // The blocks primed before the start go out first, one a switch, while the inputs
        // are taken as at every switch; the output ring completes, and cycles run, once they
        // have all gone out.
        const bool primedOut =
            !report && CyclesEnabled() && !Suspended() && PlayPrimed(open, frames);
        bool starved = false;
        for (std::int32_t i = 0; i < open.count && !starved; ++i) {
            ChannelPair* pair = open.pairs[static_cast<std::size_t>(i)];
            DeviceBlock* block = pair->owner;
            if (block == nullptr || !HasBuffers(*pair) || (primedOut && !pair->input)) {
                continue;
            }
            WAVEHDR* header = block->Header(block->ringIndex);
            if (header == nullptr) {
                continue;
            }
            // Marks the header at the ring as played or filled, which the engine's cycle can then
            // find.
            header->dwFlags = (header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
            if (pair->input) {
                if (block->outstanding.load(std::memory_order_acquire) <= 0) {
                    // Ends the walk, so the inputs after this one are not taken either, and
                    // silence replaces the cycle.
                    starved = true;  // the engine fell behind with its input buffers
                    break;
                }
                header->dwBytesRecorded = static_cast<std::uint32_t>(
                    block->Format().Format.nBlockAlign * std::max(frames, 0));
                CompleteInput(block, header, frames);
            }
        }
        report = report || starved;
        const bool cycle = !report && CyclesEnabled() && !Suspended();
        // Three outcomes: the cycle fills the outputs, PlayPrimed has already filled them, or they
        // are silenced.
        if (cycle && !primedOut) {
            host.RunCycle();
        } else if (!cycle) {
            SilenceOutputs(open, frames);
        }
        readers_[slot].fetch_sub(1, std::memory_order_seq_cst);

        std::int64_t ended = 0;
        std::int64_t frequency = 1;
        QueryPerformanceCounter(&ended);
        QueryPerformanceFrequency(&frequency);
        // Turns the time spent into frames. At 48000 Hz with 512 frames the limit is 0.95 * 512 =
        // 486.4 frames, about 10.1 ms of the 10.7 ms a buffer lasts. Only overloads in a row add
        // up; one switch in time clears the count.
        const double elapsed = static_cast<double>(ended - begun) / static_cast<double>(frequency) *
                               static_cast<double>(host.SampleRate());
        if (frames > 0 && elapsed >= kOverloadShare * frames) {
            if (++overloads_ > kOverloadLimit) {
                report = true;
            }
        } else {
            overloads_ = 0;
        }
    }
    if (outputReady_.load(std::memory_order_relaxed)) {
        ASIOOutputReady();
    }
    if (report) {
        ReportDropout();
    }
}

void CCoreAsio::ReportDropout() {
    // During a planned reopen, interruptions are expected and must not mark the engine as failed.
    if (ReopenPending()) {
        return;
    }
    IAsioEngineHost& host = Host();
    if (host.HasRenderEngine() && host.IsSound()) {
        host.ReportStreamFailure();
    }
}

std::int32_t CCoreAsio::OnMessage(std::int32_t selector, std::int32_t, void*, double*) {
    CCoreAsio& core = Instance();
    switch (selector) {
        case kAsioEngineVersion:
            return kAsioHostVersion;
        case kAsioResetRequest:
            // Only marked here, as the request arrives in the driver's own callback. The buffers
            // are disposed later by HandlePendingReset, and until then BufferSwitch does no work.
            core.resetRequested_.store(true, std::memory_order_release);
            core.ReportDropout();
            return 1;
        // A resync leaves the buffers valid, so no reset is marked and just the interruption is
        // reported.
        case kAsioResyncRequest:
            core.ReportDropout();
            return 1;
        // Zero tells the driver that the request is not supported.
        default:
            return 0;
    }
}

// Rate changes are ignored, but the function has to exist because the callback table holds its
// address.
void CCoreAsio::OnSampleRateChange(ASIOSampleRate) {}
