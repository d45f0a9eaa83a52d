// The SoundFont manager library beside the test program, on the test run's
// JACK server: its device shows up as a MIDI output port, a SoundFont file the
// test writes loads into a bank, its preset names become the device
// instrument's lists, a note sent to the port sounds at its audio ports, and
// files that cannot load are reported by cause.
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/instruments/name_list.h"
#include "midi/instruments/soundfonts.h"
#include "model/project/soundfont_banks.h"
#include "platform/midi/devices.h"
#include "platform/midi/midi.h"
#include "platform/system/text.h"
#include "resources/string_table.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_instr_mgr_host_app.h"
#include "tests/support/jack_client_name.h"
#include "tests/support/soundfont_file.h"

namespace {

namespace fs = std::filesystem;
using platform::text::fromUtf8;
using vexil_test::SfjBytes;

// The SoundFont files the tests write.
using vexil_test::SfjOptions;
using vexil_test::SfjPreset;
using vexil_test::SfjSoundFont;
using vexil_test::SfjWrite;

// ---- A JACK client that listens to the device's audio ports -------------

class SfjAudioSink {
public:
    // Any failure leaves client_ null, which is what Running() reports. JackNoStartServer makes
    // the open fail when no server answers, instead of launching one behind the test run's back.
    SfjAudioSink() {
        jack_status_t status{};
        client_ = jack_client_open(vexil_test::ProcessJackName("vx60sink").c_str(),
                                   JackNoStartServer, &status);
        if (client_ == nullptr)
            return;
        in_[0] = jack_port_register(client_, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // The callback has to be installed before jack_activate, because JACK does not accept a
        // new one while the client is active.
        jack_set_process_callback(client_, &SfjAudioSink::Process, this);
        // A half-built client is closed here and client_ is reset, so the destructor does not
        // close it a second time.
        if (in_[0] == nullptr || in_[1] == nullptr || jack_activate(client_) != 0) {
            jack_client_close(client_);
            client_ = nullptr;
        }
    }
    // Closing the client ends the process callback before the members go away, so the callback
    // does not run on a destroyed object.
    ~SfjAudioSink() {
        if (client_ != nullptr)
            jack_client_close(client_);
    }
    bool Running() const { return client_ != nullptr; }
    // Connects the audio outputs of the client that owns `midiPort`.
    bool ListenTo(const std::string& midiPort) {
        // JACK port names read "client:port", so the part before the colon names the synth's
        // client: "synth:midi_in" gives "synth", and the first output is then "synth:out_left".
        const std::string client = midiPort.substr(0, midiPort.find(':'));
        const char* names[] = {"out_left", "out_right"};
        for (int i = 0; i < 2; ++i) {
            // The source port comes first and the destination second. JACK also reports an
            // existing connection as an error, so a second call for the same synth on one sink
            // returns false.
            if (jack_connect(client_, (client + ":" + names[i]).c_str(), jack_port_name(in_[i])) != 0)
                return false;
        }
        return true;
    }
    float Peak() const { return peak_.load(); }
    void ResetPeak() { peak_.store(0.0f); }

private:
    // JACK calls this on its own realtime thread, so it neither locks nor allocates. The result
    // reaches the test thread through the atomic peak_; relaxed order is enough because no other
    // data is published with it.
    static int Process(jack_nframes_t frames, void* arg) {
        auto* self = static_cast<SfjAudioSink*>(arg);
        // Starting from the stored value makes the peak accumulate over cycles, so a sound shorter
        // than the test's polling interval is still seen.
        float peak = self->peak_.load(std::memory_order_relaxed);
        for (jack_port_t* port : self->in_) {
            const auto* samples = static_cast<const float*>(jack_port_get_buffer(port, frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
                peak = std::max(peak, std::fabs(samples[i]));
        }
        self->peak_.store(peak, std::memory_order_relaxed);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::atomic<float> peak_{0.0f};
};

// The least a project needs for loading banks: the bank table and a document path. Modification
// notices are dropped because these tests do not check them.
class SfjProject final : public ISoundFontProject {
public:
    CSoundFontBanks* GetSoundFontBanks() override { return &banks; }
    std::u16string GetDocumentPath() override { return document; }
    void SetModified() override {}

    CSoundFontBanks banks;
    std::u16string document;
};

// Sets an environment variable for the object's lifetime.
class SfjScopedEnv {
public:
    // The name is kept as a pointer and must outlive the object, as a literal does. The old value
    // is copied into a string because setenv may invalidate what getenv returned.
    SfjScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            saved_ = old;
        setenv(name, value, 1);
    }
    // A variable that was set to an empty text comes back empty, while one that did not exist is
    // removed again; the optional keeps the two cases apart.
    ~SfjScopedEnv() {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class SoundFontManagerJack : public ::testing::Test {
protected:
    void SetUp() override {
        sink_ = std::make_unique<SfjAudioSink>();
        // The skip returns from SetUp at once, so the name lists and the port provider are not set
        // up, and the test body does not run.
        if (!sink_->Running())
            GTEST_SKIP() << "no JACK server answers (tools/test.sh starts one)";
        InitNameLists();
        SetInstrumentPortProvider(&app_);
        project_.document = fromUtf8((folder_.path() / "song.vxp").string());
    }
    // This runs after a skip or a failed assertion too. The manager goes first, while the port
    // provider and the name lists it works with are still in place.
    void TearDown() override {
        UnloadSoundFontManager();
        SetInstrumentPortProvider(nullptr);
        ShutdownNameLists();
        sink_.reset();
        // The refresh comes after the manager is unloaded, so that the next test does not start
        // from a device list taken while the synth was running.
        platform::midi::RefreshDevices();
    }
    // The program's MIDI output ports, as it lists them after a change.
    void ListPorts() {
        platform::midi::RefreshDevices();
        app_.ports.clear();
        // The position in app_.ports must equal the MIDI device number, since tests pass
        // GetSoundFontPort() straight to midiOutOpen. A device whose query fails therefore gets an
        // empty name instead of being left out, which would shift those after it.
        for (std::uint32_t id = 0; id < midiOutGetNumDevs(); ++id) {
            MIDIOUTCAPSW caps{};
            app_.ports.emplace_back(midiOutGetDevCapsW(id, &caps, sizeof caps) == MMSYSERR_NOERROR ? caps.szPname
                                                                                                   : u"");
        }
    }
    std::u16string WriteFile(const std::string& name, const SfjBytes& bytes) {
        const fs::path path = folder_.path() / name;
        SfjWrite(path, bytes);
        return fromUtf8(path.string());
    }
    CNameList* PatchList(std::u16string_view name) {
        CNameList* list = nullptr;
        return GetPatchNameLists()->FindNameListByName(name, &list) ? list : nullptr;
    }
    // Returns as soon as the peak reaches 0.01, so the ten seconds are spent only when nothing
    // sounds. The peak stays up until it is reset, so a note that has already faded still counts.
    bool WaitForSound() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sink_->Peak() < 0.01f && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return sink_->Peak() >= 0.01f;
    }

    vexil_test::ScopedConfigFolder folder_;
    vexil_test::FakeInstrMgrHostApp app_;
    SfjProject project_;
    std::unique_ptr<SfjAudioSink> sink_;
};

TEST_F(SoundFontManagerJack, ABankWrittenByTheTestLoadsNamesItsPresetsAndPlays) {
    ASSERT_TRUE(LoadSoundFontManager());
    // The order matters: loading the manager creates the port, ListPorts copies the current
    // outputs into app_, and only then can the reload find the port by name.
    ListPorts();
    ReloadSoundFontPorts();  // the device's port is among the outputs now
    const int port = GetSoundFontPort();
    // A fatal check, because the number indexes app_.ports on the next line and -1 would run
    // outside it.
    ASSERT_GE(port, 0);
    const std::string portName = platform::text::toUtf8(app_.ports[static_cast<std::size_t>(port)]);
    EXPECT_EQ(portName.substr(portName.find(':')), ":midi_in");

    // Each preset is given by name and program number; numbers 1 to 6 stay free, which the HasName
    // check below relies on.
    const std::u16string file = WriteFile("tones.sf2", SfjSoundFont({{"Test Sine", 0}, {"Test Bell", 7}}));
    project_.banks.SetBank(1, file.c_str());
    ASSERT_TRUE(LoadSoundFontBanksForSeq(project_.document, &project_));
    EXPECT_TRUE(app_.messages.empty());

    CInstrument* device = nullptr;
    ASSERT_TRUE(FindInstrument(kSoundFontInstrumentName, &device));
    EXPECT_EQ(GetPortInstrument(port, 0), device);
    // The list name is made of the bank number and the file name without its extension: bank 1 and
    // "tones.sf2" give "SF: [1] tones".
    CNameList* list = PatchList(u"SF: [1] tones");
    ASSERT_NE(list, nullptr);
    // Compares addresses: the instrument's entry for bank 1 must be the very list found in the
    // shared set, not a copy with the same names.
    EXPECT_EQ(static_cast<CNameList*>(device->GetPatchNames(1)), list);
    EXPECT_EQ(std::u16string(list->GetName(0)), u"Test Sine");
    EXPECT_EQ(std::u16string(list->GetName(7)), u"Test Bell");
    EXPECT_FALSE(list->HasName(1, false));
    EXPECT_EQ(PatchList(u"SF: [2]"), nullptr);  // an empty bank has no list

    // Bank 1 by controller 0, preset 7, middle C: the sine reaches the sink.
    ASSERT_TRUE(sink_->ListenTo(portName));
    HMIDIOUT out{};
    ASSERT_EQ(midiOutOpen(&out, static_cast<std::uint32_t>(port), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // A short message packs the status in the low byte, then the two data bytes: controller 0 with
    // value 1 on channel 0 is 0x0100B0. The bank select must precede the program change, which is
    // what puts it into effect.
    EXPECT_EQ(midiOutShortMsg(out, 0xB0 | (0 << 8) | (1 << 16)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0xC0 | (7 << 8)), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x90 | (60 << 8) | (127 << 16)), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitForSound());
    EXPECT_EQ(midiOutShortMsg(out, 0x80 | (60 << 8)), MMSYSERR_NOERROR);
    midiOutClose(out);

    // Clearing the banks empties the device and drops the lists.
    ClearAllSoundFontBanks();
    EXPECT_EQ(PatchList(u"SF: [1] tones"), nullptr);
    // A refresh rebuilds the lists from the loaded banks, so after the clearing it must not bring
    // the dropped list back.
    RefreshSoundFontInstrument();
    EXPECT_EQ(PatchList(u"SF: [1] tones"), nullptr);
    // And the file loads again into another bank.
    ASSERT_TRUE(LoadSoundFontBank(file, 5));
    RefreshSoundFontInstrument();
    EXPECT_NE(PatchList(u"SF: [5]"), nullptr);  // the project lists no file for bank 5
    EXPECT_TRUE(ReleaseSoundFontsOfSeq(&project_));
    // Releasing the owner also removes the device instrument, so the pointer obtained earlier must
    // not be used from here on.
    EXPECT_FALSE(FindInstrument(kSoundFontInstrumentName, &device));
}

TEST_F(SoundFontManagerJack, EveryBankOfAFileIsNamedAndPlayable) {
    ASSERT_TRUE(LoadSoundFontManager());
    ListPorts();
    ReloadSoundFontPorts();
    const int port = GetSoundFontPort();
    ASSERT_GE(port, 0);
    const std::string portName = platform::text::toUtf8(app_.ports[static_cast<std::size_t>(port)]);

    // Only the preset each step selects is audible, so a sound proves that
    // the selection reached that preset.
    const std::u16string file = WriteFile("banks.sf2", SfjSoundFont({{"Quiet Piano", 0, 0, true},
                                                                      {"Bright Piano", 0, 8},
                                                                      {"Quiet Organ", 5, 8, true},
                                                                      {"Standard Kit", 0, 128},
                                                                      {"Room Kit", 8, 128, true}}));
    // One file goes into bank 2, yet its presets lie in three file banks: 0, 8 and 128 for the
    // drum kits. Each of them is expected as a list of its own.
    project_.banks.SetBank(2, file.c_str());
    ASSERT_TRUE(LoadSoundFontBanksForSeq(project_.document, &project_));
    CInstrument* device = nullptr;
    ASSERT_TRUE(FindInstrument(kSoundFontInstrumentName, &device));

    // One expected list: its name, the instrument's bank number that leads to it, and the program
    // numbers with their names.
    struct Listed {
        std::u16string list;
        int bank;
        std::vector<std::pair<int, std::u16string>> names;
    };
    // File bank 0 is reached under the plain number 2. The others combine the two bank controllers
    // as high * 128 + low: file bank 8 gives 264, and the drum kits give 256.
    const Listed listed[] = {
        {u"SF: [2] banks", 2, {{0, u"Quiet Piano"}}},
        {u"SF: [2] banks, bank 8", 2 * 128 + 8, {{0, u"Bright Piano"}, {5, u"Quiet Organ"}}},
        {u"SF: [2] banks, drum kits", 2 * 128, {{0, u"Standard Kit"}, {8, u"Room Kit"}}},
    };
    for (const Listed& l : listed) {
        SCOPED_TRACE(platform::text::toUtf8(l.list));
        CNameList* list = PatchList(l.list);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(static_cast<CNameList*>(device->GetPatchNames(l.bank)), list);
        // Counting over all 128 programs catches names that should not be there, which checking
        // the expected ones alone would miss. The list for bank 8 must count exactly two, programs
        // 0 and 5.
        int named = 0;
        for (int patch = 0; patch < 128; ++patch)
            named += list->HasName(patch, false) ? 1 : 0;
        EXPECT_EQ(named, static_cast<int>(l.names.size()));
        for (const auto& [patch, name] : l.names)
            EXPECT_EQ(std::u16string(list->GetName(patch)), name);
    }
    EXPECT_EQ(SoundFontFileBankNumber(2, 8), 2 * 128 + 8);
    EXPECT_EQ(SoundFontFileBankNumber(2, kSoundFontDrumBank), 2 * 128);
    // Banks the file does not have get no list.
    EXPECT_EQ(PatchList(u"SF: [2] banks, bank 1"), nullptr);

    ASSERT_TRUE(sink_->ListenTo(portName));
    HMIDIOUT out{};
    ASSERT_EQ(midiOutOpen(&out, static_cast<std::uint32_t>(port), 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // Sends the selecting messages on the given channel, plays middle C and tells whether it was
    // heard. The channel is ORed into the low four bits of each status byte, so the messages
    // passed in must leave them zero.
    const auto sounds = [&](std::uint32_t channel, std::initializer_list<std::uint32_t> select) {
        for (const std::uint32_t message : select)
            EXPECT_EQ(midiOutShortMsg(out, message | channel), MMSYSERR_NOERROR);
        // Cleared after the selection and just before the note, so that a peak stored by an
        // earlier call does not answer for this one.
        sink_->ResetPeak();
        EXPECT_EQ(midiOutShortMsg(out, 0x90 | channel | (60 << 8) | (127 << 16)), MMSYSERR_NOERROR);
        const bool heard = WaitForSound();
        EXPECT_EQ(midiOutShortMsg(out, 0x80 | channel | (60 << 8)), MMSYSERR_NOERROR);
        return heard;
    };
    // Bank 2 by controller 0, the file's bank 8 by controller 32, preset 0.
    EXPECT_TRUE(sounds(0, {0xB0 | (0 << 8) | (2 << 16), 0xB0 | (32 << 8) | (8 << 16), 0xC0 | (0 << 8)}));
    // The drum channel plays the file's drum kit 0 of bank 2.
    EXPECT_TRUE(sounds(9, {0xB0 | (0 << 8) | (2 << 16), 0xC0 | (0 << 8)}));
    midiOutClose(out);

    // Unloading the bank drops every list of its file.
    UnloadSoundFontBank(2);
    for (const Listed& l : listed)
        EXPECT_EQ(PatchList(l.list), nullptr) << platform::text::toUtf8(l.list);
}

TEST_F(SoundFontManagerJack, FailedLoadsAreReportedByTheirCause) {
    ASSERT_TRUE(LoadSoundFontManager());
    ListPorts();
    ReloadSoundFontPorts();
    ASSERT_GE(GetSoundFontPort(), 0);

    // The source for the truncated case below, which writes only the first half of these bytes.
    const SfjBytes good = SfjSoundFont({{"Only", 0}});
    // Each options object changes a single property of an otherwise valid file, so the reported
    // message can be tied to that one cause.
    SfjOptions oldVersion;
    oldVersion.majorVersion = 1;
    SfjOptions noSamples;
    noSamples.sampleChunkId = "smpX";
    // The files are written while this table is initialised. `what` only labels a failing case in
    // the trace; `message` is the string table number of the expected text.
    const struct {
        const char* what;
        std::u16string path;
        std::uint32_t message;
    } cases[] = {
        {"missing file", fromUtf8((folder_.path() / "none.sf2").string()), 17115},
        {"not a SoundFont", WriteFile("text.sf2", SfjBytes{'h', 'e', 'l', 'l', 'o'}), 17118},
        {"cut short", WriteFile("cut.sf2", SfjBytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2))),
         17116},
        {"version 1", WriteFile("v1.sf2", SfjSoundFont({{"Only", 0}}, oldVersion)), 17119},
        {"no samples", WriteFile("nosmpl.sf2", SfjSoundFont({{"Only", 0}}, noSamples)), 17120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, messages of earlier cases would pile up and the count of exactly one would
        // fail from the second case on.
        app_.messages.clear();
        EXPECT_FALSE(LoadSoundFontBank(c.path, 2));
        ASSERT_EQ(app_.messages.size(), 1u);
        EXPECT_EQ(app_.messages[0], resources::loadString(c.message));
    }
    // None of them left anything in the bank.
    RefreshSoundFontInstrument();
    EXPECT_EQ(PatchList(u"SF: [2]"), nullptr);
}

TEST_F(SoundFontManagerJack, WithoutAServerThereIsNoDevice) {
    // Other test processes on the shared server may run synths of their own: only a synth port
    // that appears while this manager loads can be this process's.
    ListPorts();
    // A copy is needed, because ListPorts clears and refills app_.ports later in the test.
    const std::vector<std::u16string> before = app_.ports;
    {
        // The JACK library reads this variable when a client opens without naming a server. The
        // inner scope limits it to the load, so the listing afterwards runs with the previous
        // setting.
        SfjScopedEnv server("JACK_DEFAULT_SERVER", "vexil-no-such-server");
        // Loading succeeds even so: the library itself is present, and only its device is missing,
        // which shows as port -1 below.
        ASSERT_TRUE(LoadSoundFontManager());
    }
    ListPorts();
    ReloadSoundFontPorts();
    EXPECT_EQ(GetSoundFontPort(), -1);
    EXPECT_FALSE(LoadSoundFontBank(WriteFile("tones.sf2", SfjSoundFont({{"Test Sine", 0}})), 1));
    for (const std::u16string& port : app_.ports) {
        // rfind with position 0 matches only at the start of the name, so ports that merely
        // contain the text further on are passed over.
        if (platform::text::toUtf8(port).rfind("SoundFont Synth", 0) != 0)
            continue;
        EXPECT_NE(std::find(before.begin(), before.end(), port), before.end())
            << "a stray device port: " << platform::text::toUtf8(port);
    }
}

}  // namespace
