/*
 * Runs the enabled audio inputs and outputs as one set: it settles a format they accept, sizes and
 * allocates their buffers, and opens, starts, stops and closes them through the current core. Open
 * comes first and leaves records with device blocks; Prepare then opens the devices, Start sets
 * them moving, and Stop closes them again, with the state value guarding that order. Records stand
 * in the same order as the enabled tables of the configuration, so one index serves both. One
 * output and one input act as timing devices, and their blocks carry the position sink and the
 * external clock. Failures mostly pass through one helper that remembers them as the last audio
 * error.
 */
#include "audio/engine/wave_device_table.h"

#include <algorithm>
#include <cstring>

#include "audio/data/aud_document.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "audio/engine/config.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/device_tables.h"
#include "audio/engine/hw_device_ops.h"
#include "audio/engine/input_capture.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/debug_log.h"
#include "interfaces/aud_time_link.h"
#include "model/seq/active_seq.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/muldiv.h"
#include "platform/system/thread.h"

namespace {

constexpr std::int32_t kTestBlockBytes = 1024;
constexpr HRESULT kInputsFailedToOpen = static_cast<HRESULT>(0xC0000119);
constexpr HRESULT kOutputsFailedToOpen = static_cast<HRESULT>(0xC0000118);

// Opening failures are shown through the active audio document's reporter.
void ReportOpenFailure(bool inputs) {
    // Without an active document nothing is shown; the caller still gets the failure through its
    // return value.
    if (CAudDocument* doc = GetActiveAudioDocument()) {
        doc->ReportError(inputs ? kInputsFailedToOpen : kOutputsFailedToOpen, nullptr);
    }
}

// A pending graph rebuild leaves buffer sizes unrounded.
bool GraphRebuildPending() {
    CAudDocument* doc = GetActiveAudioDocument();
    ITopologyManager* topology = doc != nullptr ? doc->GetTopology() : nullptr;
    // No document or no topology counts as nothing pending, so buffer sizes are rounded then.
    return topology != nullptr && !topology->IsRenderable();
}

// The active project already holds audio when one of its audio tracks has
// events or its graph has track streams or a rebuild pending; a new
// configuration then keeps the engine's rate.
bool ActiveProjectHoldsAudio() {
    // A missing sequence or a failed track listing does not settle the answer; the graph is still
    // asked below.
    if (auto* seq = dynamic_cast<CSeq*>(GetActiveSeq())) {
        std::vector<std::int32_t> ids;
        if (SUCCEEDED(seq->GetTrackIds(&ids, 0))) {
            for (const std::int32_t id : ids) {
                CTrack* track = nullptr;
                if (FAILED(seq->GetTrackById(id, &track)) || !track->IsAudioTrack())
                    continue;
                for (std::int32_t s = 0; s < track->GetStreamCount(); ++s) {
                    CStream* stream = track->GetStreamAt(s);
                    if (stream != nullptr && stream->GetEventCount() > 0)
                        return true;
                }
            }
        }
    }
    CAudDocument* doc = GetActiveAudioDocument();
    ITopologyManager* topology = doc != nullptr ? doc->GetTopology() : nullptr;
    if (topology == nullptr)
        return false;
    std::uint32_t streams = 0;
    if (SUCCEEDED(topology->GetBusCount(&streams, ITopologyManager::kListTracks)) && streams > 0)
        return true;
    // Reached with no track streams counted: a graph that cannot be rendered yet still counts as
    // holding audio.
    return !topology->IsRenderable();
}
constexpr std::int32_t kBusyAttempts = 8;
constexpr std::uint32_t kBusyWaitMs = 250;
// Tested against the support bits of the capabilities. The other driver models report 32 there,
// which does not contain this bit, so only a wave output can be refused for it.
constexpr std::uint32_t kSynchronousDevice = 0x10;
// A mono input has one choice and uses this text; a stereo input has three, named by the next id
// and the two after it.
constexpr std::uint32_t kChoicePrefixMono = 27505;
constexpr std::uint32_t kChoicePrefixFirst = 27506;

// Stands in when no prompts object is set. It answers 2, and CheckFormats disables devices only on
// 1, so an unattended run logs the refused devices and leaves them enabled.
class HeadlessPrompts final : public IDeviceTablePrompts {
public:
    std::int32_t AskAboutRefusedDevices(const std::vector<std::u16string>& names) override {
        for (const auto& name : names) {
            foundation::AudioEngineLog().Trace(u"Device refused the format: %s", name.c_str());
        }
        return 2;
    }
    void ShowMessage(std::uint32_t id, const std::u16string& text) override {
        foundation::AudioEngineLog().Trace(u"Message %u: %s", id, text.c_str());
    }
};

// The first 18 bytes of a format record: what decides whether two formats differ.
bool SameFormat(const WAVEFORMATEXTENSIBLE& a, const unsigned char* stored) {
    // The candidate goes through a throw-away block's SetFormat so that both sides have the same
    // stored little-endian form. SetFormat also zeroes the unused bytes and clears a cbSize other
    // than 22, which would otherwise make equal formats look different.
    unsigned char bytes[40] = {};
    DeviceBlock probe{};
    probe.SetFormat(a.Format);
    std::memcpy(bytes, probe.format, sizeof bytes);
    return std::memcmp(bytes, stored, 18) == 0;
}

std::u16string Text(const WCHAR* text) { return std::u16string(text); }

// Copies at most capacity characters and ends the buffer at capacity - 1.
void CopyName(const CString& name, WCHAR* buffer, std::int32_t capacity) {
    // The capacity must be at least 1, which the callers check. With capacity 4, "Speaker" is
    // copied as four characters and the last is overwritten by the terminator, giving "Spe"; "Hi"
    // is ended at index 2.
    const std::u16string text(name.GetString());
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity));
    std::copy_n(text.data(), n, buffer);
    buffer[std::min<std::size_t>(n, static_cast<std::size_t>(capacity - 1))] = 0;
}

}  // namespace

IDeviceTablePrompts& HeadlessDeviceTablePrompts() {
    static HeadlessPrompts prompts;
    return prompts;
}

// ---- Records

CWaveDev::~CWaveDev() { FreeBlock(); }

// Clearing the pointer lets FreeDeviceBlocks and the destructor both call this, with the block
// going back once. It is returned through whichever core is current, so blocks should be gone
// before another core is chosen.
void CWaveDev::FreeBlock() {
    if (block != nullptr) {
        if (CWaveCore* core = GetCurrentWaveCore()) {
            core->FreeDeviceBlock(block);
        }
        block = nullptr;
    }
}

// Answers 0 without a core or a block, which a caller cannot tell from a real position of 0.
std::uint32_t CWaveOutDev::GetPosition() {
    CWaveCore* core = GetCurrentWaveCore();
    return core != nullptr && block != nullptr ? core->OutGetPosition(block) : 0;
}

std::uint32_t CWaveInDev::GetPosition() {
    CWaveCore* core = GetCurrentWaveCore();
    return core != nullptr && block != nullptr ? core->InGetPosition(block) : 0;
}

// ---- The table

class CWaveDeviceTable::BusyScope {
public:
    // A counter instead of a flag, so overlapping scopes keep the table busy until the last one
    // ends. The destructor lowers it on every early return of the method that holds it.
    explicit BusyScope(std::atomic<std::int32_t>& busy) : busy_(busy) { busy_.fetch_add(1); }
    ~BusyScope() { busy_.fetch_sub(1); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<std::int32_t>& busy_;
};

// -1 marks an output without a paired input; PairDevices puts the table back to this before each
// pairing.
CWaveDeviceTable::CWaveDeviceTable() { std::fill(std::begin(pairing_), std::end(pairing_), -1); }

// Gives back memory only. Open devices and the audio thread are ended by Shutdown, through Stop.
CWaveDeviceTable::~CWaveDeviceTable() {
    DestroyRecords();
    if (testBlock_ != nullptr) {
        if (CWaveCore* core = GetCurrentWaveCore()) {
            core->FreeDeviceBlock(testBlock_);
        }
    }
}

CWaveDeviceTable& GetWaveDeviceTable() {
    static CWaveDeviceTable table;
    return table;
}

IDeviceTablePrompts& CWaveDeviceTable::Prompts() const {
    return prompts_ != nullptr ? *prompts_ : HeadlessDeviceTablePrompts();
}

void CWaveDeviceTable::Show(std::uint32_t id, const std::u16string& text) {
    Prompts().ShowMessage(id, text);
}

// Records failures and hands every status back unchanged, so success codes, including the 1 that
// some methods answer, can be returned through it too.
HRESULT CWaveDeviceTable::Fail(HRESULT status) {
    if (FAILED(status)) {
        SetLastAudioError(status);
    }
    return status;
}

// The preset 44100 stands if the configuration writes no rate; the getter's own result is not
// looked at.
std::int32_t CWaveDeviceTable::ConfigRate() const {
    std::int32_t rate = 44100;
    Cfg().GetDefaultSampleRate(&rate);
    return rate;
}

std::int32_t CWaveDeviceTable::ConfigBits() const {
    std::int32_t bits = 16;
    Cfg().GetBitsPerSample(&bits);
    return bits;
}

// An index into the enabled outputs, not a device number. -1 means that no timing output is
// chosen, which Open refuses.
std::int32_t CWaveDeviceTable::DriverId() const {
    std::int32_t id = -1;
    Cfg().GetPlaybackTimingDevice(&id);
    return id;
}

// Unlike the output's, a -1 here is accepted: OpenDevices then leaves the timing input empty and
// answers 1.
std::int32_t CWaveDeviceTable::WaveInId() const {
    std::int32_t id = -1;
    Cfg().GetRecordTimingDevice(&id);
    return id;
}

// ASIO works on a pair of buffers, so its count is fixed; the other models take theirs from the
// settings.
std::int32_t CWaveDeviceTable::ModelOutputBufferCount() const {
    switch (Cfg().DriverModel()) {
        case ProfileModel::Asio:
            return 2;
        case ProfileModel::KernelStreaming:
            return Cfg().WaveOutBuffersKs();
        default:
            return Cfg().WaveOutBuffersMme();
    }
}

// The record already holds an index, converted by CreateRecords. Entries of the enabled tables
// hold profile numbers and must go through IndexOfNumber first.
CDriverProfile& CWaveDeviceTable::ProfileOf(const CWaveDev& record) const {
    return Cfg().Tables().Profile(record.profile);
}

// The answer is an index into the enabled inputs; an output beyond the pairing table counts as
// unpaired.
std::int32_t CWaveDeviceTable::PairedInput(std::int32_t output) const {
    return output >= 0 && output < kMaxPairs ? pairing_[output] : -1;
}

// The timing pointers point into the records, so they are cleared before the records go.
void CWaveDeviceTable::DestroyRecords() {
    timingOutput_ = nullptr;
    timingInput_ = nullptr;
    outputs_.clear();
    inputs_.clear();
}

std::int32_t CWaveDeviceTable::EnabledOutputCount() const {
    return static_cast<std::int32_t>(
        std::count_if(outputs_.begin(), outputs_.end(), [](const auto& out) { return out->active != 0; }));
}

// Record i is made from enabled entry i. The pairing table, the configured timing ids and the
// input choices all count on this order, so no entry may be skipped.
HRESULT CWaveDeviceTable::CreateRecords() {
    DestroyRecords();
    const CDeviceTables& t = Cfg().Tables();
    std::int32_t always = 0;
    Cfg().GetAlwaysOpenAllDevices(&always);
    try {
        for (std::int32_t i = 0; i < t.enabledInputCount; ++i) {
            auto in = std::make_unique<CWaveInDev>();
            in->device = t.enabledInputs[i].device;
            in->profile = CDeviceTables::IndexOfNumber(t.enabledInputs[i].profile);
            inputs_.push_back(std::move(in));
        }
        for (std::int32_t i = 0; i < t.enabledOutputCount; ++i) {
            auto out = std::make_unique<CWaveOutDev>(always != 0);
            out->device = t.enabledOutputs[i].device;
            out->profile = CDeviceTables::IndexOfNumber(t.enabledOutputs[i].profile);
            outputs_.push_back(std::move(out));
        }
    } catch (const std::bad_alloc&) {
        // Records made before memory ran out are dropped, so callers see either the full set or
        // none.
        DestroyRecords();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Gives each output at most one input of the same driver kind, and each input to one output at
// most. Outputs are served in table order, and for each the full names are compared before the
// first words.
HRESULT CWaveDeviceTable::PairDevices() {
    const CDeviceTables& t = Cfg().Tables();
    std::fill(std::begin(pairing_), std::end(pairing_), -1);
    if (t.enabledOutputCount == 0) {
        return Fail(kNoUsableDevice);
    }
    CWaveCore* core = GetCurrentWaveCore();
    const std::int32_t outs = std::min(t.enabledOutputCount, kMaxPairs);
    // The input capabilities are read once, ahead of the output loop. An input whose read fails
    // keeps its false mark and is passed over.
    std::vector<CoreDeviceCaps> inCaps(static_cast<std::size_t>(t.enabledInputCount));
    std::vector<bool> inRead(inCaps.size(), false);
    std::vector<bool> taken(inCaps.size(), false);
    for (std::int32_t i = 0; i < t.enabledInputCount; ++i) {
        inRead[i] = core->InGetDevCaps(static_cast<std::uint32_t>(t.enabledInputs[i].device),
                                       &inCaps[i]) == MMSYSERR_NOERROR;
    }
    // Wave devices are compared by their own name, the other kinds by the driver text, which all
    // devices of one driver share.
    auto nameOf = [](const CoreDeviceCaps& caps) {
        return std::u16string(caps.kind == kCoreKindWave ? caps.name.GetString()
                                                         : caps.driverText.GetString());
    };
    // A name without a space gives an empty string, which the second pass refuses to match; a
    // one-word name can therefore pair only in full.
    auto beforeSpace = [](const std::u16string& name) -> std::u16string {
        const std::size_t space = name.find(u' ');
        return space == std::u16string::npos ? std::u16string() : name.substr(0, space);
    };
    for (std::int32_t o = 0; o < outs; ++o) {
        CoreDeviceCaps caps;
        if (core->OutGetDevCaps(static_cast<std::uint32_t>(t.enabledOutputs[o].device), &caps) !=
            MMSYSERR_NOERROR) {
            continue;
        }
        const std::u16string name = nameOf(caps);
        // For an output "Alpha Out" and an input "Alpha In" the first pass fails, and the second
        // compares "Alpha" with "Alpha" and pairs them.
        for (int pass = 0; pass < 2 && pairing_[o] == -1; ++pass) {
            for (std::size_t i = 0; i < inCaps.size(); ++i) {
                if (taken[i] || !inRead[i] || inCaps[i].kind != caps.kind) {
                    continue;
                }
                const std::u16string other = nameOf(inCaps[i]);
                bool match = false;
                if (pass == 0) {
                    match = other == name;
                } else {
                    const std::u16string a = beforeSpace(name);
                    const std::u16string b = beforeSpace(other);
                    match = !a.empty() && a == b;
                }
                if (match) {
                    pairing_[o] = static_cast<std::int32_t>(i);
                    taken[i] = true;
                    break;
                }
            }
        }
    }
    return S_OK;
}

// Frees the memory but keeps the records, so AllocateDeviceBuffers can give the same records new
// blocks.
HRESULT CWaveDeviceTable::FreeDeviceBlocks() {
    for (auto& out : outputs_) {
        out->FreeBlock();
    }
    for (auto& in : inputs_) {
        in->FreeBlock();
    }
    for (auto& s : scratch_) {
        s.Free();
    }
    return S_OK;
}

// The loop starts over in two cases: after the first profiling of the drivers, and after the user
// agreed to disable refused devices. Each changes the profiles or tables that the earlier steps
// were built on. Any other way ends the loop with a result.
HRESULT CWaveDeviceTable::Open() {
    CWaveCore* core = GetCurrentWaveCore();
    if (core == nullptr || config_ == nullptr) {
        return Fail(E_FAIL);
    }
    if (CCoreAsio* asio = CurrentAsioCore()) {
        if (const HRESULT hr = asio->EnsureDriverForFirstDevice(); FAILED(hr)) {
            return Fail(hr);
        }
    }
    // Kept across calls and shared by all format tests, which answer E_FAIL without it. One small
    // header is enough, because the tests never queue a buffer.
    if (testBlock_ == nullptr) {
        testBlock_ = core->AllocDeviceBlock(1, 1, kTestBlockBytes);
        if (testBlock_ == nullptr) {
            return Fail(E_OUTOFMEMORY);
        }
    }
    SetFormat(ConfigRate(), ConfigBits());
    outputBufferCount_ = ModelOutputBufferCount();
    syncRecord_ = &core->m_sync;
    FreeDeviceBlocks();
    for (;;) {
        for (auto& profile : Cfg().Tables().profiles) {
            profile->EnsureTimingEntries(Cfg().SampleRateList());
        }
        Cfg().LoadOrSaveDriverProfiles(false);
        // The working channel count starts again from the stored interleave, so a lowering to mono
        // that was not written to the interleave ends here.
        for (auto& profile : Cfg().Tables().profiles) {
            profile->channelCount = profile->interleave;
        }
        // Works on the configuration's tables alone, so it can run before the records exist. It
        // fails when no output is enabled, and records of an earlier opening are then dropped.
        HRESULT hr = PairDevices();
        if (FAILED(hr)) {
            DestroyRecords();
            return Fail(hr);
        }
        hr = CreateRecords();
        if (FAILED(hr)) {
            return Fail(hr);
        }
        if (DriverId() == -1) {
            return Fail(kNoUsableDevice);
        }
        // Drivers other than ASIO are profiled once. The flag is set and saved even when there is
        // no profiler or no device, because otherwise the next round would come here again without
        // end.
        if (Cfg().DriverModel() != ProfileModel::Asio && Cfg().ProfiledFlag() == 0) {
            if ((!outputs_.empty() || !inputs_.empty()) && profiler_ != nullptr) {
                profiler_->RunAutomatic();
            }
            // The settings are read back before the flag is set, so the reading cannot undo it.
            Cfg().LoadOrSave(false);
            Cfg().SetProfiledFlag(1);
            Cfg().LoadOrSave(true);
            FreeDeviceBlocks();
            continue;
        }
        hr = CheckFormats();
        if (FAILED(hr)) {
            return Fail(hr);
        }
        // The user had devices disabled, so the tables no longer match the records: both are
        // rebuilt. Each such round disables at least one refused device.
        if (hr == 1) {
            DestroyRecords();
            hr = BuildDeviceTables(*core, Cfg());
            if (FAILED(hr)) {
                return Fail(hr);
            }
            FreeDeviceBlocks();
            continue;
        }
        // The format checks may have moved the settings to the core's default format: the
        // engine takes the settings' format now. Keeping the format taken before the checks
        // would leave the engine in the refused format while fresh device blocks already
        // carry the default one, so that the timing device's test below refuses it.
        SetFormat(ConfigRate(), ConfigBits());
        hr = AllocateDeviceBuffers();
        if (FAILED(hr)) {
            return Fail(hr);
        }
        return Fail(VerifyTimingDevices());
    }
}

// Opens both sides and picks the timing devices. Answers the result of the frame computation when
// both timing devices have a block, and otherwise 1, which is a success code, so Prepare carries
// on.
HRESULT CWaveDeviceTable::OpenDevices() {
    BusyScope busy(busy_);
    lastDevicePosition_ = 0;
    std::int32_t suggestedOut = -1;
    std::int32_t suggestedIn = -1;
    const bool inputsFirst =
        Cfg().OpenInputFirst() != 0 || Cfg().DriverModel() == ProfileModel::Asio;
    if (Cfg().DriverModel() == ProfileModel::Asio) {
        // The driver's buffers are made while the devices open, in the driver's own size,
        // which the format test put into every timing entry of the driver's profile.
        const CDeviceTables& t = Cfg().Tables();
        // The first enabled output names the driver's profile; with inputs only, the first input
        // does.
        const std::int32_t profile =
            t.enabledOutputCount > 0 ? t.enabledOutputs[0].profile
                                     : (t.enabledInputCount > 0 ? t.enabledInputs[0].profile : 0);
        if (const TimingEntry* entry = Cfg().Tables().Profile(CDeviceTables::IndexOfNumber(profile))
                                           .FindTimingEntry(SampleRate(), 2, BitsPerSample())) {
            SetBufferFrames(entry->dmaFrames);
        }
    }
    auto openInputs = [&] {
        const HRESULT r = OpenInputDevices(*this, &suggestedIn);
        if (FAILED(r)) {
            ReportOpenFailure(true);
        }
        return r;
    };
    auto openOutputs = [&] {
        const HRESULT r = OpenOutputDevices(*this, &suggestedOut);
        if (FAILED(r)) {
            ReportOpenFailure(false);
        }
        return r;
    };
    // The second side is not tried when the first one fails.
    HRESULT hr = inputsFirst ? openInputs() : openOutputs();
    if (SUCCEEDED(hr)) {
        hr = inputsFirst ? openOutputs() : openInputs();
    }
    if (FAILED(hr)) {
        return Fail(hr);
    }
    // With inputs alone there is no timing output, which the buffer computation and the restart of
    // outputs need. The first output of the suggested input's profile is switched on and the
    // outputs are opened once more.
    if (openInputCount > 0 && openOutputCount == 0 && suggestedIn >= 0) {
        const CDeviceTables& t = Cfg().Tables();
        const std::int32_t first = t.FindFirstOutputOfProfile(t.enabledInputs[suggestedIn].profile);
        if (first >= 0) {
            SetOutputDeviceActive(*this, first, 1);
            hr = openOutputs();
            if (FAILED(hr)) {
                return Fail(hr);
            }
        }
    }
    // A configured -1 stays -1. Otherwise the configured index wins if its device is open or
    // nothing was suggested: configured 0 with suggestion 2 gives 0 when device 0 is open, and 2
    // when it is not.
    auto choose = [](std::int32_t configured, std::int32_t suggested, auto openAt) {
        if (configured == -1) {
            return -1;
        }
        return suggested == -1 || openAt(configured) ? configured : suggested;
    };
    const std::int32_t outIndex = choose(DriverId(), suggestedOut, [&](std::int32_t i) {
        return i >= 0 && i < OutputCount() && outputs_[i]->IsOpen();
    });
    const std::int32_t inIndex = choose(WaveInId(), suggestedIn, [&](std::int32_t i) {
        return i >= 0 && i < InputCount() && inputs_[i]->IsOpen();
    });
    // The configured index may lie past the records, so it is checked before it becomes a pointer.
    timingOutput_ = outIndex >= 0 && outIndex < OutputCount() ? outputs_[outIndex].get() : nullptr;
    timingOutputIndex_ = timingOutput_ != nullptr ? outIndex : -1;
    timingInput_ = inIndex >= 0 && inIndex < InputCount() ? inputs_[inIndex].get() : nullptr;
    // Only the two timing blocks receive the sink and the clock; the other devices merely run
    // along.
    for (CWaveDev* r : {static_cast<CWaveDev*>(timingOutput_), static_cast<CWaveDev*>(timingInput_)}) {
        if (r != nullptr && r->block != nullptr) {
            r->block->positionSink = positionSink_;
            r->block->syncMaster = syncMaster_;
        }
    }
    if (timingOutput_ != nullptr && timingInput_ != nullptr && timingOutput_->block != nullptr &&
        timingInput_->block != nullptr) {
        return Fail(ComputeBufferFrames());
    }
    return 1;
}

// Takes the table from closed to prepared. A second call when prepared does nothing, and a running
// table is refused. A nonzero flag also arms the input buffers.
HRESULT CWaveDeviceTable::Prepare(std::int32_t flag) {
    const std::int32_t state = GetState();
    if (state == kPrepared) {
        return S_OK;
    }
    if (state == kRunning) {
        return Fail(E_UNEXPECTED);
    }
    HRESULT hr = OpenDevices();
    if (FAILED(hr)) {
        return hr;
    }
    // After the opening, which sets the buffer frames the ratio is made for.
    ResetSync();
    if (flag != 0) {
        CEngineInputDevices* service = InputService();
        // An input service, when there is one, arms the buffers itself; otherwise the plain device
        // helper does.
        hr = service != nullptr ? service->ArmInputBuffers() : PrepareInputDevices(*this);
        if (FAILED(hr)) {
            return Fail(hr);
        }
    }
    hr = PrepareOutputDevices(*this);
    if (FAILED(hr)) {
        return Fail(hr);
    }
    if ((openOutputCount > 0 || openInputCount > 0) && audioThread_ != nullptr) {
        hr = audioThread_->Start();
        if (FAILED(hr)) {
            return Fail(hr);
        }
    }
    // Set last, so a failure above does not announce a prepared table.
    SetState(kPrepared);
    return S_OK;
}

// Needs a prepared table. The flag says whether the transport runs: with 0 the devices move but
// the position sink is not told, which is how ChangeFormat restarts them.
HRESULT CWaveDeviceTable::Start(std::int32_t flag) {
    const std::int32_t state = GetState();
    if (state == kRunning) {
        return S_OK;
    }
    if (state == kClosed) {
        return Fail(E_UNEXPECTED);
    }
    // Must come before the outputs restart: OutOnDone reads these flags to decide whether a
    // completion is counted, and completions can arrive as soon as a device runs.
    UpdateTimingFlags();
    const bool sync = SyncActive();
    if (sync) {
        StartSync(position_.load(std::memory_order_relaxed));
    }
    CWaveCore* core = GetCurrentWaveCore();
    const bool asio = Cfg().DriverModel() == ProfileModel::Asio;
    bool firstInput = true;
    for (auto& in : inputs_) {
        if (!in->IsOpen()) {
            continue;
        }
        // Counters, time and transport flag are set before the device starts, because the driver
        // may complete a buffer on its own thread before InStart returns.
        in->ClearCounters();
        in->block->lastCompletionTime = timeGetTime();
        in->block->transportRunning = flag != 0;
        const MMRESULT r = core->InStart(in->block);
        if (r != MMSYSERR_NOERROR) {
            return Fail(DeviceStatus(r));
        }
        if (CEngineInputDevices* service = InputService()) {
            service->OnInputStarted(in.get());
        }
        in->dither.Reset();
        // The external clock is sampled once, beside the first input that starts, so that later
        // inputs do not shift the base against which its progress is measured.
        if (firstInput && sync && syncRecord_ != nullptr) {
            syncRecord_->lastExternalClock = syncMaster_->GetTimePosition();
        }
        firstInput = false;
        if (!asio) {
            in->startPosition = static_cast<std::int32_t>(in->GetPosition());
        }
    }
    // Without an open timing output no output is restarted, even if others are open.
    if (timingOutput_ != nullptr && timingOutput_->IsOpen()) {
        for (auto& out : outputs_) {
            if (!out->IsOpen()) {
                continue;
            }
            // OutOnDone can compare a completion with this time to find late ones; a value left
            // from an earlier run would spoil the first comparison.
            out->block->lastCompletionTime = timeGetTime();
            out->block->transportRunning = flag != 0;
            const MMRESULT r = core->OutRestart(out->block);
            if (r != MMSYSERR_NOERROR) {
                return Fail(DeviceStatus(r));
            }
            out->dither.Reset();
            if (!asio) {
                out->startPosition = static_cast<std::int32_t>(out->GetPosition());
            }
        }
    }
    if (flag != 0 && positionSink_ != nullptr) {
        positionSink_->OnAudioStart(position_.load(std::memory_order_relaxed));
    }
    if (openOutputCount > 0 || openInputCount > 0) {
        // Counts left from before the start are dropped before the engine event is set, so the
        // woken thread does not take them for new completions.
        core->m_completionCount.store(0);
        if (platform::Event* engine = core->EngineEvent()) {
            engine->Set();
        }
    }
    startFlag_ = flag;
    SetState(kRunning);
    return S_OK;
}

// Ends the transport while the devices keep running: the state does not change and no device is
// closed. Without an open timing output nothing happens, and the sink is not told either.
void CWaveDeviceTable::StopTransport() {
    if (timingOutput_ != nullptr && timingOutput_->IsOpen()) {
        timingOutput_->block->transportRunning = false;
        if (positionSink_ != nullptr) {
            positionSink_->OnAudioNotify(0);  // the transport stopped
        }
        startFlag_ = 0;
    }
}

HRESULT CWaveDeviceTable::Stop() {
    BusyScope busy(busy_);
    // While the devices stop, a switch on the driver's thread neither runs a cycle nor hands
    // input buffers back.
    CCoreAsio* asio = CurrentAsioCore();
    if (asio != nullptr) {
        asio->SetSuspended(true);
    }
    // The audio thread ends before any device is touched, since it services the same blocks. If it
    // does not stop, the devices stay open and the state stays as it was.
    HRESULT status = audioThread_ != nullptr ? audioThread_->Stop() : S_OK;
    if (SUCCEEDED(status)) {
        // Cleared before the devices close, because a completion arriving meanwhile would
        // otherwise still be counted by OutOnDone.
        ResetDeviceFlags();
        const HRESULT outs = StopOutputDevices(*this);
        CEngineInputDevices* service = InputService();
        const HRESULT ins =
            service != nullptr ? service->CloseInputDevices() : CloseInputDevices(*this);
        // Inputs are closed even when stopping the outputs failed; if both fail, the outputs'
        // status is the one reported.
        status = FAILED(outs) ? outs : ins;
        if (asio != nullptr) {
            asio->SetSuspended(false);
        }
        SetState(kClosed);
    }
    return Fail(status);
}

// Stops first, because the blocks freed next are the ones the drivers work on. Clearing the test
// block's pointer lets a later Open allocate a new one.
HRESULT CWaveDeviceTable::Shutdown() {
    Stop();
    FreeDeviceBlocks();
    DestroyRecords();
    if (testBlock_ != nullptr) {
        if (CWaveCore* core = GetCurrentWaveCore()) {
            core->FreeDeviceBlock(testBlock_);
        }
        testBlock_ = nullptr;
    }
    return S_OK;
}

void CWaveDeviceTable::ResetDeviceFlags() {
    auto reset = [](CWaveDev& r) {
        if (r.block != nullptr) {
            r.block->hasPositionSink = false;
            r.block->syncSlave = false;
            r.block->prepared = false;
        }
    };
    for (auto& out : outputs_) {
        reset(*out);
    }
    for (auto& in : inputs_) {
        reset(*in);
    }
}

// Either flag makes OutOnDone count the output's completions: an external clock or scrubbing sets
// the first, a position sink the second. With neither, the count does not move for this device.
void CWaveDeviceTable::UpdateTimingFlags() {
    if (timingOutput_ != nullptr && timingOutput_->IsOpen()) {
        timingOutput_->block->syncSlave = syncMaster_ != nullptr || IsScrubbing();
        timingOutput_->block->hasPositionSink = positionSink_ != nullptr;
    }
}

// Refused unless closed, because the ASIO step may reopen the driver under the devices.
HRESULT CWaveDeviceTable::PrepareForChange() {
    if (GetState() != kClosed) {
        return Fail(E_UNEXPECTED);
    }
    CloseAsioSession();
    return S_OK;
}

// ---- Format negotiation

bool CWaveDeviceTable::TestOpen(CDriverProfile& profile, bool input, std::int32_t device,
                                std::int32_t rate, std::int32_t bits, std::int32_t attempts,
                                MMRESULT* last) {
    // Tries one device with one format by opening it and closing it at once. The shared test block
    // is overwritten each time, so two tests must not overlap. `last` receives the result of the
    // final attempt.
    CWaveCore* core = GetCurrentWaveCore();
    WAVEFORMATEXTENSIBLE format{};
    profile.BuildFormat(format, rate, bits);
    testBlock_->SetFormat(format.Format);
    for (std::int32_t a = 0; a < attempts; ++a) {
        *last = input ? core->InOpen(testBlock_, static_cast<std::uint32_t>(device), kCoreOpenTest)
                      : core->OutOpen(testBlock_, static_cast<std::uint32_t>(device),
                                      kCoreOpenTest);
        if (*last == MMSYSERR_NOERROR) {
            if (input) {
                core->InClose(testBlock_);
            } else {
                core->OutClose(testBlock_);
            }
            return true;
        }
        // No wait follows the last attempt: 8 attempts sleep 7 times, 1750 ms in all, and the
        // calling thread is held for that time.
        if (a + 1 < attempts) {
            Sleep(kBusyWaitMs);
        }
    }
    return false;
}

// Lets the ASIO core carry out a reopening it has pending; under another driver model there is
// nothing to do.
void CWaveDeviceTable::CloseAsioSession() {
    if (CCoreAsio* asio = CurrentAsioCore()) {
        asio->ReopenIfPending();
    }
}

// ASIO gets no test opening: being able to read the buffer sizes at this rate counts as
// acceptance, and failing to do so marks the first enabled output as refused.
HRESULT CWaveDeviceTable::TestAsioFormat(std::int32_t rate, std::int32_t bits,
                                         std::int32_t* changed) {
    (void)bits;
    (void)changed;
    CCoreAsio* asio = CurrentAsioCore();
    if (asio == nullptr) {
        return Fail(E_FAIL);
    }
    const CDeviceTables& t = Cfg().Tables();
    if (t.enabledOutputCount == 0) {
        return S_OK;
    }
    CDriverProfile& profile = Cfg().Tables().Profile(CDeviceTables::IndexOfNumber(t.enabledOutputs[0].profile));
    WAVEFORMATEXTENSIBLE format{};
    std::int32_t packing = 0;
    asio->GetDefaultFormat(&format, &packing);
    profile.widePacking = packing;
    std::int32_t sizes[4] = {};
    if (!asio->ReadBufferSizes(rate, sizes)) {
        refusedOutputs_.insert(t.enabledOutputs[0].device);
        return Fail(kFormatRefused);
    }
    // The driver decides the buffer: every format takes its preferred size.
    for (auto& [key, entry] : profile.Entries()) {
        // Minimum and maximum become the same value, which fixes the size. Sizes of 64, 1024, 256
        // and 64 give 256 for minimum, maximum and transfer size, and a granularity of 64.
        entry.minimumFrames = sizes[2];
        entry.maximumFrames = sizes[2];
        entry.granularity = sizes[3];
        entry.dmaFrames = sizes[2];
    }
    return S_OK;
}

// Tries the format on both sides and goes on after a refusal, so the refused sets end up complete.
// The status is that of the last refusal; callers that need the devices read the sets.
HRESULT CWaveDeviceTable::TestFormat(std::int32_t rate, std::int32_t bits,
                                     std::int32_t* changed) {
    if (testBlock_ == nullptr) {
        return Fail(E_FAIL);
    }
    if (Cfg().DriverModel() == ProfileModel::Asio) {
        return TestAsioFormat(rate, bits, changed);
    }
    // The refused sets speak of one format: a test of another starts them afresh, so that a
    // fall-back format is tried on the very devices that refused the first one.
    if (rate != testedRate_ || bits != testedBits_) {
        refusedInputs_.clear();
        refusedOutputs_.clear();
        testedRate_ = rate;
        testedBits_ = bits;
    }
    HRESULT status = S_OK;
    const CDeviceTables& t = Cfg().Tables();
    auto side = [&](bool input) {
        // Holds the profiles that passed. One accepting device speaks for the others of its
        // profile on this side, while after a refusal the next device of the same profile is still
        // tried.
        std::set<std::int32_t> tested;
        std::set<std::int32_t>& refused = input ? refusedInputs_ : refusedOutputs_;
        const std::int32_t count = input ? t.enabledInputCount : t.enabledOutputCount;
        for (std::int32_t i = 0; i < count; ++i) {
            const EnabledDevice& e = input ? t.enabledInputs[i] : t.enabledOutputs[i];
            const std::int32_t index = CDeviceTables::IndexOfNumber(e.profile);
            if (refused.count(e.device) != 0 || tested.count(index) != 0) {
                continue;
            }
            CDriverProfile& profile = Cfg().Tables().Profile(index);
            MMRESULT last = MMSYSERR_NOERROR;
            // Outputs get repeated attempts, as another user may let go of the device in the
            // meantime; inputs get one.
            bool ok = TestOpen(profile, input, e.device, rate, bits, input ? 1 : kBusyAttempts,
                               &last);
            bool lowered = false;
            // A stereo profile that is refused is tried again in mono before the device counts as
            // refused.
            if (!ok && profile.channelCount == 2) {
                profile.channelCount = 1;
                lowered = true;
                ok = TestOpen(profile, input, e.device, rate, bits, 1, &last);
                // Only a caller that passes `changed` has the lowering stored. For ChangeFormat,
                // which passes null, the profile works in mono without being saved.
                if (ok && changed != nullptr) {
                    profile.interleave = 1;
                    CIniTransferScope scope(Cfg());
                    LoadOrSaveProfile(Cfg(), profile, true, Cfg().DriverModel(),
                                      Cfg().SampleRateList());
                    *changed = 1;
                }
            }
            if (ok) {
                tested.insert(index);
                continue;
            }
            // Mono did not help either, so the profile gets its two channels back.
            if (lowered) {
                profile.channelCount = 2;
            }
            refused.insert(e.device);
            // The two codes matter to the caller: VerifyTimingDevices falls back to a lower format
            // on a refused format, but not on any other failure.
            status = last == WAVERR_BADFORMAT ? kFormatRefused : E_FAIL;
        }
    };
    side(true);
    side(false);
    return Fail(status);
}

// Answers 0 to go on, with or without refusals, and 1 after disabling devices, which obliges Open
// to rebuild its tables.
HRESULT CWaveDeviceTable::CheckFormats() {
    if (testBlock_ == nullptr) {
        return Fail(E_FAIL);
    }
    // TestFormat skips devices already in the sets when the format is unchanged, so without this a
    // device refused earlier would get no new chance.
    refusedInputs_.clear();
    refusedOutputs_.clear();
    std::int32_t changed = 0;
    TestFormat(ConfigRate(), ConfigBits(), &changed);
    auto nothingRefused = [&] { return refusedInputs_.empty() && refusedOutputs_.empty(); };
    if (nothingRefused()) {
        if (changed != 0) {
            Show(kMsgProfilesLoweredToMono, Text(LoadResString(kMsgProfilesLoweredToMono)));
        }
        return 0;
    }
    WAVEFORMATEXTENSIBLE def{};
    GetCurrentWaveCore()->GetDefaultFormat(&def, nullptr);
    const std::int32_t rate = static_cast<std::int32_t>(def.Format.nSamplesPerSec);
    const std::int32_t bits = def.Format.wBitsPerSample;
    // The core's default format is tried only if it differs from the settings; the same format
    // would just be refused again.
    if (rate != ConfigRate() || bits != ConfigBits()) {
        refusedInputs_.clear();
        refusedOutputs_.clear();
        TestFormat(rate, bits, &changed);
        if (nothingRefused()) {
            Cfg().SetDefaultSampleRate(rate);
            // A 32-bit default goes into the settings as 24 bits; a 16-bit one stays 16.
            Cfg().SetBitsPerSample(bits == 32 ? 24 : bits);
            Cfg().LoadOrSave(true);
            CString text;
            text.Format(LoadResString(kMsgDefaultFormatTaken), rate, bits);
            Show(kMsgDefaultFormatTaken, Text(text.GetString()));
            if (changed != 0) {
                Show(kMsgProfilesLoweredToMono, Text(LoadResString(kMsgProfilesLoweredToMono)));
            }
            return 0;
        }
    }
    std::vector<std::u16string> names;
    auto addName = [&](bool input, std::int32_t device) {
        CoreDeviceCaps caps;
        CWaveCore* core = GetCurrentWaveCore();
        const MMRESULT r = input ? core->InGetDevCaps(static_cast<std::uint32_t>(device), &caps)
                                 : core->OutGetDevCaps(static_cast<std::uint32_t>(device), &caps);
        if (r != MMSYSERR_NOERROR) {
            return;
        }
        const std::u16string name(caps.name.GetString());
        // Outputs are added first and without a check. An input is left out if its name is already
        // listed, so a device that has both sides under one name is shown once.
        if (!input || std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    };
    for (std::int32_t d : refusedOutputs_) {
        addName(false, d);
    }
    for (std::int32_t d : refusedInputs_) {
        addName(true, d);
    }
    // Any answer but 1 keeps the refused devices enabled and lets the opening continue; the timing
    // output is tested again later.
    if (Prompts().AskAboutRefusedDevices(names) != 1) {
        return 0;
    }
    for (std::int32_t d : refusedOutputs_) {
        Cfg().SetOutputDeviceEnabled(d, 0);
    }
    for (std::int32_t d : refusedInputs_) {
        Cfg().SetInputDeviceEnabled(d, 0);
    }
    refusedInputs_.clear();
    refusedOutputs_.clear();
    Cfg().LoadOrSave(true);
    return 1;
}

// The last step of Open. PairDevices has by then refused an empty output table, so there is an
// entry to look at.
HRESULT CWaveDeviceTable::VerifyTimingDevices() {
    const std::int32_t driverId = DriverId();
    if (driverId == -1) {
        return Fail(kNoUsableDevice);
    }
    CWaveCore* core = GetCurrentWaveCore();
    CDeviceTables& t = Cfg().Tables();
    // The configured id is counted round the enabled outputs: id 5 with 3 outputs gives index 2.
    const std::int32_t outIndex = t.enabledOutputCount > 0 ? driverId % t.enabledOutputCount : 0;
    CoreDeviceCaps caps;
    MMRESULT r = core->OutGetDevCaps(static_cast<std::uint32_t>(t.enabledOutputs[outIndex].device),
                                     &caps);
    if (r != MMSYSERR_NOERROR) {
        return Fail(DeviceStatus(r));
    }
    // A synchronous output holds up the caller while it plays and cannot give the timing. The
    // choice is cleared and saved, so the next opening stops at the missing timing device.
    if ((caps.support & kSynchronousDevice) != 0) {
        Cfg().SetPlaybackTimingDevice(-1);
        Cfg().LoadOrSave(true);
        return Fail(kNoUsableDevice);
    }
    const std::int32_t waveInId = WaveInId();
    if (waveInId != -1 && t.enabledInputCount > 0) {
        CoreDeviceCaps inCaps;
        r = core->InGetDevCaps(
            static_cast<std::uint32_t>(t.enabledInputs[waveInId % t.enabledInputCount].device),
            &inCaps);
        if (r != MMSYSERR_NOERROR) {
            return Fail(DeviceStatus(r));
        }
    }
    HRESULT hr = ChangeFormat(ConfigRate(), ConfigBits());
    // Falling back makes sense only from above 44100 Hz or 16 bits. Settings of 96000 Hz and 24
    // bits are retried at 44100 and 16; a refusal at exactly 44100 and 16 is returned as it is.
    if (hr == kFormatRefused && (ConfigRate() > 44100 || ConfigBits() > 16)) {
        if (FAILED(ChangeFormat(44100, 16))) {
            Show(kMsgNoFormatWorks, Text(LoadResString(kMsgNoFormatWorks)));
            return Fail(kNoUsableDevice);
        }
        Cfg().SetDefaultSampleRate(44100);
        Cfg().SetBitsPerSample(16);
        Show(kMsgFellBackTo44100, Text(LoadResString(kMsgFellBackTo44100)));
        hr = S_OK;
    }
    if (FAILED(hr)) {
        return Fail(hr);
    }
    if (Cfg().DriverModel() == ProfileModel::Asio) {
        return S_OK;
    }
    CDriverProfile& profile = t.Profile(CDeviceTables::IndexOfNumber(t.enabledOutputs[outIndex].profile));
    MMRESULT last = MMSYSERR_NOERROR;
    const std::int32_t device = t.enabledOutputs[outIndex].device;
    // ChangeFormat answers at once when the blocks already carry the format, so the timing output
    // gets an opening of its own here.
    bool ok = TestOpen(profile, false, device, SampleRate(), BitsPerSample(), 1, &last);
    if (!ok && last == WAVERR_BADFORMAT && profile.channelCount == 2) {
        profile.channelCount = 1;
        ok = TestOpen(profile, false, device, SampleRate(), BitsPerSample(), 1, &last);
    }
    if (!ok) {
        // A refused format and a device in use both mean that there is no usable timing device;
        // other results keep their own code.
        return Fail(last == WAVERR_BADFORMAT || last == MMSYSERR_ALLOCATED ? kNoUsableDevice
                                                                           : DeviceStatus(last));
    }
    return S_OK;
}

// Does nothing when all blocks already carry the format, and also when there are no blocks to
// compare. Otherwise it stops a running table, tests the format, rebuilds the buffers and starts
// the devices again.
HRESULT CWaveDeviceTable::ChangeFormat(std::int32_t rate, std::int32_t bits) {
    bool differs = false;
    auto check = [&](CWaveDev& r) {
        if (r.block != nullptr) {
            WAVEFORMATEXTENSIBLE f{};
            ProfileOf(r).BuildFormat(f, rate, bits);
            differs = differs || !SameFormat(f, r.block->format);
        }
    };
    for (auto& out : outputs_) {
        check(*out);
    }
    for (auto& in : inputs_) {
        check(*in);
    }
    if (!differs) {
        return S_OK;
    }
    // The ratio was made for the old rate; zero discards it.
    if (rate != SampleRate()) {
        ratioNumerator_ = 0;
    }
    // Running devices must stop first, because their blocks are freed below.
    const bool wasRunning = GetState() == kRunning;
    if (wasRunning) {
        const HRESULT hr = Stop();
        if (FAILED(hr)) {
            return hr;
        }
    }
    FreeDeviceBlocks();
    const HRESULT tested = TestFormat(rate, bits, nullptr);
    // A refused format does not become the engine's, except under ASIO.
    if (SUCCEEDED(tested) || Cfg().DriverModel() == ProfileModel::Asio) {
        SetFormat(rate, bits);
    }
    // Needed after a refusal too, since the old blocks are already gone. It clears the timing
    // devices, which OpenDevices picks again.
    HRESULT hr = AllocateDeviceBuffers();
    if (FAILED(hr)) {
        return hr;
    }
    auto write = [&](CWaveDev& r) {
        if (r.block != nullptr) {
            WAVEFORMATEXTENSIBLE f{};
            ProfileOf(r).BuildFormat(f, rate, bits);
            r.block->SetFormat(f.Format);
        }
    };
    for (auto& out : outputs_) {
        write(*out);
    }
    for (auto& in : inputs_) {
        write(*in);
    }
    if (wasRunning) {
        // The inputs are armed again, but the start with 0 leaves the transport off.
        hr = Prepare(1);
        if (SUCCEEDED(hr)) {
            hr = Start(0);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    // The test's own result, so a refusal reaches the caller even though the buffers were rebuilt.
    return tested;
}

// Brings changed settings to a closed table. Before Open has made records there is nothing to
// change, and Open will read the settings itself.
HRESULT CWaveDeviceTable::ApplyConfiguration() {
    if (outputs_.empty() && inputs_.empty()) {
        return S_OK;
    }
    if (GetState() != kClosed) {
        return Fail(E_UNEXPECTED);
    }
    if (Cfg().DriverModel() == ProfileModel::Asio) {
        CloseAsioSession();
        // Reads the driver's sizes again, because the buffer sizes computed next depend on the
        // timing entries it fills.
        TestAsioFormat(SampleRate(), ConfigBits(), nullptr);
    }
    const std::int32_t oldMix = mixBufferBytes_;
    const std::int32_t oldSmallest = smallestFrame_;
    std::int32_t mix = 0;
    std::int32_t smallest = 0;
    ComputeBufferSizes(&mix, &smallest);
    // The blocks are rebuilt only when a size or the number of output buffers really changed.
    if (mix != oldMix || smallest != oldSmallest ||
        outputBufferCount_ != ModelOutputBufferCount()) {
        outputBufferCount_ = ModelOutputBufferCount();
        FreeDeviceBlocks();
        const HRESULT hr = AllocateDeviceBuffers();
        if (FAILED(hr)) {
            return hr;
        }
    }
    const bool keepRate = ActiveProjectHoldsAudio();
    HRESULT hr = CheckFormats();
    if (FAILED(hr)) {
        return hr;
    }
    // A project that holds audio keeps the engine's rate, while the bit depth follows the settings
    // either way.
    hr = ChangeFormat(keepRate ? SampleRate() : ConfigRate(), ConfigBits());
    if (FAILED(hr)) {
        return hr;
    }
    hr = ComputeBufferFrames();
    if (FAILED(hr)) {
        return Fail(hr);
    }
    if (!keepRate) {
        if (CAudDocument* doc = GetActiveAudioDocument()) {
            doc->SetBitDepth(BitsPerSample(), true);
            doc->SetSampleRate(ConfigRate(), true);
        }
    }
    return S_OK;
}

// ---- Buffer sizing

HRESULT CWaveDeviceTable::ComputeBufferSizes(std::int32_t* mixBytes,
                                             std::int32_t* smallestFrame) {
    // Finds one buffer size that serves every profile, by taking the largest frame, transfer size
    // and channel count among them.
    CDeviceTables& t = Cfg().Tables();
    std::int32_t largest = 2;
    std::int32_t smallest = 8;
    std::int32_t channels = 2;
    std::int32_t dma = 1;
    const std::int32_t bits = BitsPerSample();
    // At least one profile is looked at, even when the configuration counts none.
    const std::int32_t count = std::max<std::int32_t>(t.ProfileCount(), 1);
    for (std::int32_t p = 0; p < count; ++p) {
        CDriverProfile& profile = t.Profile(p);
        const std::int32_t bytes = profile.BytesPerFrame(1, bits, 2);
        largest = std::max(largest, bytes);
        smallest = std::min(smallest, bytes);
        channels = std::max(channels, profile.channelCount);
        for (const auto& [key, entry] : profile.Entries()) {
            dma = std::max(dma, entry.dmaFrames);
        }
    }
    // The latency is turned into bytes and taken up to the next whole unit, with one more unit
    // when it already fits exactly. At 44100 Hz, 100 ms, 4 bytes and transfers of 256 frames,
    // 17640 bytes hold 17 units of 1024; 18 units make 4608 frames.
    const std::int32_t unit = largest * dma;
    const std::int32_t latencyBytes = MulDiv(SampleRate(), Cfg().LatencyMsec(), 1000) * largest;
    const std::int32_t frames = (latencyBytes / unit + 1) * unit / largest;
    ComputeBufferFrames();
    // A quarter is added as headroom: 4608 frames become 5760, which at 16 bits and 2 channels is
    // 23040 bytes.
    if (mixBytes != nullptr) {
        *mixBytes = (frames / 4 + frames) * (bits == 16 ? 2 : 4) * channels;
    }
    if (smallestFrame != nullptr) {
        *smallestFrame = smallest;
    }
    return S_OK;
}

// Sets the frames per buffer from the timing output's latency. Without a timing output the earlier
// value stays, so OpenDevices calls this after choosing one.
HRESULT CWaveDeviceTable::ComputeBufferFrames() {
    if (timingOutput_ == nullptr || outputs_.empty()) {
        return S_OK;
    }
    const std::int32_t rate = SampleRate();
    std::int32_t frames = MulDiv(rate, GetLatencyMsec(timingOutputIndex_), 1000);
    // The disk-read pool's slot bytes / 6; before the pool is set up, the slot size it will take.
    std::int64_t slotBytes = GetDiskSlotDataSize();
    std::int32_t diskKb = 0;
    if (slotBytes == 0 && SUCCEEDED(Cfg().GetDiskBufferSize(&diskKb))) {
        slotBytes = std::int64_t{diskKb} * 1024;
    }
    // Keeps a buffer within a sixth of a disk slot. At 44100 Hz, 500 ms asks for 22050 frames, but
    // a slot of 128 KB allows 131072 / 6 = 21845.
    if (slotBytes > 0) {
        frames = static_cast<std::int32_t>(std::min<std::int64_t>(frames, slotBytes / 6));
    }
    const TimingEntry* entry = ProfileOf(*timingOutput_).FindTimingEntry(rate, 2, BitsPerSample());
    if (entry != nullptr && !GraphRebuildPending()) {
        frames = RoundBufferFrames(*entry, frames);
    }
    // A rate below 1000 Hz at 1 ms gives no frame at all; one is the least a buffer can be.
    frames = std::max(frames, 1);
    SetBufferFrames(frames);
    quarterBufferFrames_ = frames / 4;
    // About a quarter of the buffers played in a second, rounded up. 4410 frames at 44100 Hz are
    // 10 buffers, giving 3; 441 frames are 100 buffers, giving 25, which is cut to 8, the length
    // of the drift ring.
    buffersPerCheck_ = std::clamp(((rate + frames - 1) / frames + 3) / 4, 1, 8);
    return S_OK;
}

// Gives every record a block of the common buffer size; only outputs get extra headers. The
// records must exist already.
HRESULT CWaveDeviceTable::AllocateDeviceBuffers() {
    ComputeBufferSizes(&mixBufferBytes_, &smallestFrame_);
    for (auto& out : outputs_) {
        const HRESULT hr = WaveDevAllocBlock(out.get(), outputBufferCount_,
                                             Cfg().WaveOutExtraBuffers(), mixBufferBytes_);
        if (FAILED(hr)) {
            return Fail(hr);
        }
    }
    for (auto& in : inputs_) {
        const HRESULT hr = WaveDevAllocBlock(in.get(), Cfg().WaveInBuffers(), 0, mixBufferBytes_);
        if (FAILED(hr)) {
            return Fail(hr);
        }
    }
    // Eight bytes for every frame a buffer can hold, counted with the smallest frame because that
    // gives the most frames: 23040 bytes at 2 bytes each are 11520 frames, so 92160 bytes.
    const std::size_t size =
        static_cast<std::size_t>(mixBufferBytes_ / std::max(smallestFrame_, 1)) * 8;
    for (auto& s : scratch_) {
        if (s.Size() != size) {
            s.Free();
            if (size != 0 && !s.Alloc(size)) {
                return Fail(E_OUTOFMEMORY);
            }
        }
    }
    // The choice of timing devices ends with the old blocks; OpenDevices makes it anew.
    timingOutput_ = nullptr;
    timingInput_ = nullptr;
    return S_OK;
}

// ---- Names, choices, loop, position

HRESULT CWaveDeviceTable::GetOutputName(std::int32_t index, WCHAR* buffer,
                                        std::int32_t capacity) {
    if (buffer == nullptr || capacity < 1) {
        return Fail(E_INVALIDARG);
    }
    const CDeviceTables& t = Cfg().Tables();
    // Any index names one of the enabled outputs, counted round; without an
    // enabled output there is nothing to name (and the index would reach
    // past the table).
    if (t.enabledOutputCount <= 0) {
        buffer[0] = 0;
        return Fail(E_INVALIDARG);
    }
    // The remainder keeps the sign of the index, so a negative one is lifted: with 3 outputs, 4
    // becomes 1 and -1 becomes 2.
    index %= t.enabledOutputCount;
    if (index < 0) {
        index += t.enabledOutputCount;
    }
    CoreDeviceCaps caps;
    const MMRESULT r =
        GetCurrentWaveCore()->OutGetDevCaps(static_cast<std::uint32_t>(t.enabledOutputs[index].device), &caps);
    if (r != MMSYSERR_NOERROR) {
        return Fail(DeviceStatus(r));
    }
    CopyName(caps.name, buffer, capacity);
    return S_OK;
}

// A mono input offers one choice and any other three, numbered through all inputs. For a stereo, a
// mono and a stereo input the first choices are 0, 3 and 4, with 7 in all. When `first` is given,
// an input out of range answers 0 and leaves it unwritten.
std::int32_t CWaveDeviceTable::GetInputChoices(std::int32_t input, std::int32_t* first) {
    CDeviceTables& t = Cfg().Tables();
    auto choicesOf = [&](std::int32_t i) {
        const std::int32_t profile = i >= 0 && i < t.enabledInputCount
                                         ? CDeviceTables::IndexOfNumber(t.enabledInputs[i].profile)
                                         : 0;
        return t.Profile(profile).channelCount == 1 ? 1 : 3;
    };
    if (first != nullptr) {
        if (input < 0 || input >= t.enabledInputCount) {
            return 0;
        }
        std::int32_t before = 0;
        for (std::int32_t i = 0; i < input; ++i) {
            before += choicesOf(i);
        }
        *first = before;
    }
    return choicesOf(input);
}

std::int32_t CWaveDeviceTable::GetInputChoiceCount() {
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < InputCount(); ++i) {
        total += GetInputChoices(i, nullptr);
    }
    return total;
}

// Walks the inputs, adding up their choices, until the range holds the wanted one. With stereo,
// mono and stereo inputs, choice 5 falls to the third and `first` becomes 4. Outside all ranges
// the answer is null.
CWaveInDev* CWaveDeviceTable::FindInputOfChoice(std::int32_t choice, std::int32_t* first) {
    std::int32_t start = 0;
    for (std::int32_t i = 0; i < InputCount(); ++i) {
        const std::int32_t n = GetInputChoices(i, nullptr);
        if (choice >= start && choice < start + n) {
            if (first != nullptr) {
                *first = start;
            }
            return inputs_[i].get();
        }
        start += n;
    }
    return nullptr;
}

// Answers the profile index, and 0 also when no input has this choice.
std::int32_t CWaveDeviceTable::GetInputChoiceDriver(std::int32_t choice) {
    const CWaveInDev* in = FindInputOfChoice(choice, nullptr);
    return in != nullptr ? in->profile : 0;
}

HRESULT CWaveDeviceTable::GetInputChoiceName(std::int32_t choice, WCHAR* buffer,
                                             std::int32_t capacity) {
    if (buffer == nullptr || capacity < 1) {
        return E_INVALIDARG;
    }
    const std::int32_t count = GetInputChoiceCount();
    // Counted round like an output index. Without any input the number stays as it is and the
    // search below finds nothing.
    if (count > 0) {
        choice %= count;
        if (choice < 0) {
            choice += count;
        }
    }
    std::int32_t first = 0;
    CWaveInDev* in = FindInputOfChoice(choice, &first);
    if (in == nullptr) {
        return Fail(E_FAIL);
    }
    const bool mono = ProfileOf(*in).channelCount == 1;
    // The offset within the input, 0 to 2, selects the stereo text: choice 5 on an input whose
    // first choice is 4 takes the second one.
    const std::uint32_t id =
        mono ? kChoicePrefixMono : kChoicePrefixFirst + static_cast<std::uint32_t>(choice - first);
    const std::u16string prefix(LoadResString(id));
    if (prefix.empty()) {
        return Fail(E_FAIL);
    }
    CoreDeviceCaps caps;
    const MMRESULT r =
        GetCurrentWaveCore()->InGetDevCaps(static_cast<std::uint32_t>(in->device), &caps);
    if (r != MMSYSERR_NOERROR) {
        return Fail(DeviceStatus(r));
    }
    std::u16string name = prefix;
    // The device name is added only if at least one character fits beside the terminator. A prefix
    // of 5 stays alone at capacity 6, and at 7 one character of the name follows.
    if (static_cast<std::int32_t>(prefix.size()) + 1 < capacity) {
        name += caps.name.GetString();
    }
    CopyName(CString(name), buffer, capacity);
    return S_OK;
}

HRESULT CWaveDeviceTable::SetEngineLoopRange(std::int32_t start, std::int32_t end) {
    // -1 leaves an end unset, so the order is checked only when both are given; an empty range is
    // refused.
    if (start != -1 && end != -1 && start >= end) {
        return Fail(E_INVALIDARG);
    }
    loopStart_ = start;
    loopEnd_ = end;
    return S_OK;
}

HRESULT CWaveDeviceTable::GetEngineLoopRange(std::int32_t* start, std::int32_t* end) const {
    if (start == nullptr || end == nullptr) {
        return E_POINTER;
    }
    *start = loopStart_;
    *end = loopEnd_;
    return S_OK;
}

// Table, records and blocks all take the same position. The block's copy matters because InOnDone
// adds completed input frames to it.
void CWaveDeviceTable::SetPosition(std::int32_t frames) {
    position_ = frames;
    positionCopy_ = frames;
    auto set = [frames](CWaveDev& r) {
        r.position = frames;
        if (r.block != nullptr) {
            r.block->basePosition = frames;
        }
    };
    for (auto& out : outputs_) {
        set(*out);
    }
    for (auto& in : inputs_) {
        set(*in);
    }
}

void CWaveDeviceTable::SetSyncTargets(CAudTimeAdvise* sink, CAudTimeMaster* master,
                                      std::int32_t flag) {
    if (sink == positionSink_ && master == syncMaster_) {
        return;
    }
    // Only stored here; OpenDevices hands the pointers to the timing blocks, so new targets reach
    // the devices at the next opening.
    positionSink_ = sink;
    syncMaster_ = master;
    syncEnable_ = flag;
}

// Never below 1 ms. The index matters only as -1, which, like an empty table, answers that
// minimum.
std::int32_t CWaveDeviceTable::GetLatencyMsec(std::int32_t output) const {
    if (output == -1 || outputs_.empty()) {
        return 1;
    }
    return std::max(Cfg().LatencyMsec(), 1);
}

// Setting the mark also notes the first output's position, or 0 if there is none or it is not
// active. Clearing the mark leaves the noted position alone.
void CWaveDeviceTable::NotifyRelocated(bool relocated) {
    relocated_.store(relocated, std::memory_order_relaxed);
    if (!relocated) {
        return;
    }
    const CWaveOutDev* first = outputs_.empty() ? nullptr : outputs_.front().get();
    relocatedPosition_.store(first != nullptr && first->IsActive() ? first->position : 0,
                             std::memory_order_relaxed);
}
