// The Import MIDI dialog's preview: the file read into channel messages in play order and timed
// by the tempo changes (files cut short or carrying oversized lengths give what they hold), and
// the preview button, clicked in the dialog, playing the notes in order to the engine's first
// output port on the loopback pair, resetting only when the completion notice arrives, and
// stopping with a note-off for the note that sounds.
#include <QTest>

#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/text/string_helpers.h"
#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/ports/port_selection.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/ini.h"
#include "platform/ui/window.h"
#include "tests/ui/dialogs/file_dialogs_window.h"
#include "tests/ui/dialogs/program_dialogs_fixture.h"
#include "ui/dialogs/files/import_midi_dlg.h"
#include "ui/dialogs/files/midi_file_preview.h"

// Found by the test library beside the type.
inline void PrintTo(const MidiPreviewEvent& e, std::ostream* os) {
    *os << e.timeUs << "us:" << std::hex << e.message << std::dec;
}

namespace midi_file_preview_test {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace file_dialogs_test;

void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
}
Bytes Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    return {'M',
            'T',
            'h',
            'd',
            0,
            0,
            0,
            6,
            std::uint8_t(format >> 8),
            std::uint8_t(format),
            std::uint8_t(tracks >> 8),
            std::uint8_t(tracks),
            std::uint8_t(division >> 8),
            std::uint8_t(division)};
}
Bytes Track(const Bytes& events) {
    const auto n = static_cast<std::uint32_t>(events.size());
    Bytes out{'M',
              'T',
              'r',
              'k',
              std::uint8_t(n >> 24),
              std::uint8_t(n >> 16),
              std::uint8_t(n >> 8),
              std::uint8_t(n)};
    Append(out, events);
    return out;
}

// Division 96. The conductor plays a quarter in a second, and from tick 96 in half a second;
// the other track starts with a system-exclusive message, then holds key 60 for 48 ticks and
// key 64 from tick 96 to 192 (its release a note-on of velocity 0 under running status).
Bytes TempoFile() {
    Bytes file = Header(1, 2, 96);
    Append(file, Track({0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x60, 0xFF, 0x51, 0x03, 0x07,
                        0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00}));
    Append(file,
           Track({0x00, 0xF0, 0x03, 0x43, 0x10, 0xF7, 0x00, 0x90, 0x3C, 0x64, 0x30, 0x80, 0x3C,
                  0x00, 0x30, 0x90, 0x40, 0x64, 0x60, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00}));
    return file;
}
const std::vector<MidiPreviewEvent> kTempoFileEvents{
    {0, 0x643C90}, {500000, 0x003C80}, {1000000, 0x644090}, {1500000, 0x004090}};

std::vector<MidiPreviewEvent> Read(const Bytes& file, bool* ok = nullptr) {
    std::vector<MidiPreviewEvent> events;
    const bool read = ReadMidiPreviewEvents(file.data(), file.size(), &events);
    if (ok)
        *ok = read;
    return events;
}

TEST(MidiPreviewEventsTest, TempoChangesTimeTheChannelMessagesAndNothingElseIsKept) {
    bool ok = false;
    EXPECT_EQ(Read(TempoFile(), &ok), kTempoFileEvents);
    EXPECT_TRUE(ok);
}

TEST(MidiPreviewEventsTest, HeaderCases) {
    struct Case {
        const char* name;
        Bytes file;
        bool ok;
        std::vector<MidiPreviewEvent> events;
    };
    // Format 0, two channels struck at one time and released 40 ticks later: file order.
    const Bytes chord{0x00, 0x90, 0x3C, 0x64, 0x00, 0x91, 0x24, 0x50,
                      0x28, 0x80, 0x3C, 0x00, 0x00, 0x81, 0x24, 0x00};
    Bytes format0 = Header(0, 1, 96);
    Append(format0, Track(chord));
    // 25 frames a second of 40 ticks: a millisecond a tick, whatever the tempo says.
    Bytes frames = Header(0, 1, 0xE728);
    Append(frames, Track({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x83, 0x74, 0x90, 0x3C, 0x64}));
    Bytes prefixed(128, 0x52);
    Append(prefixed, format0);
    Bytes format2 = Header(2, 1, 96);
    Append(format2, Track(chord));
    Bytes noDivision = Header(0, 1, 0);
    Append(noDivision, Track(chord));
    const std::vector<MidiPreviewEvent> chordEvents{
        {0, 0x643C90}, {0, 0x502491}, {208333, 0x003C80}, {208333, 0x002481}};
    const Case cases[] = {
        {"format 0", format0, true, chordEvents},
        {"frame time", frames, true, {{500000, 0x643C90}}},
        {"128-byte prefix", prefixed, true, chordEvents},
        {"header only", Header(1, 0, 96), true, {}},
        {"format 2", format2, false, {}},
        {"division 0", noDivision, false, {}},
        {"not a MIDI file", Bytes{'h', 'e', 'l', 'l', 'o'}, false, {}},
    };
    for (const Case& c : cases) {
        bool ok = !c.ok;
        EXPECT_EQ(Read(c.file, &ok), c.events) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

// Every cut of the file and every length made oversized: the messages read are the first ones
// of the whole file, and nothing is read outside the bytes (ASan).
TEST(MidiPreviewEventsTest, CutFilesAndOversizedLengthsGiveTheirFirstMessagesOnly) {
    const Bytes file = TempoFile();
    auto isPrefix = [](const std::vector<MidiPreviewEvent>& events) {
        if (events.size() > kTempoFileEvents.size())
            return false;
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].message != kTempoFileEvents[i].message)
                return false;
        return true;
    };
    for (std::size_t cut = 0; cut <= file.size(); ++cut) {
        const Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
        // On the heap at its exact size, so that a read past the cut is caught.
        auto bytes = std::make_unique<std::uint8_t[]>(cut + 1);
        std::copy(part.begin(), part.end(), bytes.get());
        std::vector<MidiPreviewEvent> events;
        ReadMidiPreviewEvents(bytes.get(), cut, &events);
        EXPECT_TRUE(isPrefix(events)) << "cut at " << cut;
    }
    // The header length, both chunk lengths, the sysex length and the tempo's meta length.
    const std::size_t conductor = 14, second = conductor + 8 + 18;
    for (const std::size_t at : {std::size_t{4}, conductor + 4, second + 4}) {
        Bytes big = file;
        for (std::size_t i = 0; i < 4; ++i)
            big[at + i] = 0xFF;
        EXPECT_TRUE(isPrefix(Read(big))) << "length at " << at;
    }
    for (const std::size_t at : {second + 8 + 2, conductor + 8 + 3}) {
        Bytes big = file;
        big[at] = 0x8F;  // a variable-length number that does not end within the chunk
        for (std::size_t i = at + 1; i < at + 5 && i < big.size(); ++i)
            big[i] |= 0x80;
        EXPECT_TRUE(isPrefix(Read(big))) << "variable length at " << at;
    }
}

// The dialog over the program's main window, with the loopback pair's output open as the
// engine's only MIDI output port.
class ImportMidiPreviewTest : public program_dialogs_test::ProgramDialogsTest {
protected:
    void SetUp() override {
        ProgramDialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        SetMidiDeviceCore(core_.get());
        WritePrivateProfileStringW(u"MIDI Output Devices", u"0", u"Vexil Loopback", u"ZRBSEQ.INI");
        WritePrivateProfileStringW(u"MIDI Output Devices", u"MaxOutPort", u"0", u"ZRBSEQ.INI");
        CreateMidiOutDevices(0);
        InitMidiOutputs();
        ASSERT_EQ(GetMidiOutPortCount(), 1);
        file_ = dir_ / "tempo.mid";
        const Bytes bytes = TempoFile();
        std::ofstream(file_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        platform::midi::ClearLoopbackLog(0);
    }
    void TearDown() override {
        FinishMidiOutputs();
        DeleteMidiOutDevices();
        SetMidiDeviceCore(nullptr);
        ProgramDialogsTest::TearDown();
    }
    static HWND Preview() {
        return FdExtra() ? GetDlgItem(FdExtra(), CImportMidiDlg::kPreview) : nullptr;
    }
    static std::u16string Shown() { return FdText(Preview()); }
    // What the loopback output sent: time from `startMs` and bytes.
    static std::vector<std::pair<std::uint32_t, Bytes>> Sent(std::uint64_t startMs) {
        std::vector<std::pair<std::uint32_t, Bytes>> sent;
        for (const platform::midi::LoopbackRecord& r : platform::midi::LoopbackLog(0))
            sent.emplace_back(r.timeMs - static_cast<std::uint32_t>(startMs), r.bytes);
        return sent;
    }
    // The dialog runs on a manual clock that starts at 5000 ms.
    void RunDialog(std::vector<vexil_test::ModalStep> steps) {
        clock_ = std::make_unique<platform::ManualClock>(5000);
        steps.insert(steps.begin(), FdTypeName(QString::fromStdU16String(Wide(file_)), false));
        steps.push_back(FdClick(IDCANCEL));
        vexil_test::whenModal(std::move(steps));
        CImportMidiDlg dialog(nullptr, nullptr, nullptr);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        clock_.reset();
    }

    std::unique_ptr<CSeqCore> core_ = std::make_unique<CSeqCore>();
    std::unique_ptr<platform::ManualClock> clock_;
    fs::path file_;
};

const std::u16string kPlay = u"&Play", kStop = u"&Stop";

TEST_F(ImportMidiPreviewTest, NotesPlayInOrderAndTheButtonResetsOnlyOnTheCompletionNotice) {
    std::u16string whilePlaying, afterTheEnd, afterTheNotice;
    std::vector<std::pair<std::uint32_t, Bytes>> sentByTheEnd;
    RunDialog({FdWhen([] { return Preview() && IsWindowEnabled(Preview()); }),
               FdClick(CImportMidiDlg::kPreview),
               FdWhen([] { return Shown() == kStop; },
                      [&] {
                          whilePlaying = Shown();
                          clock_->advance(1600);
                          // The last note went out and the notice is posted, not yet taken.
                          afterTheEnd = Shown();
                          sentByTheEnd = Sent(5000);
                      }),
               FdWhen([] { return Shown() == kPlay; }, [&] { afterTheNotice = Shown(); })});
    EXPECT_EQ(whilePlaying, kStop);
    EXPECT_EQ(afterTheEnd, kStop) << "the button waits for the completion notice";
    EXPECT_EQ(afterTheNotice, kPlay);
    // The first notes go out on the first timer tick; the system-exclusive message not at all.
    const std::vector<std::pair<std::uint32_t, Bytes>> expected{{1, {0x90, 0x3C, 0x64}},
                                                                {500, {0x80, 0x3C, 0x00}},
                                                                {1000, {0x90, 0x40, 0x64}},
                                                                {1500, {0x90, 0x40, 0x00}}};
    EXPECT_EQ(sentByTheEnd, expected);
    EXPECT_EQ(Sent(5000), expected) << "nothing more after the end";
}

TEST_F(ImportMidiPreviewTest, TheSecondClickStopsWithANoteOffForTheSoundingNote) {
    std::u16string afterTheNotice;
    RunDialog(
        {FdWhen([] { return Preview() && IsWindowEnabled(Preview()); }),
         FdClick(CImportMidiDlg::kPreview),
         FdWhen([] { return Shown() == kStop; }, [&] { clock_->advance(1200); }),  // key 64 sounds
         FdClick(CImportMidiDlg::kPreview),
         FdWhen([] { return Shown() == kPlay; },
                [&] {
                    afterTheNotice = Shown();
                    clock_->advance(1000);  // past where the file would have gone on
                })});
    EXPECT_EQ(afterTheNotice, kPlay);
    const std::vector<std::pair<std::uint32_t, Bytes>> expected{{1, {0x90, 0x3C, 0x64}},
                                                                {500, {0x80, 0x3C, 0x00}},
                                                                {1000, {0x90, 0x40, 0x64}},
                                                                {1200, {0x80, 0x40, 0x00}}};
    EXPECT_EQ(Sent(5000), expected);
}

TEST_F(ImportMidiPreviewTest, AFileThatCannotBePlayedShowsTheMessageAndResetsTheButton) {
    const Bytes text{'h', 'e', 'l', 'l', 'o'};
    std::ofstream(file_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(text.data()), 5);
    std::u16string afterClick;
    RunDialog({FdWhen([] { return Preview() != nullptr; }), FdClick(CImportMidiDlg::kPreview),
               FdWhen([&] { return !messages_.texts.empty(); }, [&] { afterClick = Shown(); })});
    ASSERT_EQ(messages_.texts.size(), 1u);
    EXPECT_EQ(messages_.texts[0], std::u16string(LoadResString(CImportMidiDlg::kPreviewFailed)));
    EXPECT_EQ(afterClick, kPlay);
    EXPECT_TRUE(platform::midi::LoopbackLog(0).empty());
}

}  // namespace midi_file_preview_test
