// The immediate-event list: entries kept by tick with same-tick entries in
// arrival order, the 511-entry cap, servicing what is due, and what each
// kind of entry sends.
#include "midi/engine/immediate_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "interfaces/mfx_queues.h"
#include "midi/sysx/sysx_bank.h"
#include "model/seq/seq.h"
#include "platform/system/ini.h"
#include "tests/midi/sysx_port_fakes.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/support/fake_mfx_router.h"
#include "tests/support/fake_seq_project.h"

namespace {

// Buffers of one byte each: buffer n holds n.
class OneByteBuffers final : public vexil_test::FakeUnknown<IMfxBufferFactory> {
public:
    HRESULT Alloc(std::uint32_t, MfxBuffer*) override { return E_NOTIMPL; }
    HRESULT CreateCopy(MfxBuffer, std::uint32_t, MfxBuffer*) override { return E_NOTIMPL; }
    // The handle is itself the content, so a test recognises an entry by the byte that was sent.
    // Handles above 255 would be cut to their low byte.
    HRESULT GetPointer(MfxBuffer buffer, void** data, std::uint32_t* size) override {
        bytes[buffer] = static_cast<std::uint8_t>(buffer);
        *data = &bytes[buffer];
        *size = 1;
        return S_OK;
    }
    // A map keeps its elements in place when others are added, so pointers handed out by
    // GetPointer stay valid; a growing vector would move them.
    std::map<MfxBuffer, std::uint8_t> bytes;
};

class ImmediateEventsTest : public vexil_test::SeqFixture {
protected:
    ImmediateEventsTest() {
        vexil_test::g_sysxProject.synth = &synth;
        vexil_test::g_sysxProject.router = &router;
        SetProjectMidiPortsLookup(vexil_test::SysxLookup);
        CreateSeq();
    }
    // The list is emptied first, which gives back its buffer references while the factory still
    // exists. The global lookup and the fake project are reset at the end, since they point to
    // this fixture's synth and router and would dangle in the next test.
    ~ImmediateEventsTest() override {
        list.DiscardAll();
        EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        seq = nullptr;
        SetProjectMidiPortsLookup(nullptr);
        vexil_test::g_sysxProject = vexil_test::SysxFakeProject{};
    }
    // Port data for the synth port whose one byte names the entry.
    void Add(std::int32_t tick, std::uint8_t label) { list.AddImmediatePortData(tick, 0, &buffers, label); }
    // One label per packet in sending order; at(0) throws on an empty packet instead of reading
    // past it.
    std::vector<std::uint8_t> SentLabels() const {
        std::vector<std::uint8_t> out;
        for (const auto& p : synth.packets)
            out.push_back(p.at(0));
        return out;
    }

    vexil_test::ScopedConfigFolder home_;
    platform::ManualClock clock_{1000};
    vexil_test::SysxRecordingOut synth;
    vexil_test::SysxRecordingOut router;
    OneByteBuffers buffers;
    CImmediateEventList list;
};

// The labels give the arrival order and the ticks the sending order: 2 and 4 at tick 5, then 1 and
// 3 at tick 10, then 5 at tick 20.
TEST_F(ImmediateEventsTest, DueEntriesGoInTickOrderAndSameTicksInArrivalOrder) {
    Add(10, 1);
    Add(5, 2);
    Add(10, 3);
    Add(5, 4);
    Add(20, 5);
    std::int32_t head = -1;
    ASSERT_TRUE(list.GetHeadTick(&head));
    EXPECT_EQ(head, 5);
    EXPECT_EQ(list.GetCount(), 5);

    list.ServiceDue(4, seq);  // nothing due yet
    EXPECT_TRUE(synth.packets.empty());
    // An entry at exactly the given tick is due, so both entries at 10 go and the one at 20 stays.
    list.ServiceDue(10, seq);
    EXPECT_EQ(SentLabels(), (std::vector<std::uint8_t>{2, 4, 1, 3}));
    EXPECT_EQ(list.GetCount(), 1);
    // This sends what is left whatever its tick.
    list.ServiceAll(seq);
    EXPECT_EQ(SentLabels(), (std::vector<std::uint8_t>{2, 4, 1, 3, 5}));
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_FALSE(list.GetHeadTick(&head));
}

TEST_F(ImmediateEventsTest, TheListHoldsAtMost511AndReleasesWhatItDrops) {
    for (std::int32_t i = 0; i < CImmediateEventList::kCapacity + 3; ++i)
        Add(i, 7);
    EXPECT_EQ(list.GetCount(), 511);
    // One reference per entry kept, none for the dropped ones.
    EXPECT_EQ(buffers.refs.load(), 1u + 511u);
    // Discarding releases the references without sending anything; the one that remains is the
    // factory's own.
    list.DiscardAll();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(buffers.refs.load(), 1u);
    EXPECT_TRUE(synth.packets.empty());
}

TEST_F(ImmediateEventsTest, BankReferencesSendTheProjectsBankAndMissingTargetsAreDropped) {
    WritePrivateProfileStringW(u"Options", u"SysxDelayAfterF7", u"0", u"ZRBSEQ.INI");
    CSysxBank* bank = CSysxBank::CreateInSeq(seq, 300);
    ASSERT_NE(bank, nullptr);
    const std::uint8_t data[] = {0xF0, 0x43, 0x10, 0xF7};
    ASSERT_EQ(bank->AppendData(data, sizeof data), 1);
    bank->SetPort(0);

    CEvent reference(CEvent::SYSX, 300);
    CEvent missing(CEvent::SYSX, 301);
    // The reference to bank 301, which does not exist, is queued ahead of the good one at the same
    // tick, so a dropped entry must not hold up those behind it. Of the four entries just bank 300
    // is sent.
    list.AddImmediateEvent(0, missing);
    list.AddImmediateEvent(0, reference);
    list.AddImmediatePortData(0, 9, &buffers, 1);  // no such port
    list.AddImmediatePortData(0, -1, &buffers, 1);
    list.ServiceDue(0, seq);
    ASSERT_EQ(synth.packets.size(), 1u);
    EXPECT_EQ(synth.packets[0], (std::vector<std::uint8_t>(data, data + sizeof data)));
    EXPECT_TRUE(router.packets.empty());

    // Without a project nothing can be looked up: the entries just go.
    list.AddImmediateEvent(0, reference);
    Add(0, 1);
    // The bank reference and the port data are both taken off the list, and the packet count stays
    // at 1.
    list.ServiceAll(nullptr);
    EXPECT_EQ(synth.packets.size(), 1u);
    EXPECT_TRUE(list.IsEmpty());
    // Port data that could not be sent, for port 9, port -1 and the missing project, has still
    // released its buffer reference.
    EXPECT_EQ(buffers.refs.load(), 1u);
}

}  // namespace
