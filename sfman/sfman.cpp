// The SoundFont manager library. Its one device is a FluidSynth synthesizer
// that plays what arrives at its JACK MIDI input port and writes to two JACK
// audio output ports. The device exists only while a JACK server answers when
// the entry point is called; its name is the full name of its MIDI input port,
// which is the name the program's MIDI port list shows for that port. Banks 1
// to 127 each hold one SoundFont file. Every preset of the file in bank n is
// addressed by bank select: controller 0 (the bank MSB) picks the file, n;
// controller 32 (the LSB, 0 when not sent after it) picks the file's own bank
// 0 to 127; on the drum channel (MIDI channel 10) the program picks a drum kit
// of the file's bank 128. The function table names them by the 14-bit bank
// number MSB * 128 + LSB: n alone (LSB 0, the program's plain bank) is the
// file's bank 0, n * 128 + b its bank b, and n * 128 (a bank that bank 0
// already answers to otherwise) its drum kits.
//
// The table's functions run on the caller's thread (the program's user-interface
// thread); the JACK process callback plays the synthesizer. FluidSynth's own lock
// keeps the two apart, so loading a large file holds up the audio for as long as
// it takes.
#include <dlfcn.h>
#include <fluidsynth.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "midi/instruments/soundfonts.h"
#include "platform/system/jack_open.h"
#include "platform/system/text.h"

namespace {

// Load errors, as the program's message table knows them.
constexpr int kErrNotSoundFont = 106;
constexpr int kErrNoMemory = 107;
constexpr int kErrFileNotFound = 113;
constexpr int kErrDamaged = 202;
constexpr int kErrVersion = 203;
constexpr int kErrNoSamples = 204;
constexpr int kErrNotReady = 205;
constexpr int kErrInvalid = 1;

constexpr int kFirstBank = 1;
constexpr int kLastBank = 127;
constexpr int kDrumBank = 128;     // a SoundFont's bank of percussion kits
constexpr int kDrumChannel = 9;    // MIDI channel 10
constexpr char kClientName[] = "SoundFont Synth";
constexpr char kMidiPortName[] = "midi_in";
constexpr std::size_t kMaxNameBytes = SfDeviceInfo::kSize - SfDeviceInfo::kNameOffset - 1;

void QuietLog(int, const char*, void*) {}

// FluidSynth reports why a file failed to load only in its log: while a load
// runs, its error lines are collected here.
void CollectLog(int, const char* message, void* data) {
    auto* text = static_cast<std::string*>(data);
    if (message != nullptr && text->size() < 4096) {
        *text += message;
        *text += '\n';
    }
}

void SetLogFunction(fluid_log_function_t function, void* data) {
    fluid_set_log_function(FLUID_PANIC, function, data);
    fluid_set_log_function(FLUID_ERR, function, data);
    fluid_set_log_function(FLUID_WARN, QuietLog, nullptr);
    fluid_set_log_function(FLUID_INFO, QuietLog, nullptr);
    fluid_set_log_function(FLUID_DBG, QuietLog, nullptr);
}

bool Contains(const std::string& text, std::string_view part) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(part) != std::string::npos;
}

// The error of a failed load from what FluidSynth logged about it.
int LoadErrorFromLog(const std::string& log) {
    if (Contains(log, "out of memory"))
        return kErrNoMemory;
    if (Contains(log, "unable to open"))
        return kErrFileNotFound;
    if (Contains(log, "not a riff") || Contains(log, "not a soundfont"))
        return kErrNotSoundFont;
    if (Contains(log, "version is"))
        return kErrVersion;
    if (Contains(log, "smpl chunk"))
        return kErrNoSamples;
    return kErrDamaged;
}

class SynthDevice {
public:
    SynthDevice() {
        for (auto& id : fonts_)
            id.store(-1);
    }
    ~SynthDevice() { Destroy(); }

    bool Exists() const { return client_ != nullptr; }
    const std::string& Name() const { return name_; }

    // The JACK client, its ports and the synthesizer; false without a server.
    bool Create() {
        if (Exists())
            return true;
        client_ = platform::jack::OpenClient(kClientName);
        if (client_ == nullptr)
            return false;
        midiIn_ = jack_port_register(client_, kMidiPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        outs_[0] = jack_port_register(client_, "out_left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        outs_[1] = jack_port_register(client_, "out_right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        SetLogFunction(QuietLog, nullptr);
        settings_ = new_fluid_settings();
        if (settings_ != nullptr) {
            fluid_settings_setnum(settings_, "synth.sample-rate", jack_get_sample_rate(client_));
            // Bank select by controller 0 alone, as the program sends it to this device.
            // Program changes are resolved here (see Play); the synthesizer's
            // own bank selection only serves its start-up presets.
            fluid_settings_setstr(settings_, "synth.midi-bank-select", "gs");
            synth_ = new_fluid_synth(settings_);
        }
        if (midiIn_ == nullptr || outs_[0] == nullptr || outs_[1] == nullptr || synth_ == nullptr ||
            jack_set_process_callback(client_, &SynthDevice::Process, this) != 0 || jack_activate(client_) != 0) {
            Destroy();
            return false;
        }
        name_ = jack_port_name(midiIn_);
        return true;
    }

    void Destroy() {
        open_.store(false);
        if (client_ != nullptr) {
            jack_deactivate(client_);
            jack_client_close(client_);
            client_ = nullptr;
        }
        if (synth_ != nullptr)
            delete_fluid_synth(synth_);
        if (settings_ != nullptr)
            delete_fluid_settings(settings_);
        synth_ = nullptr;
        settings_ = nullptr;
        midiIn_ = outs_[0] = outs_[1] = nullptr;
        for (auto& id : fonts_)
            id.store(-1);
        name_.clear();
    }

    int Open() {
        if (!Exists())
            return kErrNotReady;
        ConnectToPlayback();
        open_.store(true);
        return 0;
    }

    void Close() {
        if (!open_.exchange(false))
            return;
        for (int bank = kFirstBank; bank <= kLastBank; ++bank)
            Clear(bank);
        fluid_synth_system_reset(synth_);
    }

    int Load(int bank, const std::string& path) {
        if (!open_.load())
            return kErrNotReady;
        if (bank < kFirstBank || bank > kLastBank)
            return kErrInvalid;
        if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
            std::fclose(file);
        } else {
            return errno == ENOMEM ? kErrNoMemory : kErrFileNotFound;
        }
        if (!fluid_is_soundfont(path.c_str()))
            return kErrNotSoundFont;
        Clear(bank);
        std::string log;
        SetLogFunction(CollectLog, &log);
        const int id = fluid_synth_sfload(synth_, path.c_str(), 1);
        SetLogFunction(QuietLog, nullptr);
        if (id == FLUID_FAILED)
            return LoadErrorFromLog(log);
        fonts_[static_cast<std::size_t>(bank)].store(id);
        return 0;
    }

    void Clear(int bank) {
        if (bank < kFirstBank || bank > kLastBank)
            return;
        const int id = fonts_[static_cast<std::size_t>(bank)].exchange(-1);
        if (id >= 0 && synth_ != nullptr)
            fluid_synth_sfunload(synth_, id, 1);
    }

    bool Holds(int bank) const {
        return bank >= kFirstBank && bank <= kLastBank && fonts_[static_cast<std::size_t>(bank)].load() >= 0;
    }

    // Whether the bank number the table passes (see the top of this file)
    // names presets of a loaded file: n alone the file's bank 0, n * 128 + b
    // its bank b, n * 128 its drum kits.
    bool HoldsPresets(int number) {
        int slot = 0, fileBank = 0;
        if (!Resolve(number, &slot, &fileBank))
            return false;
        if (number == slot)
            return true;  // the file itself, as the plain bank number
        fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth_, fonts_[static_cast<std::size_t>(slot)].load());
        if (font == nullptr)
            return false;
        fluid_sfont_iteration_start(font);
        while (fluid_preset_t* preset = fluid_sfont_iteration_next(font)) {
            if (fluid_preset_get_banknum(preset) == fileBank)
                return true;
        }
        return false;
    }

    // The name of preset `patch` under the table's bank number; empty when
    // there is none.
    std::string PresetName(int number, int patch) {
        int slot = 0, fileBank = 0;
        if (!Resolve(number, &slot, &fileBank) || patch < 0 || patch > 127)
            return {};
        fluid_sfont_t* font = fluid_synth_get_sfont_by_id(synth_, fonts_[static_cast<std::size_t>(slot)].load());
        fluid_preset_t* preset = font != nullptr ? fluid_sfont_get_preset(font, fileBank, patch) : nullptr;
        const char* name = preset != nullptr ? fluid_preset_get_name(preset) : nullptr;
        return name != nullptr ? std::string(name) : std::string();
    }

private:
    // The loaded file and its own bank that a table bank number names.
    bool Resolve(int number, int* slot, int* fileBank) const {
        if (number >= kFirstBank && number <= kLastBank) {
            *slot = number;
            *fileBank = 0;
        } else {
            *slot = number >> 7;
            *fileBank = (number & 0x7F) == 0 ? kDrumBank : (number & 0x7F);
        }
        return Holds(*slot);
    }

    // A program change takes the preset that the channel's bank select names
    // (see the top of this file). No file in the selected bank, or no such
    // preset in it, leaves the channel's preset as it was.
    void ProgramChange(int channel, int program) {
        const std::uint8_t msb = msb_[static_cast<std::size_t>(channel)];
        if (msb < kFirstBank || msb > kLastBank)
            return;
        const int id = fonts_[msb].load(std::memory_order_acquire);
        if (id < 0)
            return;
        const int fileBank = channel == kDrumChannel ? kDrumBank : lsb_[static_cast<std::size_t>(channel)];
        fluid_synth_program_select(synth_, channel, id, fileBank, program);
    }

    // Where the machine's speakers are, the device plays to them; the user may
    // connect the ports elsewhere as well.
    void ConnectToPlayback() {
        const char** playback = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                               JackPortIsPhysical | JackPortIsInput);
        if (playback == nullptr)
            return;
        for (std::size_t i = 0; i < outs_.size() && playback[i] != nullptr; ++i) {
            if (jack_port_connected(outs_[i]) == 0)
                jack_connect(client_, jack_port_name(outs_[i]), playback[i]);
        }
        jack_free(playback);
    }

    void Play(const jack_midi_data_t* data, std::size_t size) {
        if (size == 0)
            return;
        const int status = data[0];
        if (status == 0xF0) {
            if (size > 2 && data[size - 1] == 0xF7)
                fluid_synth_sysex(synth_, reinterpret_cast<const char*>(data + 1), static_cast<int>(size - 2),
                                  nullptr, nullptr, nullptr, 0);
            return;
        }
        if (status == 0xFF) {
            fluid_synth_system_reset(synth_);
            msb_.fill(0);
            lsb_.fill(0);
            return;
        }
        if (status < 0x80 || status >= 0xF0)
            return;
        const int channel = status & 0x0F;
        const int a = size > 1 ? (data[1] & 0x7F) : 0;
        const int b = size > 2 ? (data[2] & 0x7F) : 0;
        switch (status & 0xF0) {
        case 0x80:
            fluid_synth_noteoff(synth_, channel, a);
            break;
        case 0x90:
            if (b == 0)
                fluid_synth_noteoff(synth_, channel, a);
            else
                fluid_synth_noteon(synth_, channel, a, b);
            break;
        case 0xA0:
            fluid_synth_key_pressure(synth_, channel, a, b);
            break;
        case 0xB0:
            // Controller 0 starts a new bank select; a controller 32 may follow.
            if (a == 0) {
                msb_[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(b);
                lsb_[static_cast<std::size_t>(channel)] = 0;
            } else if (a == 32) {
                lsb_[static_cast<std::size_t>(channel)] = static_cast<std::uint8_t>(b);
            }
            fluid_synth_cc(synth_, channel, a, b);
            break;
        case 0xC0:
            fluid_synth_program_change(synth_, channel, a);
            ProgramChange(channel, a);
            break;
        case 0xD0:
            fluid_synth_channel_pressure(synth_, channel, a);
            break;
        case 0xE0:
            fluid_synth_pitch_bend(synth_, channel, a | (b << 7));
            break;
        }
    }

    void Render(float* left, float* right, jack_nframes_t from, jack_nframes_t to) {
        if (to > from)
            fluid_synth_write_float(synth_, static_cast<int>(to - from), left, static_cast<int>(from), 1, right,
                                    static_cast<int>(from), 1);
    }

    // Each event takes effect at its frame within the cycle.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<SynthDevice*>(arg);
        auto* left = static_cast<float*>(jack_port_get_buffer(self->outs_[0], frames));
        auto* right = static_cast<float*>(jack_port_get_buffer(self->outs_[1], frames));
        if (!self->open_.load(std::memory_order_acquire)) {
            std::fill(left, left + frames, 0.0f);
            std::fill(right, right + frames, 0.0f);
            return 0;
        }
        void* midi = jack_port_get_buffer(self->midiIn_, frames);
        const std::uint32_t count = jack_midi_get_event_count(midi);
        jack_nframes_t done = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, midi, i) != 0)
                continue;
            const jack_nframes_t at = std::min(event.time, frames);
            self->Render(left, right, done, at);
            done = std::max(done, at);
            self->Play(event.buffer, event.size);
        }
        self->Render(left, right, done, frames);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* midiIn_ = nullptr;
    std::array<jack_port_t*, 2> outs_{};
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    std::atomic<bool> open_{false};
    // The font id of each bank (-1: empty); written on the caller's thread,
    // read by the process callback.
    std::array<std::atomic<int>, kLastBank + 1> fonts_;
    // Each channel's last bank select (process callback only).
    std::array<std::uint8_t, 16> msb_{};
    std::array<std::uint8_t, 16> lsb_{};
    std::string name_;
};

// Closed when the library is unloaded.
SynthDevice g_device;

bool IsDevice(std::uint16_t device) {
    return device == 0 && g_device.Exists();
}

int DeviceCount(std::uint16_t* count) {
    if (count == nullptr)
        return kErrInvalid;
    *count = g_device.Exists() ? 1 : 0;
    return 0;
}

int DeviceInfo(std::uint16_t device, SfDeviceInfo* info) {
    std::uint16_t size = 0;
    if (info != nullptr)
        std::memcpy(&size, info->bytes, sizeof size);
    if (!IsDevice(device) || size < SfDeviceInfo::kSize)
        return kErrInvalid;
    const std::string name = platform::text::toAnsi(platform::text::fromUtf8(g_device.Name()));
    char* field = reinterpret_cast<char*>(info->bytes + SfDeviceInfo::kNameOffset);
    const std::size_t length = std::min(name.size(), kMaxNameBytes);
    std::memcpy(field, name.data(), length);
    field[length] = '\0';
    return 0;
}

int OpenDevice(std::uint16_t device) {
    return IsDevice(device) ? g_device.Open() : kErrInvalid;
}

int CloseDevice(std::uint16_t device) {
    if (!IsDevice(device))
        return kErrInvalid;
    g_device.Close();
    return 0;
}

// The bank field reads back as the bank's number while it names loaded presets
// (the bank numbers at the top of this file), else 0.
int QueryBank(std::uint16_t device, SfBankAddress* bank) {
    if (!IsDevice(device) || bank == nullptr)
        return kErrInvalid;
    if (!g_device.HoldsPresets(bank->bank))
        bank->bank = 0;
    return 0;
}

// FluidSynth has one synthesizer model: every emulation plays alike.
int SetSynthEmulation(std::uint16_t device, std::uint32_t) {
    return IsDevice(device) ? 0 : kErrInvalid;
}

int LoadBank(std::uint16_t device, SfBankAddress* bank, SfPathBuffer* path) {
    if (!IsDevice(device) || bank == nullptr || path == nullptr || path->path == nullptr || path->size == 0)
        return kErrInvalid;
    const std::string_view ansi(path->path, strnlen(path->path, path->size));
    return g_device.Load(bank->bank, platform::text::toUtf8(platform::text::fromAnsi(ansi)));
}

int ClearBank(std::uint16_t device, SfBankAddress* bank) {
    if (!IsDevice(device) || bank == nullptr)
        return kErrInvalid;
    g_device.Clear(bank->bank);
    return 0;
}

// The name, cut to the buffer and always terminated; its length without the
// terminator, 0 when the bank holds no such preset.
int PresetName(std::uint16_t device, SfPresetAddress* preset, SfNameBuffer* name) {
    if (!IsDevice(device) || preset == nullptr || name == nullptr || name->buffer == nullptr || name->size == 0)
        return kErrInvalid;
    const std::string text = g_device.PresetName(preset->bank, preset->patch);
    const std::size_t length = std::min<std::size_t>(text.size(), name->size - 1);
    std::memcpy(name->buffer, text.data(), length);
    name->buffer[length] = '\0';
    name->length = static_cast<std::uint32_t>(length);
    return 0;
}

// The entries the program does not use.
int NotSupported() {
    return kErrInvalid;
}

template <class F>
SfFunction Entry(F function) {
    return reinterpret_cast<SfFunction>(function);
}

const std::array<SfFunction, sf_table::kCount> kTable = [] {
    std::array<SfFunction, sf_table::kCount> table{};
    table.fill(Entry(&NotSupported));
    table[sf_table::kDeviceCount] = Entry(&DeviceCount);
    table[sf_table::kDeviceInfo] = Entry(&DeviceInfo);
    table[sf_table::kOpenDevice] = Entry(&OpenDevice);
    table[sf_table::kCloseDevice] = Entry(&CloseDevice);
    table[sf_table::kQueryBank] = Entry(&QueryBank);
    table[sf_table::kSetSynthEmulation] = Entry(&SetSynthEmulation);
    table[sf_table::kLoadBank] = Entry(&LoadBank);
    table[sf_table::kClearBank] = Entry(&ClearBank);
    table[sf_table::kPresetName] = Entry(&PresetName);
    return table;
}();

// FluidSynth registers GLib types (through libinstpatch) once per process; a
// second copy loaded after this library was unloaded would register them
// again and fail. It stays loaded until the process ends.
void KeepFluidSynthLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&fluid_version), &info) != 0 && info.dli_fname != nullptr)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

// Hands out the function table. Versions of another major number are refused.
extern "C" __attribute__((visibility("default"))) int SFManager(std::uint32_t version, const SfFunction** table) {
    if (table == nullptr || (version >> 16) != (kSfManagerVersion >> 16))
        return kErrInvalid;
    KeepFluidSynthLoaded();
    g_device.Create();
    *table = kTable.data();
    return 0;
}
