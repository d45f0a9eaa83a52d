/*
 * Tries a fixed list of capture formats on the enabled inputs, measures the DMA size of those that
 * open and stores the results in the settings file. A run first asks the user, then probes each
 * driver profile once: the stored profile is loaded into a scratch copy, the probe fills in its
 * sizes, and the copy is written back. The scratch copy, packing, probe format and error count are
 * members shared by these steps, so runs must not overlap. A user stop or a failed allocation
 * returns false up the chain and ends the run with the current profile unwritten, while profiles
 * finished earlier stay written.
 */
#include "audio/engine/wave_profiler.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "audio/engine/config.h"
#include "audio/engine/core_asio.h"
#include "audio/engine/core_ks.h"
#include "audio/engine/device_tables.h"
#include "foundation/text/string_helpers.h"
#include "foundation/threads/debug_log.h"
#include "platform/audio/kernel_streaming.h"
#include "platform/system/cstring.h"
#include "platform/system/ini.h"
#include "platform/system/text.h"
#include "platform/system/thread.h"

namespace {

// Divides evenly by 2, 3, 4, 6, 8 and 12, the frame sizes of the probe formats in mono and stereo,
// so such a buffer holds whole frames: 64512 / 6 gives 10752.
constexpr std::int32_t kProbeBufferBytes = 64512;
constexpr std::uint32_t kProbeOpenFlags = 0x30000;
// Caps a log line twice: as UTF-16 units before conversion and as bytes after it.
constexpr std::int32_t kLogChars = 1024;
// Upper bound of the wait for a recording buffer to come back, at most 200 sleeps of 10 ms, so a
// driver that keeps the buffer cannot hang the run.
constexpr std::uint32_t kCloseWaitMs = 2000;
constexpr std::uint32_t kCloseWaitStepMs = 10;

constexpr std::uint32_t kTitleMme = 27526;
constexpr std::uint32_t kTitleKs = 27524;
constexpr std::uint32_t kTitleAsio = 27627;
constexpr std::uint32_t kDone = 27534;
constexpr std::uint32_t kErrorsFirst = 27535;
constexpr std::uint32_t kErrorsSecond = 27536;
constexpr std::uint32_t kAborted = 27537;
constexpr std::uint32_t kRateWorked = 27617;
constexpr std::uint32_t kRateFailed = 27618;

struct ProbeFormat {
    std::int32_t bits;
    std::int32_t bytes;
};
// The order matters: a later wide format that opens overwrites the packing an earlier one
// revealed.
constexpr ProbeFormat kProbeFormats[] = {{16, 2}, {24, 3}, {24, 4}, {32, 4}};

std::u16string Res(std::uint32_t id) { return std::u16string(LoadResString(id)); }

// The packing a successful open above 16 bits reveals.
std::int32_t PackingOf(const ProbeFormat& f, bool multimedia) {
    // Meant for formats above 16 bits only; a 16-bit format would fall through to the 32-bit
    // answers. Three-byte samples give 0 in both models, 24 bits in four bytes give 1 or 2, and 32
    // bits give 3 or 4, the lower number being multimedia.
    if (f.bytes == 3) {
        return 0;
    }
    if (f.bits == 24) {
        return multimedia ? 1 : 2;
    }
    return multimedia ? 3 : 4;
}

// Stands in when no window is given. It declines the question, so a run ends before the results
// file is opened or a device is touched.
class HeadlessView final : public IProfilerView {
public:
    bool AskToProfile(const std::u16string& title, const std::u16string&) override {
        foundation::AudioEngineLog().Trace(u"%s: not run without a window", title.c_str());
        return false;
    }
    void BeginDriver(const std::u16string& section) override {
        foundation::AudioEngineLog().Trace(u"Profiling %s", section.c_str());
    }
    void AppendLog(const std::u16string&) override {}
    void NextFrame() override {}
    // False means no stop was requested.
    bool Pump() override { return false; }
    void Finish(const std::u16string&) override {}
    void ShowCompletion(const std::u16string&, const std::u16string& text) override {
        foundation::AudioEngineLog().Trace(u"%s", text.c_str());
    }
};

}  // namespace

IProfilerView& HeadlessProfilerView() {
    // A function-local static lives until the program ends, so a profiler may keep a reference to
    // it.
    static HeadlessView view;
    return view;
}

// The table and the view are kept by reference and must outlive the profiler; a null view selects
// the headless one.
CWaveProfiler::CWaveProfiler(CConfig& config, CWaveDeviceTable& table, IProfilerView* view)
    : config_(config), table_(table), view_(view != nullptr ? *view : HeadlessProfilerView()) {}

std::u16string CWaveProfiler::SettingsPath() const {
    return platform::ini::resolveProfilePath(config_.Path()).u16string();
}

// Puts the results next to the settings file, whatever folder that resolves to.
std::u16string CWaveProfiler::ResultsPath() const {
    return (platform::ini::resolveProfilePath(config_.Path()).parent_path() / u"WaveProf.Txt")
        .u16string();
}

// Formats, cuts and converts one line. The second cut is needed because a UTF-16 unit can become
// more than one ANSI byte. Flushing each time leaves the lines so far in the file if a driver call
// never returns.
template <class... Args>
void CWaveProfiler::Log(const WCHAR* format, const Args&... args) {
    CString text;
    text.Format(format, args...);
    std::u16string wide(text.GetString());
    if (wide.size() > kLogChars - 1) {
        wide.resize(kLogChars - 1);
    }
    std::string ansi = platform::text::toAnsi(wide);
    if (ansi.size() > kLogChars) {
        ansi.resize(kLogChars);
    }
    results_ << ansi;
    results_.flush();
}

// Pumps the view and latches a stop: once the view reports one, later calls keep answering true
// until the next device sets the running flag again. Calls that ignore the result therefore lose
// nothing.
bool CWaveProfiler::Stopped() {
    if (view_.Pump()) {
        running_ = false;
    }
    return !running_;
}

// Turns the table's one-based profile number into a zero-based index, so 3 becomes 2. Numbers of 0
// or less, a negative input and an empty table all give 0; an input past the end wraps round the
// enabled ones.
std::int32_t CWaveProfiler::GetInputProfileIndex(std::int32_t i) const {
    const CDeviceTables& t = config_.Tables();
    if (i < 0 || t.enabledInputCount <= 0) {
        return 0;
    }
    const std::int32_t number = t.enabledInputs[i % t.enabledInputCount].profile;
    return number > 0 ? number - 1 : 0;
}

// Returns true only when the error count ends at 0; warnings do not count. An error count of -1
// marks a stop by the user and selects the aborted text.
bool CWaveProfiler::ProfileWaveDevices(bool automatic) {
    // Setting a probe format overwrites the table's rate and bit depth, so both are kept here and
    // put back at the end. The early returns below come before the first probe and need no
    // restore.
    const std::int32_t savedRate = table_.SampleRate();
    const std::int32_t savedBits = table_.BitsPerSample();
    const ProfileModel model = config_.DriverModel();
    const std::u16string title = Res(model == ProfileModel::Multimedia       ? kTitleMme
                                     : model == ProfileModel::KernelStreaming ? kTitleKs
                                                                              : kTitleAsio);
    const std::u16string prompt =
        automatic ? Res(27528) + Res(27529) + Res(27530) + Res(27531) : Res(27532) + Res(27533);
    if (!view_.AskToProfile(title, prompt)) {
        return false;
    }
    const std::int32_t count = config_.Tables().enabledInputCount;
    // Each run replaces the previous results. Binary mode keeps the explicit line ends in the log
    // texts from being translated again.
    results_.open(std::filesystem::path(ResultsPath()),
                  std::ios::binary | std::ios::out | std::ios::trunc);
    if (!results_) {
        return false;
    }
    std::set<std::int32_t> done;
    warnings_ = 0;
    errors_ = 0;
    CWaveCore* core = GetCurrentWaveCore();
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t p = GetInputProfileIndex(i);
        // Inputs that share a driver profile are probed once, through the first of them. With
        // profile indexes 0, 0, 1 the second input is skipped.
        if (!done.insert(p).second) {
            continue;
        }
        CoreDeviceCaps caps;
        const MMRESULT r = core->InGetDevCaps(
            static_cast<std::uint32_t>(config_.Tables().enabledInputs[i].device), &caps);
        // An input without capabilities ends the loop, not just its own turn, but the completion
        // text and the format restore below still run.
        if (r != MMSYSERR_NOERROR) {
            Log(u"Error %u getting waveIn caps\r\n", r);
            ++errors_;
            break;
        }
        profile_ = p;
        section_ = config_.Tables().Profile(p).sectionName;
        deviceName_ = caps.name.GetString();
        Log(u"\r\n[%s]\r\nName=%s\r\n", section_.c_str(), deviceName_.c_str());
        if (!ProfileDevice(i)) {
            break;
        }
    }
    view_.Finish(Res(kDone));
    const std::u16string completion = errors_ == 0    ? Res(kDone)
                                      : errors_ == -1 ? Res(kAborted)
                                                      : Res(kErrorsFirst) + Res(kErrorsSecond);
    if (errors_ != 0) {
        view_.ShowCompletion(title, completion);
    }
    // The text goes in as an argument, not as the format, so a percent sign in it is harmless.
    Log(u"%s", completion.c_str());
    results_.close();
    table_.SetFormat(savedRate, savedBits);
    return errors_ == 0;
}

// False ends the whole run; true lets the next profile follow, also when this device opened for no
// format.
bool CWaveProfiler::ProfileDevice(std::int32_t input) {
    view_.BeginDriver(section_);
    view_.AppendLog(u"==== " + section_ + u" ====\r\n");
    running_ = true;
    // The result can be ignored here: a stop seen now stays latched and the probe acts on it
    // before its first open.
    Stopped();
    // Starts from an empty profile so nothing of the previous device remains, then loads the
    // stored one, so that the later save works on the settings already there.
    scratch_ = CDriverProfile();
    scratch_.sectionName = section_;
    scratch_.displayName = section_;
    LoadOrSaveProfile(config_, scratch_, false, config_.DriverModel(), config_.SampleRateList());
    scratch_.EnsureTimingEntries(config_.SampleRateList());
    // Zero marks a size as not measured in this run; without the reset an old size would pass for
    // a new one and could win the maximum below.
    for (auto& [key, entry] : scratch_.Entries()) {
        entry.dmaFrames = 0;
    }
    bool opened = false;
    if (!ProbeInputFormats(input, &opened)) {
        return false;
    }
    // Leaves before the write, so the stored profile of a device that could not be opened stays as
    // it was.
    if (!opened) {
        Log(u"\r\n--- Skipping device since it couldn't be opened for any known format ---\r\n");
        return true;
    }
    // Formats that gave no size take the largest one measured: with sizes 441, 882 and 0 the last
    // becomes 882.
    std::int32_t largest = 0;
    for (const auto& [key, entry] : scratch_.Entries()) {
        largest = std::max(largest, entry.dmaFrames);
    }
    for (auto& [key, entry] : scratch_.Entries()) {
        if (entry.dmaFrames == 0) {
            entry.dmaFrames = largest;
        }
    }
    WriteProfileResults();
    return true;
}

void CWaveProfiler::WriteProfileResults() {
    Log(u"\r\n--- Write to %s ---\r\n", SettingsPath().c_str());
    CIniTransferScope scope(config_);
    config_.WriteText(section_.c_str(), u"Name", deviceName_.c_str());
    // The packing is collected outside the scratch profile and must be copied in before the save.
    scratch_.widePacking = packing_;
    LoadOrSaveProfile(config_, scratch_, true, config_.DriverModel(), config_.SampleRateList());
}

// Builds the format in the probe member and publishes it to the device table. Formats up to 16
// bits, or a profile without extensible support, use plain PCM with the caller's byte size: 24
// bits in 4 bytes, stereo, gives a block of 8.
void CWaveProfiler::SetProbeFormat(std::int32_t rate, std::int32_t channels, std::int32_t bits,
                                   std::int32_t bytes, bool extensible) {
    probe_ = WAVEFORMATEXTENSIBLE{};
    WAVEFORMATEX& f = probe_.Format;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    if (bits < 17 || !extensible) {
        f.wFormatTag = WAVE_FORMAT_PCM;
        f.wBitsPerSample = static_cast<std::uint16_t>(bits);
        f.nBlockAlign = static_cast<std::uint16_t>(bytes * channels);
    } else {
        // Rounds the bits up to whole bytes: 24 gives 31 / 8 * 8 = 24, and in stereo a block of 24
        // * 2 / 8 = 6 bytes.
        const auto container = static_cast<std::uint16_t>((bits + 7) / 8 * 8);
        f.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f.wBitsPerSample = container;
        f.nBlockAlign = static_cast<std::uint16_t>(container * channels / 8);
        // The size of the extensible part that follows the basic format structure.
        f.cbSize = 22;
        probe_.wValidBitsPerSample = container;
        // Front left and front right for two channels, otherwise front left alone.
        probe_.dwChannelMask = channels == 2 ? 3u : 1u;
        probe_.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    }
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    table_.SetFormat(rate, f.wBitsPerSample);
    // The number of whole frames in the probe buffer, 16128 for 4-byte frames. The lower bound of
    // 1 guards the division.
    table_.SetBufferFrames(kProbeBufferBytes / std::max<std::int32_t>(f.nBlockAlign, 1));
}

// Measures the first enabled output of the same driver profile in the current probe format and may
// raise the input's size. Only a failed allocation returns false; an output that is missing or
// will not open leaves the size alone and returns true.
bool CWaveProfiler::MatchOutputSize(std::int32_t* measured) {
    CWaveCore* core = GetCurrentWaveCore();
    CWaveOutDev output;
    output.block = core->AllocDeviceBlock(1, 1, kProbeBufferBytes);
    if (output.block == nullptr) {
        Log(u"Failed allocating waveOut memory\r\n");
        ++errors_;
        return false;
    }
    output.block->SetFormat(probe_.Format);
    const CDeviceTables& t = config_.Tables();
    for (std::int32_t i = 0; i < t.enabledOutputCount; ++i) {
        // The table counts profiles from one, the profiler's own index from zero.
        if (t.enabledOutputs[static_cast<std::size_t>(i)].profile != profile_ + 1) {
            continue;
        }
        const auto device = static_cast<std::uint32_t>(t.enabledOutputs[static_cast<std::size_t>(i)].device);
        const MMRESULT r = core->OutOpen(output.block, device, kCoreOpenTest);
        if (r != MMSYSERR_NOERROR) {
            Log(u"Warning: Open waveOut returned %u\r\n", r);
            ++warnings_;
            break;
        }
        // A size of 0, or one not below the input's, changes nothing. With 1000 measured and 480
        // here, (1000 + 479) / 480 is 3, so the input gets 1440.
        std::int32_t size = 0;
        core->MeasureOutputDma(output.block, &size);
        core->OutClose(output.block);
        // The input's buffers are made whole numbers of the output's, so both complete together.
        if (size != 0 && size < *measured) {
            *measured = (*measured + size - 1) / size * size;
        }
        break;
    }
    return true;
}

// Tries each rate with three channel passes and four formats. The block is allocated once and
// reused, so each successful open must be closed before the next. A refused format is only a
// warning; false means a user stop or a failed allocation.
bool CWaveProfiler::ProbeInputFormats(std::int32_t input, bool* opened) {
    CWaveCore* core = GetCurrentWaveCore();
    const bool multimedia = config_.DriverModel() == ProfileModel::Multimedia;
    CWaveInDev record;
    record.device = config_.Tables().enabledInputs[input].device;
    record.block = core->AllocDeviceBlock(1, 1, kProbeBufferBytes);
    if (record.block == nullptr) {
        Log(u"Failed allocating waveIn memory\r\n");
        ++errors_;
        return false;
    }
    DeviceBlock* b = record.block;
    b->timeStamp = true;
    b->trace = config_.TraceIsr() != 0;
    *opened = false;
    // Stays 0, the three-byte answer, when no format above 16 bits opens.
    packing_ = 0;
    const bool extensible = config_.Tables().Profile(profile_).use24BitExtensible;
    // The second and third passes take the driver's own channel count: the whole pin under
    // kernel streaming, the driver's inputs under ASIO, a stereo device otherwise.
    std::int32_t driverChannels = 2;
    const auto device = static_cast<std::uint32_t>(record.device);
    if (config_.DriverModel() == ProfileModel::KernelStreaming) {
        if (const CCoreKS::DeviceRecord* r = CCoreKS::Instance().InputRecord(device);
            r != nullptr && r->channelCount > 0) {
            driverChannels = r->channelCount;
        }
    } else if (config_.DriverModel() == ProfileModel::Asio) {
        if (const CCoreAsio::ChannelPair* pair = CCoreAsio::Instance().InputPair(device);
            pair != nullptr && pair->channelCount > 0) {
            driverChannels = pair->channelCount;
        }
    }
    for (const std::int32_t rate : config_.SampleRateList()) {
        CString heading;
        heading.Format(u"%d Hz: ", rate);
        view_.AppendLog(std::u16string(heading.GetString()));
        Stopped();
        bool rateWorked = false;
        // The first pass is mono and the other two use the driver's channel count, so the third
        // repeats the second and its sizes replace the earlier ones.
        for (int pass = 0; pass < 3; ++pass) {
            const std::int32_t channels = pass == 0 ? 1 : driverChannels;
            for (const ProbeFormat& pf : kProbeFormats) {
                view_.NextFrame();
                if (Stopped()) {
                    Log(u"Aborted by user\r\n");
                    // Replaces any count of errors so far, so the completion text reports the stop
                    // and not the errors.
                    errors_ = -1;
                    return false;  // the record frees its block
                }
                SetProbeFormat(rate, channels, pf.bits, pf.bytes, extensible);
                Log(u"%d bit (%d byte) %lu Hz (%d channel) ", pf.bits, pf.bytes,
                    probe_.Format.nSamplesPerSec, static_cast<std::int32_t>(probe_.Format.nChannels));
                b->SetFormat(probe_.Format);
                // One millisecond in frames, 44 at 44100 Hz, used as the floor for the measured
                // size.
                const std::int32_t minimum = rate / 1000;
                MMRESULT r = core->InOpen(b, static_cast<std::uint32_t>(record.device),
                                          kProbeOpenFlags);
                if (r != MMSYSERR_NOERROR) {
                    Log(u"Warning: Open waveIn returned %u\r\n", r);
                    ++warnings_;
                    continue;
                }
                *opened = true;
                if (pf.bits > 16) {
                    packing_ = PackingOf(pf, multimedia);
                }
                char* data = b->bufferPointers[0];
                const std::uint32_t marker = 0x7F7F7F7F;
                // Gives the buffer a known content before recording. Words the driver leaves
                // untouched are equal to their neighbours and show no change in the packing check
                // below.
                for (std::int32_t k = 0; k + 4 <= kProbeBufferBytes; k += 4) {
                    std::memcpy(data + k, &marker, 4);
                }
                std::int32_t measured = 0;
                bool started = true;
                if (multimedia) {
                    // Pausing first keeps recording from beginning until the buffer is prepared,
                    // queued and started. The chain stops at the first failure with the result in
                    // r, and the device is still reset and closed further down.
                    if ((r = core->InPause(b)) != MMSYSERR_NOERROR) {
                        Log(u"Error %d pausing waveIn device\r\n", static_cast<std::int32_t>(r));
                    } else if ((r = core->InPrepareHeader(b, 0)) != MMSYSERR_NOERROR) {
                        Log(u"Error %d preparing waveIn header\r\n", static_cast<std::int32_t>(r));
                    } else if ((r = core->InAddBuffer(b, 0)) != MMSYSERR_NOERROR) {
                        Log(u"Error %u adding waveIn buffer\r\n", r);
                    } else {
                        record.ClearCounters();
                        if ((r = core->InStart(b)) != MMSYSERR_NOERROR) {
                            Log(u"Error %u starting record\r\n", r);
                        }
                    }
                    if (r != MMSYSERR_NOERROR) {
                        ++errors_;
                        started = false;
                    }
                }
                if (started) {
                    core->MeasureOutputDma(b, &measured);
                    rateWorked = true;
                    if (config_.DriverModel() == ProfileModel::KernelStreaming &&
                        !MatchOutputSize(&measured)) {
                        // The record's destructor frees only the block, so the open device must be
                        // closed before leaving.
                        core->InClose(b);
                        return false;  // the record frees its block
                    }
                    measured = std::max(measured, minimum);
                    if (multimedia && pf.bytes == 4) {
                        // Limits the comparison to the 16128 words the buffer holds, as the
                        // measured size can be larger.
                        const std::int32_t words =
                            std::min(measured, kProbeBufferBytes / 4);
                        std::uint32_t mask = 0xFFFFFFFFu;
                        for (std::int32_t w = 1; w < words; ++w) {
                            std::uint32_t a = 0;
                            std::uint32_t c = 0;
                            std::memcpy(&a, data + 4 * (w - 1), 4);
                            std::memcpy(&c, data + 4 * w, 4);
                            // Keeps the bits that never differ between neighbouring words. For
                            // 0x12345600 and 0x2BCD1200 the difference is 0x39F94400 and the mask
                            // becomes 0xC606BBFF.
                            mask &= ~(a ^ c);
                        }
                        // A low byte that never changed while higher bits did shows that the
                        // samples do not use it, which selects packing 4. A mask still all ones
                        // means no word differed, as with pure silence, and decides nothing.
                        if ((mask & 0xFFu) == 0xFFu && mask != 0xFFFFFFFFu &&
                            (packing_ == 3 || packing_ == 1)) {
                            packing_ = 4;
                        }
                    }
                }
                if (multimedia) {
                    core->InReset(b);
                    core->InStop(b);
                    // The header must not be unprepared while the driver still holds the buffer,
                    // so this waits until none is outstanding. After the time limit it logs a
                    // warning and goes on.
                    for (std::uint32_t waited = 0;
                         b->outstanding.load() > 0 && waited < kCloseWaitMs;
                         waited += kCloseWaitStepMs) {
                        Sleep(kCloseWaitStepMs);
                    }
                    if (b->outstanding.load() > 0) {
                        Log(u"Warning: Timed out waiting for waveIn buffer to come back\r\n");
                    }
                    if ((r = core->InUnprepareHeader(b, 0)) != MMSYSERR_NOERROR) {
                        Log(u"Warning: Error %d unpreparing waveIn header\r\n",
                            static_cast<std::int32_t>(r));
                    }
                }
                r = core->InClose(b);
                if (r != MMSYSERR_NOERROR) {
                    Log(u"Warning: Error %u closing waveIn device\r\n", r);
                }
                // Runs even after a failed start, storing 0 for the caller to fill with the
                // largest size. Both 24-bit layouts share one entry, so the later one to open sets
                // it.
                scratch_.FindOrCreateEntry(rate, channels, pf.bits).dmaFrames = measured;
                if (r == MMSYSERR_NOERROR) {
                    Log(u"Size = %u\r\n", static_cast<std::uint32_t>(measured));
                }
            }
        }
        view_.AppendLog(Res(rateWorked ? kRateWorked : kRateFailed) + u"\r\n");
        Stopped();
    }
    return true;
}
