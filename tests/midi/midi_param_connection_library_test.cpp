// MIDI parameter connections and the passive track connection through the
// real automation library: made by their factories they sit in the
// document's connection table, take their attributes between Lock calls,
// join a group, and leave the table when the last reference goes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "midi/connections/track_param_connection.h"
#include "tests/midi/test_midi_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/pelmoxa_document.h"

namespace {

using platform::com::ComPtr;
using platform::com::guidOf;

// Used with CONNTYPE_MIDI and number 7 in the first test; its audio counterpart below goes with
// CONNTYPE_STRIP and number 0 in the second.
constexpr GUID kLibController = guidOf("B7BDD95B-001C-11D4-8544-009027DC745A");
constexpr GUID kLibAudioVolume = guidOf("B7BDD94F-001C-11D4-8544-009027DC745A");

// Each test gets its own library, document and table. The tests hold their connections as raw
// pointers and release them by hand, because the moment of the last Release is what they check.
class MidiConnectionLibraryTest : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests use doc and table without
    // checking them.
    void SetUp() override {
        ASSERT_TRUE(library.Registered());
        doc = library.NewDocument(&time);
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc.As(&table), S_OK);
    }

    // Whether the document's table knows the connection's ID.
    HRESULT InTable(const GUID& id) {
        // Find takes a non-const pointer, hence the copy. The reference in found goes on return,
        // so looking a connection up does not keep it alive.
        GUID key = id;
        ComPtr<IParamConnection> found;
        return table->Find(&key, found.GetAddressOf());
    }
    // Returns void because the ASSERT macros need it. A failure ends this helper only, and the
    // calling test runs on.
    static void GiveAttributes(IParamConnection* conn, GUID type, GUID parameter,
                               std::uint32_t number) {
        GUID container = CONTAINER_TRACK, category = CATEGORY_MIXER, clsid = GUID_NULL;
        ASSERT_EQ(conn->SetConnectionType(&type), E_FAIL);  // outside the bracket
        ASSERT_EQ(conn->Lock(TRUE), S_OK);
        ASSERT_EQ(conn->SetConnectionType(&type), S_OK);
        // Sets container number 3 without a container GUID.
        ASSERT_EQ(conn->SetContainerAttributes(&container, 3, nullptr), S_OK);
        ASSERT_EQ(conn->SetCategoryAttributes(&category, &clsid), S_OK);
        ASSERT_EQ(conn->SetParameterAttributes(&parameter, number), S_OK);
        ASSERT_EQ(conn->Lock(FALSE), S_OK);
    }

    // Members are destroyed in reverse order, so the table and the document are let go before the
    // time converter and the library they came from.
    vexil_test::PelmoxaDocuments library;
    vexil_test::FakeTimeConvert time;
    ComPtr<IAutomationDoc> doc;
    ComPtr<IParamConnections> table;
};

TEST_F(MidiConnectionLibraryTest, AMidiConnectionLivesInTheTableAndJoinsAGroup) {
    vexil_test::McConnection* conn = nullptr;
    // The factory hands over one reference, which the Release at the end of the test gives back.
    ASSERT_EQ(NewParamConnection(&conn, doc.Get(), nullptr), S_OK);
    GUID id = GUID_NULL;
    ASSERT_EQ(conn->GetID(&id), S_OK);
    EXPECT_NE(id, GUID_NULL);
    EXPECT_EQ(InTable(id), S_OK);
    EXPECT_EQ(conn->IsSuspended(), 1);

    GiveAttributes(conn, CONNTYPE_MIDI, kLibController, 7);
    ASSERT_EQ(conn->SetNeutralValue(0.5), S_OK);
    // Copies parameter number 7 from the attributes into the controller number, so it must follow
    // GiveAttributes.
    EXPECT_EQ(conn->BindFromParameterAttributes(), S_OK);
    EXPECT_EQ(conn->GetControllerNumber(), 7);
    ASSERT_EQ(conn->BindToConnectionGroup(), S_OK);
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(conn->GetConnectionGroup(group.GetAddressOf()), S_OK);
    std::uint32_t members = 0;
    ASSERT_EQ(group->GetConnectionCount(&members), S_OK);
    EXPECT_EQ(members, 1u);

    // Found by its attributes, as the engine finds it.
    GUID any = GUID_NULL, container = CONTAINER_TRACK, parameter = kLibController;
    ComPtr<IEnumParamConnections> found;
    std::uint32_t count = 0;
    // GUID_NULL leaves an attribute open: the connection has category CATEGORY_MIXER and still
    // matches. kNoContainer does the same for the container number, which was set to 3.
    EXPECT_EQ(table->FindByAttribute(&any, &container, kNoContainer, &any, &any, &any, &parameter,
                                     7, nullptr, found.GetAddressOf(), &count),
              S_OK);
    EXPECT_EQ(count, 1u);

    // The group, the enumerator and this test can each keep the connection alive, so all of them
    // let go before the lookup. The ID was copied earlier because conn must not be used after
    // Release.
    ASSERT_EQ(group->Unadvise(conn), S_OK);
    found = nullptr;
    group = nullptr;
    conn->Release();
    EXPECT_EQ(InTable(id), S_FALSE);
}

TEST_F(MidiConnectionLibraryTest, TheTrackConnectionAcceptsEveryNotificationAndHasNoInfo) {
    EXPECT_EQ(CreateTrackParamConnection(nullptr, doc.Get(), nullptr), E_POINTER);
    // Starts as a non-null junk pointer, so the null check below proves that the factory clears
    // its output when it refuses.
    IParamConnection* none = reinterpret_cast<IParamConnection*>(1);
    EXPECT_EQ(CreateTrackParamConnection(&none, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(none, nullptr);

    IParamConnection* conn = nullptr;
    ASSERT_EQ(CreateTrackParamConnection(&conn, doc.Get(), nullptr), S_OK);
    GUID id = GUID_NULL;
    ASSERT_EQ(conn->GetID(&id), S_OK);
    EXPECT_EQ(InTable(id), S_OK);
    ComPtr<IParamConnectionEnvelope> envelope;
    EXPECT_EQ(conn->QueryInterface(platform::com::uuidof<IParamConnectionEnvelope>(),
                                   platform::com::ppvArg(envelope.GetAddressOf())),
              E_NOINTERFACE);

    _MP_ENVELOPE_SEGMENT segment{0, 10'000, 0.0f, 1.0f, MP_CURVE_LINEAR, 0};
    // The calls are only stored here and run later, so one list serves both with and without a
    // group. They capture conn and segment by reference and must not run after conn is released.
    const std::vector<std::pair<const char*, std::function<HRESULT()>>> notices = {
        {"OnAdvise", [&] { return conn->OnAdvise(conn); }},
        {"OnUnadvise", [&] { return conn->OnUnadvise(conn); }},
        {"OnNotify", [&] { return conn->OnNotify(0.7); }},
        {"OnReset", [&] { return conn->OnReset(); }},
        {"OnModeChange", [&] { return conn->OnModeChange(1); }},
        {"OnAddEnvelope", [&] { return conn->OnAddEnvelope(1, &segment, 0, 10'000); }},
        {"OnFlushEnvelope", [&] { return conn->OnFlushEnvelope(0, 10'000); }},
        {"OnEnableGroup", [&] { return conn->OnEnableGroup(FALSE); }},
        {"OnEnableRecord", [&] { return conn->OnEnableRecord(TRUE); }},
        {"OnInitRecord", [&] { return conn->OnInitRecord(); }},
        {"OnEndRecord", [&] { return conn->OnEndRecord(); }},
        {"OnPunchIn", [&] { return conn->OnPunchIn(0, PUNCH_NOW); }},
        {"OnPunchOut", [&] { return conn->OnPunchOut(0, PUNCH_NOW); }},
        {"OnGangAdvise", [&] { return conn->OnGangAdvise(nullptr, nullptr); }},
        {"OnGangUnadvise", [&] { return conn->OnGangUnadvise(nullptr, nullptr); }},
    };
    auto everyNoticeIsAccepted = [&] {
        for (const auto& [name, call] : notices)
            EXPECT_EQ(call(), S_OK) << name;
    };
    everyNoticeIsAccepted();  // without a group

    // SetName takes a non-const LPWSTR, so the literal needs the cast.
    LPWSTR name = const_cast<LPWSTR>(u"Track 3 Volume");
    ASSERT_EQ(conn->SetName(name), S_OK);
    GiveAttributes(conn, CONNTYPE_STRIP, kLibAudioVolume, 0);
    ASSERT_EQ(conn->BindToConnectionGroup(), S_OK);
    ComPtr<IParamConnectionGroup> group;
    ASSERT_EQ(conn->GetConnectionGroup(group.GetAddressOf()), S_OK);
    everyNoticeIsAccepted();  // and in one
    // Nothing changed: the value and the attributes are as they were.
    double neutral = 0.0;
    // This test sets no neutral value, so 0.5 is the one the connection started with.
    EXPECT_EQ(conn->GetNeutralValue(&neutral), S_OK);
    EXPECT_EQ(neutral, 0.5);
    GUID type = GUID_NULL;
    conn->GetConnectionType(&type);
    EXPECT_EQ(type, CONNTYPE_STRIP);

    _MP_PARAMINFO info{};
    // A valid pointer gives E_NOTIMPL and a null one E_POINTER, so the argument is checked before
    // the call is declined.
    EXPECT_EQ(conn->GetParamInfo(&info), E_NOTIMPL);
    EXPECT_EQ(conn->GetParamInfo(nullptr), E_POINTER);

    // Leaving the group comes first, since its membership would otherwise keep the connection in
    // the table after Release.
    ASSERT_EQ(group->Unadvise(conn), S_OK);
    group = nullptr;
    conn->Release();
    EXPECT_EQ(InTable(id), S_FALSE);
}

}  // namespace
