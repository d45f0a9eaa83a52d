// The MIDI side a track's owner uses of the output, input and on/off
// connections: the binding reaches the connection, the track is handed on,
// the stored form round-trips, and what a kind does not have is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/persist/legacy_file.h"
#include "interfaces/midi_connection_track.h"
#include "midi/connections/midi_in_connection.h"
#include "midi/connections/midi_out_connection.h"
#include "midi/connections/two_state_param_connection.h"
#include "tests/midi/test_midi_connection.h"
#include "tests/model/track_midi_connection_bytes.h"
#include "tests/support/fake_automation_document.h"
#include "tests/support/fake_param_group.h"

namespace {

using platform::com::ComPtr;

class SideTestTrack final : public IMidiConnectionTrack {
public:
    std::int32_t GetMidiChannel() override { return 3; }
    BOOL IsMidiSendInhibited() override { return 0; }
    BOOL IsStripPlayable() override { return 0; }
    std::uint8_t GetStripStatusFlags() override { return 0; }
    BOOL IsInActiveProject() override { return 1; }
    std::uint32_t GetTrackNumber() override { return 4; }
    HRESULT UpdateTrackRouting() override { return S_OK; }
};

class TrackMidiSideTest : public testing::Test {
protected:
    void TearDown() override {
        if (mgr)
            mgr->RemoveAll();
        for (IParamConnection* c : made)
            c->Release();
    }
    IUnknown* Doc() { return static_cast<IParamConnections*>(&doc); }
    CTrackMidiOutConnection* Out() {
        CTrackMidiOutConnection* c = nullptr;
        EXPECT_EQ(CreateTrackMidiOutConnection(&c, Doc(), nullptr), S_OK);
        made.push_back(c);
        return c;
    }

    vexil_test::FakeAutomationDocument doc;
    vexil_test::FakeParamGroup group{platform::com::guidOf("31111111-2222-3333-4444-555555555555")};
    SideTestTrack track;
    std::unique_ptr<CMidiInConnectionMgr> mgr = std::make_unique<CMidiInConnectionMgr>();
    std::vector<IParamConnection*> made;
};

TEST_F(TrackMidiSideTest, OutputBindingTrackAndStoredFormGoThroughTheSide) {
    CTrackMidiOutConnection* conn = Out();
    ITrackMidiConnection* side = conn->GetTrackMidiSide();
    ASSERT_NE(side, nullptr);
    EXPECT_EQ(side->GetParamConnection(), static_cast<IParamConnection*>(conn));

    EXPECT_EQ(side->SetMessageType(CBaseMidiConnection::MSG_CONTROLLER), S_OK);
    EXPECT_EQ(side->SetControllerNumber(74), S_OK);
    EXPECT_EQ(side->SetChannel(9), S_OK);
    EXPECT_EQ(side->SetPort(2), S_OK);
    EXPECT_EQ(conn->GetMessageType(), CBaseMidiConnection::MSG_CONTROLLER);
    EXPECT_EQ(conn->GetControllerNumber(), 74);
    EXPECT_EQ(conn->GetChannel(), 9);
    EXPECT_EQ(conn->GetPort(), 2);

    side->SetOwnerTrack(&track);
    EXPECT_EQ(conn->GetTrack(), &track);
    side->SetOwnerTrack(nullptr);
    EXPECT_EQ(conn->GetTrack(), nullptr);
    EXPECT_TRUE(conn->IsSuspended());
    side->SetSuspended(FALSE);
    EXPECT_FALSE(conn->IsSuspended());
    side->SetDefault(TRUE);
    side->SetSkipped(TRUE);
    EXPECT_EQ(side->IsDefault(), TRUE);
    EXPECT_EQ(side->IsSkipped(), TRUE);

    // The side writes the connection's own record, and reads it back into
    // another connection.
    conn->SetBuiltIn(1);
    ComPtr<IStream> direct, viaSide;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, direct.GetAddressOf()), S_OK);
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, viaSide.GetAddressOf()), S_OK);
    {
        CFile a(direct.Get());
        CFile b(viaSide.Get());
        ASSERT_EQ(conn->Save(&a), S_OK);
        ASSERT_EQ(side->Save(&b), S_OK);
    }
    const std::vector<std::uint8_t> bytes = vexil_test::McBytesOf(viaSide.Get());
    EXPECT_EQ(bytes, vexil_test::McBytesOf(direct.Get()));

    CTrackMidiOutConnection* loaded = Out();
    std::int32_t result = -1;
    {
        ComPtr<IStream> in = vexil_test::McStreamOf(bytes);
        CFile file(in.Get());
        ASSERT_EQ(loaded->GetTrackMidiSide()->Load(&file, &result), S_OK);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(loaded->GetControllerNumber(), 74);
    EXPECT_EQ(loaded->GetPort(), 2);
    EXPECT_TRUE(loaded->IsBuiltIn());

    std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 2);
    ComPtr<IStream> in = vexil_test::McStreamOf(cut);
    CFile file(in.Get());
    EXPECT_TRUE(FAILED(loaded->GetTrackMidiSide()->Load(&file, &result)));
    EXPECT_EQ(result, CBaseMidiConnection::kReadError);
    EXPECT_EQ(side->Save(nullptr), E_POINTER);
    EXPECT_EQ(side->Register(), E_NOTIMPL);
    EXPECT_EQ(side->SendMessage(MidiConnectionWords::Send(2.0)), E_INVALIDARG);
}

TEST_F(TrackMidiSideTest, InputSideRegistersWithItsManager) {
    CMidiInConnection* conn = nullptr;
    ASSERT_EQ(CreateMidiInConnection(&conn, Doc(), nullptr, mgr.get()), S_OK);
    made.push_back(conn);
    ITrackMidiConnection* side = conn->GetTrackMidiSide();
    EXPECT_EQ(side->GetParamConnection(), static_cast<IParamConnection*>(conn));
    ASSERT_EQ(side->SetMessageType(CBaseMidiConnection::MSG_CONTROLLER), S_OK);
    ASSERT_EQ(side->SetControllerNumber(7), S_OK);
    ASSERT_EQ(side->SetChannel(1), S_OK);
    conn->SetConnectionGroup(&group);
    side->SetOwnerTrack(&track);  // input connections keep no track
    EXPECT_EQ(side->Register(), S_OK);
    EXPECT_EQ(side->Register(), S_FALSE);
    EXPECT_EQ(side->SendMessage(MidiConnectionWords{}), S_FALSE);
    EXPECT_EQ(side->SetTargetValue(MidiConnectionWords{}), S_FALSE);
}

TEST_F(TrackMidiSideTest, OnOffSideHasNoBindingAndStoresNothing) {
    CTwoStateParamConnection* conn = nullptr;
    ASSERT_EQ(CreateTwoStateParamConnection(&conn, Doc(), nullptr), S_OK);
    made.push_back(conn);
    ITrackMidiConnection* side = conn->GetTrackMidiSide();
    EXPECT_EQ(side->GetParamConnection(), static_cast<IParamConnection*>(conn));
    EXPECT_EQ(side->SetMessageType(CBaseMidiConnection::MSG_CONTROLLER), E_NOTIMPL);
    EXPECT_EQ(side->SetControllerNumber(7), E_NOTIMPL);
    EXPECT_EQ(side->SetChannel(1), E_NOTIMPL);
    EXPECT_EQ(side->SetPort(1), E_NOTIMPL);
    side->SetOwnerTrack(&track);
    EXPECT_EQ(conn->GetTrack(), &track);

    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.GetAddressOf()), S_OK);
    CFile file(stream.Get());
    EXPECT_EQ(side->Save(&file), S_OK);
    EXPECT_TRUE(vexil_test::McBytesOf(stream.Get()).empty());
    std::int32_t result = -1;
    EXPECT_EQ(side->Load(&file, &result), S_OK);
    EXPECT_EQ(result, 0);
}

// The records a track's connection list keeps are the connections' own stored
// form: each reads into its connection and is written back byte for byte.
TEST_F(TrackMidiSideTest, StoredListRecordsAreTheConnectionsOwnForm) {
    namespace tmc = track_midi_connection_bytes;
    persist_test::Bytes out;
    tmc::TmcBase(out, CATEGORY_MIXER, CTrackMidiConnections::kControllerParameter,
                 0x03000000u | 74);
    out.f64(0.0).u32(0).u32(static_cast<std::uint32_t>(-5)).u32(1);
    persist_test::Bytes in;
    tmc::TmcBase(in, CATEGORY_MIXER, tmc::kTmcPitchWheel, 0x02000000u);
    in.u32(0).u32(1).u32(1).u32(0).f64(0.0);
    in.u32(2).u16(5).u32(0x3F000000).u16(9).u32(0x3F800000);
    in.u32(0);

    // The connections hold the document's handle of container 4, and store
    // the number again.
    doc.handle = 40;
    doc.containerNumber = 4;
    CMidiInConnection* input = nullptr;
    ASSERT_EQ(CreateMidiInConnection(&input, Doc(), nullptr, mgr.get()), S_OK);
    made.push_back(input);
    CTrackMidiOutConnection* output = Out();
    const struct {
        ITrackMidiConnection* side;
        const std::vector<std::uint8_t>& bytes;
    } cases[] = {{output->GetTrackMidiSide(), out.data()}, {input->GetTrackMidiSide(), in.data()}};
    for (const auto& c : cases) {
        std::int32_t result = -1;
        {
            ComPtr<IStream> stream = vexil_test::McStreamOf(c.bytes);
            CFile file(stream.Get());
            ASSERT_EQ(c.side->Load(&file, &result), S_OK);
        }
        EXPECT_EQ(result, 0);
        ComPtr<IStream> again;
        ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, again.GetAddressOf()), S_OK);
        {
            CFile file(again.Get());
            ASSERT_EQ(c.side->Save(&file), S_OK);
        }
        const std::vector<std::uint8_t> written = vexil_test::McBytesOf(again.Get());
        std::size_t at = 0;
        while (at < written.size() && at < c.bytes.size() && written[at] == c.bytes[at])
            ++at;
        EXPECT_EQ(at, c.bytes.size()) << "written " << written.size() << " of " << c.bytes.size()
                                      << " bytes, first difference at " << at;
    }
    EXPECT_EQ(output->GetControllerNumber(), 74);
    EXPECT_EQ(output->GetChannel(), 3);
    EXPECT_EQ(output->GetPort(), 1);
    EXPECT_FALSE(output->IsSuspended());
    EXPECT_TRUE(output->IsBuiltIn());
    EXPECT_EQ(input->GetMessageType(), CBaseMidiConnection::MSG_CONTROLLER);
    GUID kind{}, instance{};
    INT held = 0;
    output->GetContainerAttributes(&kind, &held, &instance);
    EXPECT_EQ(held, 40);
}

}  // namespace
