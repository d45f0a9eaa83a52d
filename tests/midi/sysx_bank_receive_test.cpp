// System-exclusive banks filled from MIDI input, from files and from another
// project; the project file's bank section; the option that sends MIDI-file
// data to banks.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "interfaces/midi_in_ports.h"
#include "midi/core/seq_options.h"
#include "midi/sysx/sysx_bank.h"
#include "midi/sysx/sysx_bank_option.h"
#include "midi/sysx/sysx_bank_section.h"
#include "midi/playback/seq_play_project.h"
#include "model/input/midi_input_monitor.h"
#include "model/seq/seq.h"
#include "platform/com/memory_stream.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_seq_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using SxrBytes = std::vector<std::uint8_t>;

// Copies the bank's bytes out so that tests can compare them by value. The size is asked first
// because an empty bank has a null data pointer, which becomes an empty vector here.
SxrBytes SxrDataOf(const CSysxBank* bank) {
    return bank->GetSize() ? SxrBytes(bank->GetData(), bank->GetData() + bank->GetSize()) : SxrBytes{};
}

// Refuses whatever size is asked for. Installed through SetSysxBankGrowHook, it makes an append
// that needs memory fail as if none were left.
bool SxrRefuseGrowth(std::size_t) {
    return false;
}

// Stands in for the input thread and the reception dialog: the first question
// delivers the buffers to the monitor's observers, the second records what it
// is told and ends the reception (after writing `writeResult` when set).
class SxrFeedingProgress final : public ISysxReceive {
public:
    bool OnSysxReceived(std::int32_t* result, std::uint32_t bytesReceived,
                        std::uint64_t memoryLimit) override {
        ++questions;
        limit = memoryLimit;
        // Delivery happens inside the first question, while Receive is still running, so the whole
        // input has arrived before the second question reports its byte count.
        if (questions == 1) {
            MidiInPortEntry port;
            port.deviceId = 3;
            DispatchToMidiInputObservers(0x403C90, &record);  // short messages are not recorded
            // Separate dispatches let a message be cut between two buffers. The length travels as
            // 16 bits, so a test buffer must stay below 65536 bytes.
            for (const SxrBytes& b : buffers)
                DispatchSysxToObservers(b.data(), static_cast<std::uint16_t>(b.size()), &port);
            return true;
        }
        received = bytesReceived;
        if (writeResult >= 0)
            *result = writeResult;
        return false;
    }
    std::vector<SxrBytes> buffers;
    // A negative value leaves *result alone, so Receive's own verdict stands; zero or more
    // replaces it.
    std::int32_t writeResult = -1;
    int questions = 0;
    std::uint32_t received = 0;
    std::uint64_t limit = 0;
    MidiInputRecord record;
};

// The grow hook is global, so the destructor clears it and a test that ends early cannot leave a
// refusing hook to the next one.
class SxrBankTest : public vexil_test::SeqFixture {
protected:
    SxrBankTest() { CreateSeq(); }
    ~SxrBankTest() override { SetSysxBankGrowHook(nullptr); }
    // Makes a bank in the given project and fills it when there is data. A failure is recorded
    // without stopping the test and null can come back, so callers assert the pointer. The number
    // must still be free in that project.
    CSysxBank* MakeBank(CSeq* in, std::int32_t number, const SxrBytes& data) {
        CSysxBank* bank = CSysxBank::CreateInSeq(in, number);
        EXPECT_NE(bank, nullptr);
        if (bank && !data.empty()) {
            EXPECT_EQ(bank->AppendData(data.data(), std::uint32_t(data.size())), 1);
        }
        return bank;
    }
    // As a member it is set up before the constructor body runs CreateSeq, and it outlives the
    // destructor body.
    vexil_test::ScopedConfigFolder home_;
};

// A reception adds to what the bank holds, and the framing verdict covers the result as a whole.
// With F0 01 F7 present, the buffers F0 41 and 42 F7 leave seven framed bytes. With F0 41 alone
// the data would end in 41, so the bank goes back to its three old bytes.
TEST_F(SxrBankTest, ReceiveRecordsInputAndRestoresTheBankOnFailure) {
    struct Case {
        const char* name;
        SxrBytes before;
        std::vector<SxrBytes> input;
        std::int32_t progressWrites;
        bool refuseGrowth;
        std::int32_t result;
        SxrBytes after;
    };
    // The second row gets the framed answer although nothing arrived, because the old bytes are
    // framed. In the last row a complete message arrives, but the progress writes 1 as the result,
    // and that drops the message.
    const Case cases[] = {
        {"nothing into an empty bank", {}, {}, -1, false, CSysxBank::kReceiveEmpty, {}},
        {"nothing into framed data", {0xF0, 1, 0xF7}, {}, -1, false, CSysxBank::kReceiveFramed,
         {0xF0, 1, 0xF7}},
        {"two messages", {}, {{0xF0, 0x41, 0xF7}, {0xF0, 0x42, 0x10, 0xF7}}, -1, false,
         CSysxBank::kReceiveFramed, {0xF0, 0x41, 0xF7, 0xF0, 0x42, 0x10, 0xF7}},
        {"a message split over two buffers", {0xF0, 1, 0xF7}, {{0xF0, 0x41}, {0x42, 0xF7}}, -1,
         false, CSysxBank::kReceiveFramed, {0xF0, 1, 0xF7, 0xF0, 0x41, 0x42, 0xF7}},
        {"an open message", {0xF0, 1, 0xF7}, {{0xF0, 0x41}}, -1, false,
         CSysxBank::kReceiveNotFramed, {0xF0, 1, 0xF7}},
        {"no memory", {0xF0, 1, 0xF7}, {{0xF0, 0x41, 0xF7}}, -1, true,
         CSysxBank::kReceiveOutOfMemory, {0xF0, 1, 0xF7}},
        {"cancelled", {}, {{0xF0, 0x41, 0xF7}}, 1, false, 1, {}},
    };
    // Banks of earlier rows stay in the project, so every row needs a fresh number.
    std::int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSysxBank* bank = MakeBank(seq, number++, c.before);
        ASSERT_NE(bank, nullptr);
        // Set after MakeBank, because filling the bank with its earlier bytes has to grow it too.
        SetSysxBankGrowHook(c.refuseGrowth ? SxrRefuseGrowth : nullptr);
        SxrFeedingProgress progress;
        progress.buffers = c.input;
        progress.writeResult = c.progressWrites;
        EXPECT_EQ(bank->Receive(&progress, nullptr, 0), c.result);
        SetSysxBankGrowHook(nullptr);
        EXPECT_EQ(SxrDataOf(bank), c.after);
        // Out of memory ends the loop on the answer after the failed append.
        EXPECT_EQ(progress.questions, c.refuseGrowth ? 1 : 2);
        // Without memory the second question is not asked, so there is no count to check.
        // Otherwise the count covers the new input alone: the split message reports 2 + 2 = 4
        // bytes although the bank ends with seven.
        if (!c.refuseGrowth) {
            std::uint32_t sent = 0;
            for (const SxrBytes& b : c.input)
                sent += static_cast<std::uint32_t>(b.size());
            EXPECT_EQ(progress.received, sent);
        }
        EXPECT_GT(progress.limit, 0u);
        // Once the reception is over, input no longer reaches the bank.
        MidiInPortEntry port;
        // A complete message, so a bank that was still listening would take it and differ from
        // c.after.
        const std::uint8_t late[] = {0xF0, 0x55, 0xF7};
        DispatchSysxToObservers(late, 3, &port);
        EXPECT_EQ(SxrDataOf(bank), c.after);
    }
}

TEST_F(SxrBankTest, ReceiveWithoutProgressEndsAtOnce) {
    CSysxBank* bank = MakeBank(seq, 1, {});
    ASSERT_NE(bank, nullptr);
    // With no progress there is nobody to end the reception, so Receive must return by itself
    // instead of waiting.
    EXPECT_EQ(bank->Receive(nullptr, nullptr, 0), CSysxBank::kReceiveEmpty);
}

TEST_F(SxrBankTest, ACloneCarriesEverythingIntoTheOtherProject) {
    CSysxBank* bank = MakeBank(seq, 12, {0xF0, 0x43, 0x10, 0x4C, 0xF7});
    ASSERT_NE(bank, nullptr);
    bank->SetName(u"Reverb");
    bank->SetPort(3);
    bank->SetAutoSend(true);
    CSeq* other = CSeq::CreateDefault();
    ASSERT_NE(other, nullptr);

    CSysxBank* copy = bank->CloneInto(other);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(other->FindSysxBank(12), copy);
    EXPECT_EQ(SxrDataOf(copy), SxrDataOf(bank));
    // Equal bytes at different addresses: the copy has its own buffer, so freeing one bank's data
    // leaves the other's.
    EXPECT_NE(copy->GetData(), bank->GetData());
    EXPECT_EQ(copy->GetName(), u"Reverb");
    EXPECT_EQ(copy->GetPort(), 3);
    EXPECT_TRUE(copy->IsAutoSend());

    // The number is taken now: nothing is made and the first copy stays.
    copy->FreeData();
    // The copy was emptied first so that an overwrite would show: a second clone written into it
    // would bring its size back to 5 instead of 0.
    EXPECT_EQ(bank->CloneInto(other), nullptr);
    EXPECT_EQ(other->GetSysxBankCount(), 1);
    EXPECT_EQ(copy->GetSize(), 0u);
    EXPECT_EQ(bank->CloneInto(nullptr), nullptr);
    EXPECT_EQ(CSeq::Destroy(other), S_OK);
}

// The framing check looks at the new block, not at the bank after appending. In the "no F0" row
// the joined data would run from F0 to F7 and look framed, yet the block 41 42 F7 is turned down.
TEST_F(SxrBankTest, AppendFromFileTakesOnlyWholeFramedBlocks) {
    struct Case {
        const char* name;
        SxrBytes file;
        // The number of bytes asked for, kept apart from the file's real length so that a row can
        // ask for more than there is.
        std::uint32_t n;
        bool refuseGrowth;
        int result;
    };
    const Case cases[] = {
        {"framed", {0xF0, 0x41, 0xF7}, 3, false, CSysxBank::kFileAppended},
        {"nothing asked", {0xF0, 0x41, 0xF7}, 0, false, CSysxBank::kFileNotFramed},
        {"no F0", {0x41, 0x42, 0xF7}, 3, false, CSysxBank::kFileNotFramed},
        {"no F7", {0xF0, 0x41, 0x42}, 3, false, CSysxBank::kFileNotFramed},
        {"short", {0xF0, 0x41}, 3, false, CSysxBank::kFileShortRead},
        {"count far past the end", {0xF0, 0x41, 0xF7}, 0x7FFFFFF0u, false,
         CSysxBank::kFileShortRead},
        {"no memory", {0xF0, 0x41, 0xF7}, 3, true, CSysxBank::kFileOutOfMemory},
    };
    const SxrBytes before = {0xF0, 0x7E, 0xF7};
    std::int32_t number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSysxBank* bank = MakeBank(seq, number++, before);
        ASSERT_NE(bank, nullptr);
        auto stream = persist_test::MemoryStream(c.file);
        CFile file(stream.Get());
        SetSysxBankGrowHook(c.refuseGrowth ? SxrRefuseGrowth : nullptr);
        EXPECT_EQ(bank->AppendFromFile(&file, c.n), c.result);
        SetSysxBankGrowHook(nullptr);
        // Any result but kFileAppended must leave exactly the earlier bytes, with no part of the
        // block added.
        SxrBytes expected = before;
        if (c.result == CSysxBank::kFileAppended)
            expected.insert(expected.end(), c.file.begin(), c.file.end());
        EXPECT_EQ(SxrDataOf(bank), expected);
    }
    // Into an empty bank, a failure leaves it empty.
    CSysxBank* empty = MakeBank(seq, 100, {});
    auto stream = persist_test::MemoryStream({0x41, 0xF7});
    CFile file(stream.Get());
    EXPECT_EQ(empty->AppendFromFile(&file, 2), CSysxBank::kFileNotFramed);
    EXPECT_EQ(empty->GetSize(), 0u);
    // The pointer must be null as well as the size zero, so a failed read leaves no buffer behind.
    EXPECT_EQ(empty->GetData(), nullptr);
}

TEST_F(SxrBankTest, TheOptionIsReadOnEachQueryUntilTheFirstBank) {
    // The fixed answer belongs to no project, so one left by an earlier test has to be cleared
    // before the stored option counts again.
    ResetAlwaysUseSysxBanks();
    SetSeqOptionInt(u"AlwaysUseSysxBanks", 0);
    EXPECT_EQ(GetAlwaysUseSysxBanks(), 0);
    SetSeqOptionInt(u"AlwaysUseSysxBanks", 1);
    EXPECT_EQ(GetAlwaysUseSysxBanks(), 1);
    ASSERT_NE(MakeBank(seq, 1, {}), nullptr);
    // The stored option now says 0 while the answer stays 1, which shows that the query no longer
    // reads it.
    SetSeqOptionInt(u"AlwaysUseSysxBanks", 0);
    EXPECT_EQ(GetAlwaysUseSysxBanks(), 1);  // fixed by the first bank
    SetAlwaysUseSysxBanks(0);
    EXPECT_EQ(GetAlwaysUseSysxBanks(), 0);
    // The default passed here is the opposite of the expected value, so a key that was not written
    // would fail the check. The setter must change both the fixed answer and the stored option.
    EXPECT_EQ(GetSeqOptionInt(u"AlwaysUseSysxBanks", 1), 0);
    SetAlwaysUseSysxBanks(1);
    EXPECT_EQ(GetSeqOptionInt(u"AlwaysUseSysxBanks", 0), 1);
    ResetAlwaysUseSysxBanks();
}

TEST_F(SxrBankTest, TheProjectSectionRoundTripsInNumberOrder) {
    // The higher number is made first, so creation order and number order differ. Written in
    // creation order, the first record would begin with 700, the bytes BC 02 00 00, instead of 2.
    CSysxBank* high = MakeBank(seq, 700, {0xF0, 0x02, 0xF7});
    CSysxBank* low = MakeBank(seq, 2, {0xF0, 0x01, 0x01, 0xF7});
    ASSERT_TRUE(high && low);
    low->SetName(u"Init");
    high->SetPort(1);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(ExchangeProjectSysxBanks(seq, out.Get(), true), S_OK);
    const persist_test::Image saved = persist_test::StreamBytes(out.Get());
    ASSERT_GE(saved.size(), 8u);
    // The count, then the lowest number first.
    EXPECT_EQ(persist_test::Image(saved.begin(), saved.begin() + 8),
              (persist_test::Image{2, 0, 0, 0, 2, 0, 0, 0}));

    CSeq* loaded = CSeq::CreateDefault();
    ASSERT_NE(loaded, nullptr);
    auto in = persist_test::MemoryStream(saved);
    ASSERT_EQ(ExchangeProjectSysxBanks(loaded, in.Get(), false), S_OK);
    ASSERT_EQ(loaded->GetSysxBankCount(), 2);
    // The lookup result is cast to the concrete class to reach its data and name; a null from
    // either the lookup or the cast stops the test below.
    auto* lowCopy = dynamic_cast<CSysxBank*>(loaded->FindSysxBank(2));
    auto* highCopy = dynamic_cast<CSysxBank*>(loaded->FindSysxBank(700));
    ASSERT_TRUE(lowCopy && highCopy);
    EXPECT_EQ(SxrDataOf(lowCopy), SxrDataOf(low));
    EXPECT_EQ(lowCopy->GetName(), u"Init");
    EXPECT_EQ(SxrDataOf(highCopy), SxrDataOf(high));
    EXPECT_EQ(highCopy->GetPort(), 1);

    // A number that is taken cannot be made.
    auto again = persist_test::MemoryStream(saved);
    // The same image meets a project that already holds bank 2, so its first record cannot be
    // created.
    EXPECT_EQ(ExchangeProjectSysxBanks(loaded, again.Get(), false), E_OUTOFMEMORY);
    EXPECT_EQ(CSeq::Destroy(loaded), S_OK);

    // Every cut fails, and no half-read bank stays behind.
    for (std::size_t cut = 0; cut < saved.size(); ++cut) {
        // A new project for every cut keeps a number taken by an earlier pass from being the cause
        // of the failure.
        CSeq* target = CSeq::CreateDefault();
        ASSERT_NE(target, nullptr);
        auto part = persist_test::MemoryStream(
            persist_test::Image(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut)));
        EXPECT_TRUE(FAILED(ExchangeProjectSysxBanks(target, part.Get(), false))) << cut;
        // One bank is allowed: a cut inside the record of bank 700 comes after bank 2 was read
        // completely.
        EXPECT_LE(target->GetSysxBankCount(), 1) << cut;
        EXPECT_EQ(CSeq::Destroy(target), S_OK);
    }
    // A number past the last bank is refused.
    CSeq* target = CSeq::CreateDefault();
    // The image holds a count of one and the number 8192, with no bank body after it. It gives the
    // same error as a taken number.
    auto bad = persist_test::MemoryStream(persist_test::Bytes().u32(1).u32(8192));
    EXPECT_EQ(ExchangeProjectSysxBanks(target, bad.Get(), false), E_OUTOFMEMORY);
    EXPECT_EQ(target->GetSysxBankCount(), 0);
    EXPECT_EQ(CSeq::Destroy(target), S_OK);
}

// Bank-reference events play the project's own banks: the scheduler sees
// each bank's bytes and size (at most 16 bytes travel inline as data).
TEST_F(SxrBankTest, ThePlayedProjectFindsItsBanksWithTheirBytes) {
    // Sixteen and seventeen bytes lie on either side of the inline limit. Different fill bytes
    // make a mix-up of the two banks visible.
    SxrBytes sixteen(16, 0x11);
    sixteen.front() = 0xF0;
    sixteen.back() = 0xF7;
    SxrBytes seventeen(17, 0x22);
    seventeen.front() = 0xF0;
    seventeen.back() = 0xF7;
    ASSERT_NE(MakeBank(seq, 3, sixteen), nullptr);
    ASSERT_NE(MakeBank(seq, 4, seventeen), nullptr);
    CSeqPlayProject played(seq);
    for (const auto& [number, data] : {std::pair{3, sixteen}, {4, seventeen}}) {
        const std::uint8_t* bytes = nullptr;
        std::int32_t length = -1;
        ASSERT_TRUE(played.FindSysxBank(number, &bytes, &length)) << number;
        // This must stop the test on a mismatch, because the next line uses the length to build a
        // range from the pointer.
        ASSERT_EQ(length, static_cast<std::int32_t>(data.size()));
        EXPECT_EQ(SxrBytes(bytes, bytes + length), data);
    }
    const std::uint8_t* bytes = nullptr;
    std::int32_t length = -1;
    // Number 5 was not made, and the lookup has to say so by returning false.
    EXPECT_FALSE(played.FindSysxBank(5, &bytes, &length));
}

}  // namespace
