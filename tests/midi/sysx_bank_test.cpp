// System-exclusive banks of a project sent to their port in packets, and the
// engine's answers about its output ports: properties, the instruments a
// drum map takes its note names from, and the usage tables.
#include "midi/sysx/sysx_bank.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "midi/core/seq_core.h"
#include "midi/devices/midi_out_dev.h"
#include "midi/instruments/instrument.h"
#include "midi/instruments/instrument_assignments.h"
#include "midi/ports/port_enum.h"
#include "midi/ports/port_selection.h"
#include "midi/ports/port_services.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/midi/devices.h"
#include "platform/system/clock.h"
#include "platform/system/ini.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/midi/sysx_port_fakes.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using vexil_test::g_sysxProject;
using vexil_test::SysxFakeProject;
using vexil_test::SysxLookup;
using vexil_test::SysxRecordingOut;

// A progress that lets `stepMs` of virtual time pass on every question and
// answers false from the `cancelAt`-th question on.
class SteppingProgress final : public ISysxSend {
public:
    SteppingProgress(platform::ManualClock& clock, std::uint64_t stepMs) : clock_(clock), step_(stepMs) {}
    bool OnSysxSent(std::uint32_t bytes) override {
        asked.push_back(bytes);
        clock_.advance(step_);
        return asked.size() < cancelAt;
    }
    std::vector<std::uint32_t> asked;
    std::size_t cancelAt = SIZE_MAX;

private:
    platform::ManualClock& clock_;
    std::uint64_t step_;
};

class SysxBankTest : public vexil_test::SeqFixture {
protected:
    SysxBankTest() {
        g_sysxProject.synth = &synth;
        g_sysxProject.router = &router;
        SetProjectMidiPortsLookup(SysxLookup);
        CreateSeq();
    }
    ~SysxBankTest() override {
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
        SetProjectMidiPortsLookup(nullptr);
        g_sysxProject = SysxFakeProject{};
    }
    static void Option(const char16_t* key, const char16_t* value) {
        WritePrivateProfileStringW(u"Options", key, value, u"ZRBSEQ.INI");
    }
    // A bank on the synth port (port 0: no hardware outputs are open).
    CSysxBank* Bank(std::int32_t number, const std::vector<std::uint8_t>& data) {
        CSysxBank* bank = CSysxBank::CreateInSeq(seq, number);
        EXPECT_NE(bank, nullptr);
        if (bank) {
            EXPECT_EQ(bank->AppendData(data.data(), std::uint32_t(data.size())), 1);
            bank->SetPort(0);
        }
        return bank;
    }

    vexil_test::ScopedConfigFolder home_;
    platform::ManualClock clock_{5000};
    SysxRecordingOut synth;
    SysxRecordingOut router;
};

TEST_F(SysxBankTest, PacketsFollowThePacketSizeWithoutDelays) {
    Option(u"SysxDelayAfterF7", u"0");
    std::vector<std::uint8_t> data(3000, 0x11);
    data.front() = 0xF0;
    data.back() = 0xF7;
    data[10] = 0xF7;  // ends no packet without the delay option
    CSysxBank* bank = Bank(4, data);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->Send(nullptr), ISysxBank::kSendDone);
    ASSERT_EQ(synth.packets.size(), 3u);
    EXPECT_EQ(synth.packets[0].size(), 1024u);
    EXPECT_EQ(synth.packets[1].size(), 1024u);
    EXPECT_EQ(synth.packets[2].size(), 952u);
    EXPECT_EQ(synth.ticks, (std::vector<std::uint32_t>{5000, 5000, 5000}));
    std::vector<std::uint8_t> joined;
    for (const auto& p : synth.packets)
        joined.insert(joined.end(), p.begin(), p.end());
    EXPECT_EQ(joined, data);
}

TEST_F(SysxBankTest, EachMessageWaitsTheDelayAlsoAcrossBanks) {
    // Defaults: split after 0xF7, 60 ms apart. Each question lets 30 ms pass.
    CSysxBank* first = Bank(1, {0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7});
    CSysxBank* second = Bank(2, {0xF0, 0x03, 0xF7});
    ASSERT_TRUE(first && second);
    first->SetAutoSend(true);
    second->SetAutoSend(true);
    SteppingProgress progress(clock_, 30);
    EXPECT_EQ(seq->SendAutoSendBanks(&progress), ISysxBank::kSendDone);
    ASSERT_EQ(synth.packets.size(), 3u);
    EXPECT_EQ(synth.packets[0], (std::vector<std::uint8_t>{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(synth.packets[1], (std::vector<std::uint8_t>{0xF0, 0x02, 0xF7}));
    EXPECT_EQ(synth.packets[2], (std::vector<std::uint8_t>{0xF0, 0x03, 0xF7}));
    for (std::size_t i = 1; i < synth.ticks.size(); ++i)
        EXPECT_GE(synth.ticks[i] - synth.ticks[i - 1], 60u) << "packet " << i;
    // The progress hears the bytes sent so far, and the full size at the end.
    EXPECT_EQ(progress.asked.front(), 0u);
    EXPECT_EQ(progress.asked.back(), 3u);
}

TEST_F(SysxBankTest, CancelRefusalAndMissingPortsAreReported) {
    Option(u"SysxDelayAfterF7", u"0");
    Option(u"SysxSendPacketSize", u"2");
    CSysxBank* bank = Bank(3, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    ASSERT_NE(bank, nullptr);

    SteppingProgress cancel(clock_, 0);
    cancel.cancelAt = 2;  // the second question
    EXPECT_EQ(bank->Send(&cancel), ISysxBank::kSendCancelled);
    EXPECT_EQ(synth.packets.size(), 1u);

    synth.packets.clear();
    synth.refuse = true;
    EXPECT_EQ(bank->Send(nullptr), ISysxBank::kSendRefused);
    synth.refuse = false;

    // Port 1 is the project's router, 2 is past every port: no send.
    for (const std::int32_t port : {1, 2, -1}) {
        bank->SetPort(port);
        EXPECT_EQ(bank->Send(nullptr), ISysxBank::kSendNoPort) << port;
    }
    EXPECT_TRUE(synth.packets.empty());
    EXPECT_TRUE(router.packets.empty());
}

TEST_F(SysxBankTest, NumbersAreTheProjectsAndDeletingTakesTheBankOut) {
    CSysxBank* bank = CSysxBank::CreateInSeq(seq, 9);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(seq->FindSysxBank(9), bank);
    EXPECT_EQ(CSysxBank::CreateInSeq(seq, 9), nullptr);
    EXPECT_EQ(CSysxBank::CreateInSeq(seq, 8192), nullptr);
    EXPECT_EQ(CSysxBank::CreateInSeq(nullptr, 1), nullptr);
    EXPECT_EQ(seq->GetSysxBankCount(), 1);
    CSysxBank::DeleteFromSeq(bank);
    CSysxBank::DeleteFromSeq(nullptr);
    EXPECT_EQ(seq->FindSysxBank(9), nullptr);
    EXPECT_EQ(seq->GetSysxBankCount(), 0);
    // An empty bank sends nothing and is done at once.
    CSysxBank* empty = CSysxBank::CreateInSeq(seq, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->AppendData(nullptr, 0), 1);
    EXPECT_EQ(empty->Send(nullptr), ISysxBank::kSendDone);
    EXPECT_TRUE(synth.packets.empty());
}

TEST_F(SysxBankTest, PortServicesAnswerPropertiesInstrumentsAndUsage) {
    CMidiPortServices& services = MidiPortServices();
    // Port 0 is the synth (an FM synth without a patch cache), port 1 the router.
    EXPECT_TRUE(services.PortHasProperty(seq, 0, kMidiPortIsFmSynth));
    EXPECT_FALSE(services.PortHasProperty(seq, 0, kMidiPortCachesPatches));
    EXPECT_FALSE(services.PortHasProperty(seq, 2, kMidiPortIsFmSynth));  // no such port
    // The project asks through the services registered as its engine's.
    EXPECT_FALSE(seq->HasPortWithProperty(kMidiPortIsFmSynth));
    SetMidiOutPorts(&services);
    EXPECT_TRUE(seq->HasPortWithProperty(kMidiPortIsFmSynth));
    EXPECT_FALSE(seq->HasPortWithProperty(kMidiPortCachesPatches));
    SetMidiOutPorts(nullptr);

    // The synth port has no instrument of its own; the router port takes the
    // one assigned to it, whose note names a drum map can use.
    InitNameLists();
    auto* drums = new CInstrument(u"Drums");
    ASSERT_TRUE(AddInstrument(drums));
    CWComPtr<CNameList> names(new CRealNameList(128, u"Kit", nullptr));
    names->SetName(36, u"Kick");
    drums->SetNoteNames(-1, -1, names);
    AssignInstrument(1, 9, drums);
    EXPECT_EQ(services.GetChannelInstrument(seq, 0, 9), nullptr);
    IChannelInstrument* instrument = services.GetChannelInstrument(seq, 1, 9);
    ASSERT_EQ(instrument, static_cast<IChannelInstrument*>(drums));
    std::u16string name;
    EXPECT_TRUE(instrument->HasNoteNames(0, 0));
    EXPECT_TRUE(instrument->GetNoteName(0, 0, 36, &name));
    EXPECT_EQ(name, u"Kick");
    EXPECT_FALSE(instrument->GetNoteName(0, 0, 37, &name));
    // The default instrument's generated names are no names of its own.
    IChannelInstrument* plain = services.GetChannelInstrument(seq, 1, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->HasNoteNames(0, 0));
    ShutdownNameLists();

    // Usage tables replace each other.
    MidiPortUsage usage;
    usage.port = 1;
    usage.channels = 0x0200;
    usage.drumKeys[36] = 0x0200;
    services.SetPortUsage(seq, {usage});
    MidiPortUsage read;
    ASSERT_TRUE(services.GetPortUsage(1, &read));
    EXPECT_EQ(read.drumKeys[36], 0x0200);
    services.SetPortUsage(seq, {});
    EXPECT_FALSE(services.GetPortUsage(1, &read));
}

// Banks edited as hex text: one or two digits per byte, framing checked,
// the data kept on any failure; the text written back and its length.
TEST_F(SysxBankTest, HexTextParsesIntoFramedDataAndFormatsBack) {
    CSysxBank* bank = Bank(3, {0xF0, 0x11, 0xF7});
    ASSERT_NE(bank, nullptr);
    struct Case {
        const char16_t* text;
        int result;
        std::int32_t errorAt;
    };
    const Case failures[] = {
        {u"", CSysxBank::kHexNoF0, -1},
        {u"F0 7G F7", CSysxBank::kHexBadCharacter, 4},
        {u"F0 1 ? F7", CSysxBank::kHexBadCharacter, 5},
        {u"41 F7", CSysxBank::kHexNoF0, -1},
        {u"F0 41", CSysxBank::kHexNoF7, -1},
    };
    for (const Case& c : failures) {
        std::int32_t at = -1;
        EXPECT_EQ(bank->ParseHexText(c.text, &at), c.result);
        EXPECT_EQ(at, c.errorAt);
        EXPECT_EQ(std::vector<std::uint8_t>(bank->GetData(), bank->GetData() + bank->GetSize()),
                  (std::vector<std::uint8_t>{0xF0, 0x11, 0xF7}));  // unchanged
    }
    EXPECT_EQ(bank->ParseHexText(u"F0 1 F7", nullptr), CSysxBank::kHexParsed);
    EXPECT_EQ(std::vector<std::uint8_t>(bank->GetData(), bank->GetData() + bank->GetSize()),
              (std::vector<std::uint8_t>{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(bank->ParseHexText(u"\tf0 7e\r\n7F 09 01 f7 ", nullptr), CSysxBank::kHexParsed);
    EXPECT_EQ(bank->GetSize(), 6u);

    // Lines of at least four bytes; the length formula covers the text.
    EXPECT_EQ(bank->FormatHex(4), std::u16string(u"F0 7E 7F 09 \r\n01 F7 "));
    EXPECT_EQ(bank->FormatHex(1), bank->FormatHex(4));
    EXPECT_EQ(bank->GetTextLength(4), 3u * 6 + (6 / 4) * 2 + 1);
    for (std::int32_t n = 1; n <= 8; ++n)
        EXPECT_GE(bank->GetTextLength(n), bank->FormatHex(n).size() + 1) << n;
    bank->FreeData();
    EXPECT_EQ(bank->FormatHex(18), std::u16string());
    EXPECT_EQ(bank->GetTextLength(18), 1u);
}

// The bank's chunk body, with its bytes written out by hand.
TEST_F(SysxBankTest, TheChunkBodyRoundTripsAndDamageLeavesTheBank) {
    CSysxBank* bank = Bank(5, {0xF0, 0x01, 0xF7});
    ASSERT_NE(bank, nullptr);
    bank->SetName(u"Dx");
    bank->SetAutoSend(true);
    bank->SetPort(2);
    const std::uint32_t tag = std::uint32_t{CSysxBank::kClassId} << 16;
    auto out = persist_test::MemoryStream();
    ULARGE_INTEGER written{};
    ASSERT_EQ(bank->SaveVersion(tag, out.Get(), &written, FALSE), S_OK);
    const persist_test::Image golden = {3, 0, 0, 0, 'D', 'x', 0,  // name with its zero
                                        5, 0, 0, 0,                // number
                                        1,                         // auto-send
                                        2, 0, 0, 0,                // port
                                        3, 0, 0, 0,                // size
                                        0xF0, 0x01, 0xF7};
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), golden);

    CSysxBank* other = Bank(6, {0xF0, 0x7F, 0xF7});
    ASSERT_NE(other, nullptr);
    // Every cut fails and leaves the bank's data.
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        const persist_test::Image part(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(cut));
        auto in = persist_test::MemoryStream(part);
        EXPECT_TRUE(FAILED(other->LoadVersion(tag, in.Get(), part.size()))) << cut;
        EXPECT_EQ(other->GetSize(), 3u) << cut;
        EXPECT_EQ(other->GetData()[1], 0x7F) << cut;
    }
    // A size far beyond the chunk fails on the short read.
    persist_test::Image huge(golden.begin(), golden.begin() + 16);
    for (std::uint8_t b : {0xF0, 0xFF, 0xFF, 0x7F, 0xF0, 0x01})
        huge.push_back(b);
    auto hugeIn = persist_test::MemoryStream(huge);
    EXPECT_TRUE(FAILED(other->LoadVersion(tag, hugeIn.Get(), huge.size())));
    EXPECT_EQ(other->GetSize(), 3u);

    auto in = persist_test::MemoryStream(golden);
    ASSERT_EQ(other->LoadVersion(tag, in.Get(), golden.size()), S_OK);
    EXPECT_EQ(other->GetName(), u"Dx");
    EXPECT_TRUE(other->IsAutoSend());
    EXPECT_EQ(other->GetPort(), 2);
    EXPECT_EQ(other->GetNumber(), 6);  // filed under its project's number
    EXPECT_EQ(std::vector<std::uint8_t>(other->GetData(), other->GetData() + other->GetSize()),
              (std::vector<std::uint8_t>{0xF0, 0x01, 0xF7}));
    EXPECT_EQ(other->Persist(tag | 1, nullptr), static_cast<HRESULT>(0x8CA20008u));
}

}  // namespace
