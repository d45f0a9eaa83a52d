// A connection group's own chunk: nothing while unbound, empty bodies for
// versions 1 and 2 and the whole state in version 3; chunks of every stored
// version loaded into a group of a real document (gang attached, the
// collection's counts raised, records entered as unbound and found through
// the index); damaged chunks refused without touching the group.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Automation/automation_doc.h"
#include "Automation/connection_group.h"
#include "Automation/connection_groups.h"
#include "Automation/group_body.h"
#include "platform/com/task_mem.h"
#include "tests/support/fake_param_connection.h"
#include "tests/support/fake_time_convert.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using platform::com::ComPtr;
using platform::com::uuidof;
using vexil_test::FakeParamConnection;

constexpr GUID kGroup = {0x10000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kConn = {0xC0000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kStoredGang = {0x6A000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 7}};
// SetUp creates kStoredGang but not this one, so a chunk that names it refers to a gang the
// document does not have.
constexpr GUID kMissingGang = {0x6B000000, 0, 0, {0, 0, 0, 0, 0, 0, 0, 8}};

// The size counts its own 12-byte header, so an empty chunk has size 12. The version sits in the
// low half of the second word; the high half has to be 1, and a chunk with 2 there is refused
// further down.
Image Chunk(std::uint16_t version, const Image& body) {
    return Bytes().u64(12 + body.size()).u32(0x00010000u | version).append(body);
}
// A chunk above the lowest stored version (1) holds nested version chunks.
Image Nested(std::uint16_t version, const Image& body) {
    // Wraps the body twice with the same version number, so 64 bytes of body become an inner chunk
    // of 76 and an outer one of 88.
    return Chunk(version, Chunk(version, body));
}
// Bodies of versions 0 and 1, every field framed: state 1, value 0.6, time
// 900, range [0.1, 0.9], the given gang, disabled (version 1 only), armed,
// name "x", no records.
Image FramedBody(int version, const GUID& gang) {
    // Every value follows its length in bytes. The length that ends one line belongs to the value
    // that starts the next, so lines cannot be moved singly.
    Bytes b;
    b.u32(4).u32(1).u32(8);
    b.f64(0.6).u32(8).u64(900).u32(8);
    b.f64(0.1).u32(8);
    b.f64(0.9).u32(16);
    b.guid(gang);
    // Version 0 has no such field, which is why its test case expects an enabled group.
    if (version == 1)
        b.u32(4).u32(0);
    // The name's length is in bytes and includes the terminator: 'x' and the zero make 4.
    b.u32(4).u32(1).u32(4).u16('x').u16(0).u32(4).u32(0);
    return b;
}
// The body of a version 2 chunk holds only these three framed fields; everything else comes from
// the version 1 chunk stored before it.
Image FramedOffsets() {
    Bytes b;
    b.u32(4).u32(1).u32(8);
    b.f64(0.5).u32(8);
    b.f64(0.25);
    return b;
}
// Version 3 with the value given, gang when given, no records.
Image CurrentBody(double value, const GUID* gang) {
    // Version 3 writes its fields one after another without lengths, so a single missing byte
    // shifts all that follow. Without a gang the body has 64 bytes, with one 80.
    Bytes b;
    b.u32(2);
    b.f64(value).u64(700);
    b.f64(0.0).f64(1.0);
    // One byte tells whether a gang's GUID follows; without a gang no room is left for it.
    b.u8(gang ? 1 : 0);
    if (gang)
        b.guid(*gang);
    b.u8(1).u8(0).u32(0).u32(0).u8(0);
    b.f64(-1.0).f64(-1.0);
    return b;
}

// Sets up a document with one gang and one group, whose persistence interface is tested directly.
// Some tests call TearDown and SetUp themselves to go on with a new document, so both have to work
// more than once in a test.
struct GroupChunk : ::testing::Test {
    void SetUp() override {
        doc = platform::com::MakeComObject<CAutomationDoc>();
        ASSERT_TRUE(doc);
        ASSERT_EQ(doc->SetTimeServer(&time), S_OK);
        ASSERT_EQ(doc.As(&groups), S_OK);
        ASSERT_EQ(doc.As(&gangs), S_OK);
        GUID id = kStoredGang;
        ASSERT_EQ(gangs->Create(&id, nullptr, gang.GetAddressOf()), S_OK);
        GUID groupId = kGroup;
        ASSERT_EQ(groups->Create(&groupId, nullptr, group.GetAddressOf()), S_OK);
        ASSERT_EQ(group.As(&persist), S_OK);
    }
    // Unbinds first, while the group still exists, and releases the document last. Setting `conn`
    // to null keeps a later run from unbinding a connection that belonged to an earlier document.
    void TearDown() override {
        if (conn)
            group->Unadvise(conn.Get());
        conn = nullptr;
        persist = nullptr;
        group = nullptr;
        gang = nullptr;
        gangs = nullptr;
        groups = nullptr;
        doc = nullptr;
    }
    // Track 3 and parameter 2 are the values that later searches and the saved record are checked
    // against. The attributes have to be set before Advise.
    void Bind() {
        conn = FakeParamConnection::Make(kConn, CONNTYPE_AUDIO);
        conn->containerNum = conn->containerHandle = 3;
        conn->parameterNum = 2;
        ASSERT_EQ(group->Advise(conn.Get()), S_OK);
    }
    // Leaves the dirty flag alone unless told otherwise, so a test can look at the bytes without
    // changing what IsDirty reports.
    Image Saved(BOOL clearDirty = FALSE) {
        auto stream = persist_test::MemoryStream();
        EXPECT_EQ(persist->Save(stream.Get(), clearDirty), S_OK);
        return persist_test::StreamBytes(stream.Get());
    }
    HRESULT LoadImage(const Image& bytes) {
        auto stream = persist_test::MemoryStream(bytes);
        return persist->Load(stream.Get());
    }
    // Asks the collection, not the group, so a load that sets the group's flag but forgets the
    // collection's count is noticed. Offsets does the same for the notify mode.
    std::uint32_t Armed() {
        std::uint32_t n = 0;
        EXPECT_EQ(groups->GetRecordEnabledCount(&n), S_OK);
        return n;
    }
    std::uint32_t Offsets() {
        std::uint32_t n = 0;
        EXPECT_EQ(groups->GetOffsetModeCount(&n), S_OK);
        return n;
    }
    // GetGang succeeds even when there is no gang and then leaves the pointer null, which is
    // reported here as GUID_NULL.
    GUID GangOf() {
        ComPtr<IParamGang> g;
        EXPECT_EQ(group->GetGang(g.GetAddressOf()), S_OK);
        GUID id = GUID_NULL;
        if (g)
            g->GetID(&id);
        return id;
    }
    double Value() {
        double v = -1;
        EXPECT_EQ(group->GetValue(&v), S_OK);
        return v;
    }

    vexil_test::FakeTimeConvert time;
    ComPtr<CAutomationDoc> doc;
    ComPtr<IParamConnectionGroups> groups;
    ComPtr<IParamGangs> gangs;
    ComPtr<IParamGang> gang;
    ComPtr<IParamConnectionGroup> group;
    ComPtr<IPersistStreamInit> persist;
    ComPtr<FakeParamConnection> conn;
};

TEST_F(GroupChunk, NothingWhileUnboundThenEmptyOlderBodiesAndTheWholeStateInVersionThree) {
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), E_NOTIMPL);
    // A group without a connection saves successfully but writes no bytes at all, not even a
    // header, and GetSizeMax agrees with 0.
    EXPECT_TRUE(Saved().empty());
    ULARGE_INTEGER size{};
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 0u);

    Bind();
    ASSERT_EQ(group->SetName(const_cast<LPWSTR>(u"Lead")), S_OK);
    ASSERT_EQ(gang->Advise(group.Get()), S_OK);
    ASSERT_EQ(group->SetMappedMin(0.25), S_OK);
    ASSERT_EQ(group->Notify(conn.Get(), 0.4, TRUE), S_OK);
    EXPECT_EQ(persist->IsDirty(), S_OK);

    const Image bytes = Saved(TRUE);
    EXPECT_EQ(persist->IsDirty(), S_FALSE);
    ASSERT_GT(bytes.size(), 48u);
    // The 48 bytes are four headers of 12: the outer chunk, the empty chunks of versions 1 and 2,
    // and the header of version 3. The rest is the version 3 body.
    const std::uint64_t body = bytes.size() - 48;
    EXPECT_EQ(Image(bytes.begin(), bytes.begin() + 48), Bytes()
                                                            .u64(bytes.size())
                                                            .u32(0x00010003)
                                                            .u64(12)
                                                            .u32(0x00010001)
                                                            .u64(12)
                                                            .u32(0x00010002)
                                                            .u64(12 + body)
                                                            .u32(0x00010003)
                                                            .data());
    ASSERT_EQ(persist->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, bytes.size());

    // The body is the current version's layout with the group's state.
    GroupBody read;
    // The stream starts right behind the headers, because LoadGroupBody reads a bare body and is
    // told its version and length.
    auto stream = persist_test::MemoryStream(Image(bytes.begin() + 48, bytes.end()));
    ASSERT_EQ(LoadGroupBody(stream.Get(), 3, body, doc.Get(), &read), S_OK);
    EXPECT_EQ(read.valueState, CConnectionGroup::kValueLive);
    EXPECT_DOUBLE_EQ(read.value, 0.4);
    EXPECT_DOUBLE_EQ(read.mappedMin, 0.25);
    EXPECT_EQ(read.gang, kStoredGang);
    EXPECT_EQ(read.name, std::u16string(u"Lead"));
    ASSERT_EQ(read.records.size(), 1u);
    EXPECT_EQ(read.records[0].GetFields().parameterNum, 2u);

    // With empty version chunks switched off only the current one remains.
    persist_test::KeepEmptySwitch drop(FALSE);
    const Image compact = Saved();
    // The two empty chunks took 12 bytes each. The outer header and that of version 3 remain, so
    // the body now starts at byte 24 and is otherwise unchanged.
    EXPECT_EQ(compact.size(), bytes.size() - 24);
    EXPECT_EQ(Image(compact.begin() + 24, compact.end()), Image(bytes.begin() + 48, bytes.end()));
}

TEST_F(GroupChunk, EveryStoredVersionLoads) {
    const GUID kNull = GUID_NULL;
    struct Case {
        const char* what;
        Image chunk;
        double value;
        bool enabled, armed, offset;
        GUID gang;
    };
    // Version 3 allows the range 0 to 1, so a stored 1.7 is loaded as 1.0. An unknown gang does
    // not fail the load; the group just ends up without one. In the version 4 chunk the nested
    // version 3 supplies the state and the nine bytes after it are passed over.
    const Case cases[] = {
        {"version 0 alone", Chunk(0, FramedBody(0, kStoredGang)), 0.6, true, true, false, kStoredGang},
        {"version 1 alone", Chunk(1, FramedBody(1, kNull)), 0.6, false, true, false, kNull},
        {"versions 1 and 2",
         Chunk(2, Bytes()
                      .append(Chunk(1, FramedBody(1, kStoredGang)))
                      .append(Chunk(2, FramedOffsets()))
                      .data()),
         0.6, false, true, true, kStoredGang},
        {"version 3 with a value above the range", Nested(3, CurrentBody(1.7, &kStoredGang)), 1.0, true,
         false, false, kStoredGang},
        {"version 3 naming a gang the document lacks", Nested(3, CurrentBody(0.3, &kMissingGang)),
         0.3, true, false, false, kNull},
        {"a newer program's chunk: its own version skipped",
         Chunk(4, Bytes()
                      .append(Chunk(3, CurrentBody(0.2, nullptr)))
                      .append(Chunk(4, Image(9, 0xEE)))
                      .data()),
         0.2, true, false, false, kNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new document: the counts checked below are totals for the collection,
        // and an armed group from the case before would spoil them.
        TearDown();
        SetUp();
        ASSERT_EQ(LoadImage(c.chunk), S_OK);
        EXPECT_DOUBLE_EQ(Value(), c.value);
        EXPECT_EQ(group->IsGroupEnabled(), c.enabled ? S_OK : S_FALSE);
        EXPECT_EQ(group->IsRecordEnabled(), c.armed ? S_OK : S_FALSE);
        EXPECT_EQ(Armed(), c.armed ? 1u : 0u);
        std::int32_t offset = -1;
        ASSERT_EQ(group->GetNotifyMode(&offset), S_OK);
        EXPECT_EQ(offset != 0, c.offset);
        EXPECT_EQ(Offsets(), c.offset ? 1u : 0u);
        EXPECT_EQ(GangOf(), c.gang);
        // Loading leaves the group clean, since its state then equals what is stored.
        EXPECT_EQ(persist->IsDirty(), S_FALSE);
    }
}

TEST_F(GroupChunk, LoadedRecordsAreUnboundFoundByAttributeAndTakenOverByAdvise) {
    // Save a bound group of one document, load it into a group of another.
    Bind();
    // Saved while the connection is still bound, because an unbound group would write nothing.
    const Image bytes = Saved();
    group->Unadvise(conn.Get());
    conn = nullptr;

    TearDown();
    SetUp();
    ASSERT_EQ(LoadImage(bytes), S_OK);
    std::uint32_t connections = 9;
    ASSERT_EQ(group->GetConnectionCount(&connections), S_OK);
    // The loaded record is known to the group but has no connection behind it, so it does not
    // count as one.
    EXPECT_EQ(connections, 0u);

    GUID any = GUID_NULL, track = CONTAINER_TRACK;
    auto find = [&](std::uint32_t* count) {
        ComPtr<IEnumParamConnectionGroups> e;
        return groups->FindByAttribute(&any, &track, 3, &any, &any, &any, &any, 2, nullptr,
                                       e.GetAddressOf(), count);
    };
    std::uint32_t count = 0;
    ASSERT_EQ(find(&count), S_OK);
    EXPECT_EQ(count, 1u);

    // A connection with the stored attributes replaces the unbound record.
    Bind();
    ASSERT_EQ(group->GetConnectionCount(&connections), S_OK);
    EXPECT_EQ(connections, 1u);
    CONNECTION_ATTRIBUTES* records = nullptr;
    std::uint32_t recordCount = 0;
    ASSERT_EQ(group->FindAttributes(&any, &any, kNoContainer, &any, &any, &any, &any, kAnyParameter,
                                    &records, &recordCount),
              S_OK);
    // One record, not two: binding took over the loaded one instead of adding another beside it.
    // The array belongs to the caller and is freed below.
    EXPECT_EQ(recordCount, 1u);
    CoTaskMemFree(records);
    ASSERT_EQ(find(&count), S_OK);
    EXPECT_EQ(count, 1u);
}

TEST_F(GroupChunk, DamagedChunksAreRefusedAndLeaveTheGroupAlone) {
    const Image good = CurrentBody(0.9, nullptr);
    const Image old = FramedBody(1, GUID_NULL);
    struct Case {
        const char* what;
        Image chunk;
        HRESULT hr;
    };
    // The sizes in the headers are computed from the altered bodies, so the error lies inside: 61
    // or 65 bytes where 64 are needed. The third row replaces the first frame, 4 bytes of length
    // and 4 of value, with one of length 8. The last has the wrong high half in its second word.
    const Case cases[] = {
        {"body cut short", Nested(3, Image(good.begin(), good.end() - 3)), STG_E_READFAULT},
        {"bytes left over", Nested(3, Bytes().append(good).u8(0).data()), STG_E_UNKNOWN},
        {"framed field of the wrong size",
         Chunk(1, Bytes().u32(8).u64(1).append(Image(old.begin() + 8, old.end())).data()),
         STG_E_INVALIDHEADER},
        {"another class", Bytes().u64(12).u32(0x00020003).data(), STG_E_INVALIDHEADER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(LoadImage(c.chunk), c.hr);
        // All cases use the same group, which has to keep its initial value. The bodies carry 0.9
        // or 0.6, and the framed one is armed, so a load that applied fields before checking the
        // rest would show up here.
        EXPECT_DOUBLE_EQ(Value(), 0.0);
        EXPECT_EQ(group->IsRecordEnabled(), S_FALSE);
        EXPECT_EQ(Armed(), 0u);
    }
}

}  // namespace
