// The automation document: settings and their dirty rules, container handles,
// the aggregated parts, initialisation and loading at most once, and the
// document chunk (golden bytes written by hand from the chunk layout).
#include <gtest/gtest.h>

#include <functional>

#include "Automation/automation_doc.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;
using platform::com::ComPtr;
using platform::com::uuidof;

// EXPECT_TRUE only records a failure and lets the function go on, because gtest's ASSERT macros
// need a void function. If creation fails, the caller still receives the null pointer and would
// crash on its first call.
ComPtr<CAutomationDoc> MakeDoc() {
    ComPtr<CAutomationDoc> doc = platform::com::MakeComObject<CAutomationDoc>();
    EXPECT_TRUE(doc);
    return doc;
}

// The empty gang collection: outer chunk (class 1, version 1), an empty
// version-0 chunk and a version-1 chunk holding the count 0.
Image EmptyGangsChunk() {
    // A chunk's leading 64-bit size counts its own 12-byte header (8 for the size, 4 for class and
    // version). The two inner chunks take 12 and 16 bytes, so the outer one is 12 + 12 + 16 = 40.
    return Bytes().u64(40).u32(0x00010001).u64(12).u32(0x00010000).u64(16).u32(0x00010001).u32(0);
}

// The empty group list: one chunk (class 1, version 0) with [4][count 0].
Image EmptyGroupsChunk() {
    // 12 header bytes, a 4-byte length prefix and the 4-byte count make 20. Unlike the gang count
    // above, this count carries a length prefix.
    return Bytes().u64(20).u32(0x00010000).u32(4).u32(0);
}

// Builds a whole document chunk from field values, with the arguments in stream order: automation
// mode, record mode, render mode, then the punch times. The punch arguments reach the bytes for
// version 1 only; for any other version they are dropped silently.
Image DocChunk(std::uint16_t version, std::int32_t mode, std::int32_t record, std::int32_t render,
               std::int64_t punchIn = 0, std::int64_t punchOut = 0) {
    Bytes body;
    // Each field is preceded by its own byte length, 4 for the modes and 8 for the times. The
    // reader checks these prefixes, so a changed field width needs a changed prefix too.
    body.u32(4).u32(mode).u32(4).u32(record).u32(4).u32(render);
    if (version == 1)
        body.u32(8).u64(punchIn).u32(8).u64(punchOut);
    body.append(EmptyGangsChunk()).append(EmptyGroupsChunk());
    // The body is built first because the header needs its size. Version 1 gives 12 + 24 (modes) +
    // 24 (times) + 40 + 20 = 120 bytes, version 0 lacks the times and gives 96. The class sits in
    // the upper half of the second word, the version in the lower half.
    return Bytes().u64(12 + body.data().size()).u32(0x00010000u | version).append(body);
}

// Checks the defaults on one document, then runs each setter on a fresh document to see whether it
// marks it dirty, and finally returns to the first document for values that are accepted but not
// stored.
TEST(AutomationDocSettings, DefaultsAndDirtyRules) {
    auto doc = MakeDoc();
    AUTOMATION_MODE mode{};
    AUTOMATION_RENDERMODE render{};
    AUTOMATION_RECORDMODE record{};
    // Seeded with -1 so that the zeros expected below prove that the getters really wrote their
    // results.
    std::int64_t in = -1, out = -1, start = -1, end = -1;
    std::int32_t loop = -1;
    ASSERT_EQ(doc->GetAutomationMode(&mode), S_OK);
    ASSERT_EQ(doc->GetRenderMode(&render), S_OK);
    ASSERT_EQ(doc->GetRecordMode(&record), S_OK);
    ASSERT_EQ(doc->GetPunchIn(&in), S_OK);
    ASSERT_EQ(doc->GetPunchOut(&out), S_OK);
    ASSERT_EQ(doc->GetLoopProperties(&loop, &start, &end), S_OK);
    EXPECT_EQ(mode, AUTOMATION_MODE_READWRITE);
    EXPECT_EQ(render, AUTOMATION_RENDERMODE_ALL);
    EXPECT_EQ(record, AUTOMATION_RECORDMODE_TOUCH);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(loop, 0);
    // S_OK means dirty and S_FALSE means clean. Both are success codes, so the tests compare the
    // exact value; SUCCEEDED() could not tell them apart.
    EXPECT_EQ(doc->IsDirty(), S_FALSE);

    struct Case {
        const char* what;
        std::function<HRESULT(CAutomationDoc*)> change;
        bool dirties;
    };
    // Setting the current value again leaves the document clean. Loop properties never reach the
    // stream, so changing them does not dirty it either. Overwrite and auto-punch return S_OK but
    // are not kept, hence no dirty flag. Mode 7 shows that the automation mode is stored without a
    // range check.
    const Case cases[] = {
        {"same automation mode",
         [](auto* d) { return d->SetAutomationMode(AUTOMATION_MODE_READWRITE); }, false},
        {"other automation mode",
         [](auto* d) { return d->SetAutomationMode(AUTOMATION_MODE_LIVE); }, true},
        {"unchecked automation mode",
         [](auto* d) { return d->SetAutomationMode(AUTOMATION_MODE(7)); }, true},
        {"same render mode", [](auto* d) { return d->SetRenderMode(AUTOMATION_RENDERMODE_ALL); },
         false},
        {"other render mode", [](auto* d) { return d->SetRenderMode(AUTOMATION_RENDERMODE_TRACK); },
         true},
        {"loop", [](auto* d) { return d->SetLoopProperties(1, 100, 900); }, false},
        {"overwrite record mode",
         [](auto* d) { return d->SetRecordMode(AUTOMATION_RECORDMODE_OVERWRITE); }, false},
        {"auto-punch record mode",
         [](auto* d) { return d->SetRecordMode(AUTOMATION_RECORDMODE_AUTOPUNCH); }, false},
        {"disabled record mode",
         [](auto* d) { return d->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED); }, true},
        {"same punch-in", [](auto* d) { return d->SetPunchIn(0); }, false},
        {"punch-in", [](auto* d) { return d->SetPunchIn(5); }, true},
        {"punch-out", [](auto* d) { return d->SetPunchOut(9); }, true},
    };
    for (const Case& c : cases) {
        // A new document for each case, since the dirty flag stays set once raised and would hide
        // the result of the cases after it.
        auto fresh = MakeDoc();
        EXPECT_EQ(c.change(fresh.Get()), S_OK) << c.what;
        EXPECT_EQ(fresh->IsDirty(), c.dirties ? S_OK : S_FALSE) << c.what;
    }

    // Only touch and no recording are stored.
    ASSERT_EQ(doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED), S_OK);
    // Starting from disabled separates two behaviours that look alike from the default: an ignored
    // overwrite leaves disabled in place, whereas one mapped to touch would change it.
    ASSERT_EQ(doc->SetRecordMode(AUTOMATION_RECORDMODE_OVERWRITE), S_OK);
    ASSERT_EQ(doc->GetRecordMode(&record), S_OK);
    EXPECT_EQ(record, AUTOMATION_RECORDMODE_DISABLED);
    ASSERT_EQ(doc->SetLoopProperties(1, 100, 900), S_OK);
    ASSERT_EQ(doc->GetLoopProperties(&loop, &start, &end), S_OK);
    EXPECT_EQ(loop, 1);
    EXPECT_EQ(start, 100);
    EXPECT_EQ(end, 900);

    EXPECT_EQ(doc->GetAutomationMode(nullptr), E_POINTER);
    // One null pointer among the three is enough to fail the call, even though the other two are
    // valid.
    EXPECT_EQ(doc->GetLoopProperties(&loop, nullptr, &end), E_POINTER);
    EXPECT_EQ(doc->GetTimeServer(nullptr), E_POINTER);
}

// A handle is simply the container number handed back, 7 for 7 and 12 for 12, so no lookup table
// stands behind it. The tests below also fix how bad input is reported by each of the calls.
TEST(AutomationDocSettings, ContainerHandlesAreContainerNumbers) {
    auto doc = MakeDoc();
    GUID track = CONTAINER_TRACK;
    GUID none = GUID_NULL;
    INT handle = 0;
    EXPECT_EQ(doc->CreateContainerHandle(&track, 7, &handle), S_OK);
    EXPECT_EQ(handle, 7);
    // A negative number is refused when creating a handle, while GetContainerHandle below accepts
    // kNoContainer and returns it unchanged.
    EXPECT_EQ(doc->CreateContainerHandle(&track, -1, &handle), E_INVALIDARG);
    EXPECT_EQ(doc->CreateContainerHandle(nullptr, 7, &handle), E_INVALIDARG);
    EXPECT_EQ(doc->GetContainerHandle(&track, 12, &handle), S_OK);
    EXPECT_EQ(handle, 12);
    // A null category is not an error here: the call succeeds and the answer is kNoContainer,
    // whatever number was passed. Callers therefore have to check the handle as well as the
    // result.
    EXPECT_EQ(doc->GetContainerHandle(&none, 12, &handle), S_OK);
    EXPECT_EQ(handle, kNoContainer);
    EXPECT_EQ(doc->GetContainerHandle(&track, kNoContainer, &handle), S_OK);
    EXPECT_EQ(handle, kNoContainer);
    EXPECT_EQ(doc->GetContainerHandle(&track, 12, nullptr), E_INVALIDARG);
    INT number = 0;
    EXPECT_EQ(doc->GetContainerNumber(&track, 44, &number), S_OK);
    EXPECT_EQ(number, 44);

    GUID bus = CONTAINER_BUS;
    GUID clip = CONTAINER_CLIP;
    // 99 is a marker. It turns into 0 when the call writes the size and survives when the call
    // leaves it alone. The size is 0 for tracks although handle 7 was created above, because
    // creating a handle adds no map entry.
    UINT size = 99;
    EXPECT_EQ(doc->GetHandleMapSize(&track, &size), S_OK);
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_EQ(doc->GetHandleMapSize(&clip, &size), S_OK);
    EXPECT_EQ(size, 99u) << "other categories leave the size unwritten";
    INT n = 0, h = 0;
    // With an empty map even index 0 is out of range for a bus. The clip category succeeds
    // instead, as it does for the size, so S_OK alone does not mean that a pair was delivered.
    EXPECT_EQ(doc->GetHandleMapPair(&bus, 0, &n, &h), E_INVALIDARG);
    EXPECT_EQ(doc->GetHandleMapPair(&clip, 0, &n, &h), S_OK);
    EXPECT_EQ(doc->GetHandleMapSize(&track, nullptr), E_POINTER);
}

TEST(AutomationDocParts, AnswersForItsAggregatedPartsWithOneIdentity) {
    // Requesting IUnknown makes doc.Get() the identity pointer, the one value that the parts'
    // answers can be compared with under COM's identity rule.
    ComPtr<IUnknown> doc;
    ASSERT_EQ(platform::com::CreateComObject<CAutomationDoc>(
                  nullptr, uuidof<IUnknown>(), platform::com::ppvArg(doc.GetAddressOf())),
              S_OK);
    // The reference taken here is released on return, so the raw pointer is good for comparison
    // only. It stays valid because the caller's doc keeps the object alive.
    auto identityOf = [](IUnknown* p) {
        ComPtr<IUnknown> id;
        EXPECT_EQ(p->QueryInterface(uuidof<IUnknown>(), platform::com::ppvArg(id.GetAddressOf())),
                  S_OK);
        return id.Get();
    };
    const IID parts[] = {uuidof<IParamConnections>(),      uuidof<IParamConnectionEnvelopes>(),
                         uuidof<IParamConnectionGroups>(), uuidof<IParamGangs>(),
                         uuidof<IAutomationRenderer>(),    uuidof<IPersistStreamInit>(),
                         uuidof<IPersistStream>(),         uuidof<IMarshal>()};
    for (const IID& iid : parts) {
        ComPtr<IUnknown> part;
        ASSERT_EQ(doc->QueryInterface(iid, platform::com::ppvArg(part.GetAddressOf())), S_OK);
        // An aggregated part must pass QueryInterface to its outer object. If a part answered for
        // IUnknown itself, clients would see two objects where there is one, and the way back to
        // IAutomationDoc would be lost.
        EXPECT_EQ(identityOf(part.Get()), doc.Get());
        // Each part finds the document's own interfaces through the document.
        ComPtr<IAutomationDoc> back;
        EXPECT_EQ(part->QueryInterface(uuidof<IAutomationDoc>(),
                                       platform::com::ppvArg(back.GetAddressOf())),
                  S_OK);
    }
    ComPtr<IPersistStream> persist;
    ASSERT_EQ(doc->QueryInterface(uuidof<IPersistStream>(),
                                  platform::com::ppvArg(persist.GetAddressOf())),
              S_OK);
    CLSID clsid{};
    EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_AutomationDoc);
}

// InitNew and Load share one "already set up" state: whichever succeeds first makes both fail with
// E_UNEXPECTED from then on. Both orders are tested.
TEST(AutomationDocPersist, InitialisesOrLoadsExactlyOnce) {
    auto initialised = MakeDoc();
    // Makes the document dirty beforehand, so that the S_FALSE after InitNew proves that InitNew
    // clears the flag.
    initialised->SetPunchIn(3);
    EXPECT_EQ(initialised->InitNew(), S_OK);
    EXPECT_EQ(initialised->IsDirty(), S_FALSE);
    EXPECT_EQ(initialised->InitNew(), E_UNEXPECTED);
    auto stream = persist_test::MemoryStream(DocChunk(1, 2, 0, 0xFFFF));
    EXPECT_EQ(initialised->Load(stream.Get()), E_UNEXPECTED);

    auto loaded = MakeDoc();
    stream = persist_test::MemoryStream(DocChunk(1, 2, 0, 0xFFFF));
    ASSERT_EQ(loaded->Load(stream.Get()), S_OK);
    EXPECT_EQ(loaded->InitNew(), E_UNEXPECTED);
    // Without the rewind the second Load would start at the end of the stream and could fail for
    // lack of data instead of being refused.
    persist_test::Rewind(stream.Get());
    EXPECT_EQ(loaded->Load(stream.Get()), E_UNEXPECTED);
}

TEST(AutomationDocPersist, SavesGoldenBytes) {
    auto doc = MakeDoc();
    // The values differ from the defaults and from one another, so two swapped fields would show
    // in the bytes. The negative punch-out checks the two's complement form: -2 is written as
    // 0xFFFFFFFFFFFFFFFE.
    ASSERT_EQ(doc->SetAutomationMode(AUTOMATION_MODE_LIVE), S_OK);
    ASSERT_EQ(doc->SetRecordMode(AUTOMATION_RECORDMODE_DISABLED), S_OK);
    ASSERT_EQ(doc->SetRenderMode(AUTOMATION_RENDERMODE(0x10B)), S_OK);
    ASSERT_EQ(doc->SetPunchIn(0x1122334455667788), S_OK);
    ASSERT_EQ(doc->SetPunchOut(-2), S_OK);
    ASSERT_EQ(doc->SetLoopProperties(1, 10, 20), S_OK);  // not saved

    const Image expected = Bytes()
                               .u64(120)
                               .u32(0x00010001)  // document chunk, class 1, version 1
                               .u32(4)
                               .u32(1)  // automation mode
                               .u32(4)
                               .u32(3)  // record mode
                               .u32(4)
                               .u32(0x10B)  // render mode
                               .u32(8)
                               .u64(0x1122334455667788)  // punch-in
                               .u32(8)
                               .u64(0xFFFFFFFFFFFFFFFEull)  // punch-out
                               .u64(40)
                               .u32(0x00010001)  // gang collection, version 1
                               .u64(12)
                               .u32(0x00010000)  //   empty version-0 body
                               .u64(16)
                               .u32(0x00010001)
                               .u32(0)  //   no gangs
                               .u64(20)
                               .u32(0x00010000)
                               .u32(4)
                               .u32(0);  // group list: no groups
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(doc->Save(stream.Get(), FALSE), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);
    EXPECT_EQ(doc->IsDirty(), S_OK) << "saving without clear-dirty keeps the flag";
    ULARGE_INTEGER size{};
    // The reported size is exact and not just an upper bound: 120 bytes, the same as the document
    // chunk's own size field.
    ASSERT_EQ(doc->GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, expected.size());

    auto again = persist_test::MemoryStream();
    // The document is still dirty from the first save, so this call alone accounts for the flag
    // being cleared.
    ASSERT_EQ(doc->Save(again.Get(), TRUE), S_OK);
    EXPECT_EQ(doc->IsDirty(), S_FALSE);
    EXPECT_EQ(doc->Save(nullptr, TRUE), STG_E_INVALIDPOINTER);
}

// Loads one chunk of each version into a document that already has a punch-in time, which shows
// which fields a load replaces and which it leaves untouched.
TEST(AutomationDocPersist, LoadsBothVersionsWithTheirQuirks) {
    struct Case {
        const char* what;
        Image chunk;
        AUTOMATION_MODE mode;
        AUTOMATION_RENDERMODE render;
        std::int64_t punchIn, punchOut;
    };
    // In the version-0 case render mode 4 comes back as 12, that is 4 with bit 8 added. The 0x203
    // of the version-1 case comes back unchanged. The stored record modes, 3 and 1, are both read
    // past and touch is used.
    const Case cases[] = {
        {"version 1, stored record mode replaced by touch", DocChunk(1, 1, 3, 0x203, 77, 88),
         AUTOMATION_MODE_LIVE, AUTOMATION_RENDERMODE(0x203), 77, 88},
        {"version 0 with the obsolete aux flag", DocChunk(0, 0, 1, 4), AUTOMATION_MODE_NONE,
         AUTOMATION_RENDERMODE(12), 0, 0},
    };
    for (const Case& c : cases) {
        auto doc = MakeDoc();
        doc->SetPunchIn(5);  // dirty before the load; a version-0 load keeps the time
        auto stream = persist_test::MemoryStream(c.chunk);
        ASSERT_EQ(doc->Load(stream.Get()), S_OK) << c.what;
        // The load must consume exactly the chunk, 120 bytes for version 1 and 96 for version 0,
        // so that whatever follows in the stream is read from the right place.
        EXPECT_EQ(persist_test::Position(stream.Get()), c.chunk.size()) << c.what;
        AUTOMATION_MODE mode{};
        AUTOMATION_RENDERMODE render{};
        AUTOMATION_RECORDMODE record{};
        std::int64_t in = -1, out = -1;
        doc->GetAutomationMode(&mode);
        doc->GetRenderMode(&render);
        doc->GetRecordMode(&record);
        doc->GetPunchIn(&in);
        doc->GetPunchOut(&out);
        EXPECT_EQ(mode, c.mode) << c.what;
        EXPECT_EQ(render, c.render) << c.what;
        EXPECT_EQ(record, AUTOMATION_RECORDMODE_TOUCH) << c.what;
        // A punchIn of 0 in the table marks the version-0 case, whose chunk has no times: the 5
        // set before the load remains. A version-1 case that really stored 0 could not be
        // expressed this way.
        EXPECT_EQ(in, c.punchIn == 0 ? 5 : c.punchIn) << c.what;
        EXPECT_EQ(out, c.punchOut) << c.what;
        EXPECT_EQ(doc->IsDirty(), S_FALSE) << c.what;
    }
}

TEST(AutomationDocPersist, ReadsItsVersionInsideANewerProgramsChunk) {
    const Image known = DocChunk(1, 1, 0, 0x200, 7, 8);
    // A 16-byte chunk of version 2: 12 header bytes and a 4-byte payload that a version-1 reader
    // has no way to interpret and must step over by its size.
    const Image newer = Bytes().u64(16).u32(0x00010002).u32(0xDEADBEEF);
    // The outer chunk is marked version 2 and wraps one complete chunk per version: 12 + 120 + 16
    // = 148 bytes. The reader picks the version-1 chunk inside and still has to end at byte 148,
    // past the part it cannot read.
    const Image chunk =
        Bytes().u64(12 + known.size() + newer.size()).u32(0x00010002).append(known).append(newer);
    auto doc = MakeDoc();
    auto stream = persist_test::MemoryStream(chunk);
    ASSERT_EQ(doc->Load(stream.Get()), S_OK);
    EXPECT_EQ(persist_test::Position(stream.Get()), chunk.size());
    AUTOMATION_RENDERMODE render{};
    std::int64_t out = 0;
    doc->GetRenderMode(&render);
    doc->GetPunchOut(&out);
    EXPECT_EQ(render, AUTOMATION_RENDERMODE_MIXER);
    EXPECT_EQ(out, 8);

    // Nothing of a version it reads: refused.
    auto other = MakeDoc();
    // The same wrapper without the version-1 chunk, 12 + 16 = 28 bytes. Its framing is valid, so
    // the refusal comes from finding no readable version.
    const Image onlyNewer = Bytes().u64(12 + newer.size()).u32(0x00010002).append(newer);
    auto s2 = persist_test::MemoryStream(onlyNewer);
    EXPECT_EQ(other->Load(s2.Get()), STG_E_INVALIDHEADER);
}

TEST(AutomationDocPersist, RefusesDamagedChunksAndStaysUnloaded) {
    // Automation mode 1 differs from the default, so a failed load that had already stored it
    // would be noticed by the check in the loop.
    const Image good = DocChunk(1, 1, 0, 0xFFFF, 7, 8);
    Image badFrame = good;
    // Bytes 0 to 7 hold the size and 8 to 11 class and version, so byte 12 is the low byte of the
    // first length prefix, normally 4.
    badFrame[12] = 8;  // the automation mode's length prefix
    Image leftover = good;
    // Raises the size from 120 to 124. The four zero bytes appended next make the stream long
    // enough, so the load fails over the unused bytes and not over a short read.
    leftover[0] += 4;  // the chunk claims four bytes the parts do not take
    leftover.insert(leftover.end(), {0, 0, 0, 0});
    Image otherClass = good;
    // Byte 10 is the low byte of the class half in the little-endian word 0x00010001; the version
    // in bytes 8 and 9 stays 1.
    otherClass[10] = 2;
    struct Case {
        const char* what;
        Image bytes;
        HRESULT expected;
    };
    const Case cases[] = {
        {"field length", badFrame, STG_E_INVALIDHEADER},
        {"bytes left in the chunk", leftover, STG_E_UNKNOWN},
        {"other class", otherClass, STG_E_INVALIDHEADER},
    };
    for (const Case& c : cases) {
        auto doc = MakeDoc();
        auto stream = persist_test::MemoryStream(c.bytes);
        EXPECT_EQ(doc->Load(stream.Get()), c.expected) << c.what;
        AUTOMATION_MODE mode{};
        doc->GetAutomationMode(&mode);
        // In the leftover case the fields and parts are well formed and the fault shows only at
        // the end of the chunk. The mode must still be the default, so loaded settings may be
        // taken over only once the whole chunk has been accepted.
        EXPECT_EQ(mode, AUTOMATION_MODE_READWRITE) << c.what << ": nothing taken over";
        // Still neither loaded nor initialised.
        auto retry = persist_test::MemoryStream(good);
        EXPECT_EQ(doc->Load(retry.Get()), S_OK) << c.what;
    }
    // Every cut of a good chunk fails and leaves the document unloaded.
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
        auto doc = MakeDoc();
        // Cuts run from 0 bytes, an empty stream, to 119, one short of the full chunk, so they
        // also fall inside the headers and inside the nested gang and group chunks.
        auto stream = persist_test::MemoryStream(Image(good.begin(), good.begin() + cut));
        EXPECT_TRUE(FAILED(doc->Load(stream.Get()))) << "cut at " << cut;
        // InitNew succeeds only on a document that is neither loaded nor initialised, which makes
        // it the probe for a failed load having left no trace.
        EXPECT_EQ(doc->InitNew(), S_OK) << "cut at " << cut;
    }
}

}  // namespace
