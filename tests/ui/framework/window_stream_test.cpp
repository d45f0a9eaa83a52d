// The window instance stream: its exact bytes for a document without views, round trips through
// layout files and project blobs that re-create views in their stacking order, the restore
// rules of project data, records skipped by their length, view states of any length, and
// streams cut at every byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "model/project/seq_bag.h"
#include "tests/support/fake_seq_project.h"
#include "tests/ui/framework/view_test_fixture.h"

namespace {

using namespace view_test;
using Bytes = std::vector<std::uint8_t>;

// Builds window instance streams by hand, then compares them with what the framework writes or
// feeds them to the loader and looks at the views that result. A stream is a head tag, records and
// an end tag; apart from the frame records, a record is a 16-byte tag, a 32-bit length and that
// many bytes. A view record has the view type as its tag and normally stands between a host record
// and a frame record. Context 0 means project data and 1 a layout. Numbers are stored lowest byte
// first, so 0x12345678 becomes 78 56 34 12.
Bytes wsLe(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 24)};
}
Bytes wsCat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Gives the GUID in the byte order that the streams use, so the result can serve as a record tag
// or as a host.
Bytes wsGuid(const GUID& g) {
    const auto b = platform::com::guidToBytes(g);
    return Bytes(b.begin(), b.end());
}

// The tags are spelled out here instead of being taken from the framework, so a change to the
// framework's own values makes these tests fail.
const Bytes kHead = {0x20, 0x98, 0x77, 0x94, 0xBB, 0xF9, 0xCF, 0x11, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D};
const Bytes kTrackTag = {0x21, 0x78, 0x63, 0x84, 0xF7, 0x1A, 0xD0, 0x11, 0x9D, 0x8D, 0x00, 0xAA, 0x00, 0xA3, 0x51, 0xBE};
const Bytes kEndTag = {0x8F, 0x67, 0x64, 0x14, 0x81, 0xF7, 0xCF, 0x11, 0xB2, 0xA5, 0x00, 0xAA, 0x00, 0x61, 0xEA, 0x5D};
const Bytes kHostTag = {0xE0, 0x12, 0x8A, 0x9B, 0x87, 0xCA, 0xD4, 0x11, 0x9C, 0xD4, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
const Bytes kMdiHost = {0x82, 0xC8, 0xB2, 0x45, 0x5B, 0x10, 0xD4, 0x11, 0x9C, 0xCE, 0x00, 0x50, 0xDA, 0xC9, 0xCA, 0xC1};
// A tag and two 32-bit numbers, 24 bytes in all. Unlike the other records it carries no body
// length.
const Bytes kMdiRecord = wsCat({{0x41, 0x59, 0x59, 0xC5, 0x87, 0x67, 0xD4, 0x11, 0x9C, 0xD2, 0x00, 0x50, 0xDA, 0xC9,
                                 0xCA, 0xC1},
                                wsLe(1),
                                wsLe(0)});

// The length of 20 covers the four zero bytes and the 16-byte host GUID.
Bytes hostRecord(const Bytes& host) { return wsCat({kHostTag, wsLe(20), wsLe(0), host}); }
// The length counts the body alone: a state of 3 bytes makes a record of 16 + 4 + 3 = 23 bytes.
Bytes viewRecord(const GUID& type, const Bytes& body) {
    return wsCat({wsGuid(type), wsLe(static_cast<std::uint32_t>(body.size())), body});
}

class WindowStreamTest : public ViewFrameworkTest {
protected:
    // A failed write is reported from inside the callback, and whatever had been written until
    // then is still returned.
    Bytes write(TestDocument& doc, int context = 1) {
        return bytesOf([&](CFile* f) { EXPECT_TRUE(WriteWindowInstances(&doc, f, context)); });
    }
    // The stream and its file exist for this one call, so a view has to copy what it wants to keep
    // while it loads.
    BOOL load(TestDocument& doc, const Bytes& bytes, int context) {
        ByteFile in(bytes);
        return LoadWindowInstances(&doc, in.file, context);
    }
    // Keeps the order of the document's view list, which lets tests address the views by position.
    template <char Kind>
    std::vector<TestView<Kind>*> viewsOf(TestDocument& doc) {
        std::vector<TestView<Kind>*> out;
        for (CView* v : doc.GetViews()) {
            if (auto* t = dynamic_cast<TestView<Kind>*>(v)) out.push_back(t);
        }
        return out;
    }
    // VEXIL_TEST_TMP, when set, replaces the system's temporary directory. The directory is
    // created if needed, and the process id keeps parallel runs apart.
    std::filesystem::path layoutPath(const char* name) {
        const char* tmp = std::getenv("VEXIL_TEST_TMP");
        std::filesystem::path dir = tmp ? std::filesystem::path(tmp) : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(dir);
        return dir / (std::string(name) + "-" + std::to_string(::getpid()) + ".QuorvaneWindowLayout");
    }
};

TEST_F(WindowStreamTest, DocumentWithoutViewsWrites60Bytes) {
    TestDocument doc(&tmpl);
    doc.tracks = {4, 7, 9};
    doc.current = 7;
    // The stream stores the position of the track, not its id: track 7 is second in {4, 7, 9},
    // hence the 1. The size is 16 + 16 + 4 + 4 + 16 + 4 = 60 bytes.
    EXPECT_EQ(write(doc), wsCat({kHead, kTrackTag, wsLe(4), wsLe(1), kEndTag, wsLe(0)}));
    doc.current = 12;  // not a track of the document
    const Bytes bytes = write(doc);
    ASSERT_EQ(bytes.size(), 60u);
    // The index follows the head tag, the track tag and the length, so it starts at 16 + 16 + 4 =
    // 36. An unknown track has index -1, which is stored as 0xFFFFFFFF.
    EXPECT_EQ(Bytes(bytes.begin() + 36, bytes.begin() + 40), wsLe(0xFFFFFFFF));
}

TEST_F(WindowStreamTest, ViewRecordsCarryHostBodyLengthAndFrameRecord) {
    TestDocument doc(&tmpl);
    auto* a = open<'A'>(doc);
    ASSERT_NE(a, nullptr);
    a->state = {1, 2, 3};
    EXPECT_EQ(write(doc), wsCat({kHead, kTrackTag, wsLe(4), wsLe(0xFFFFFFFF), hostRecord(kMdiHost),
                                 viewRecord(kViewTypeA, {1, 2, 3}), kMdiRecord, kEndTag, wsLe(0)}));
    EXPECT_EQ(a->savedContexts, (std::vector<int>{1}));
}

TEST_F(WindowStreamTest, ViewThatWritesNothingLeavesNoRecords) {
    TestDocument doc(&tmpl);
    ASSERT_NE(open<'A'>(doc), nullptr);  // empty state
    // 60 bytes is the size for a document without views, so the host and frame records of this
    // view are left out as well.
    EXPECT_EQ(write(doc).size(), 60u);
}

TEST_F(WindowStreamTest, LayoutFileRoundTripRestoresStackingWithFloatingLast) {
    TestDocument doc(&tmpl);
    auto* b1 = open<'B'>(doc);
    auto* floating = open<'B'>(doc, &kFloatingHostGuid);
    auto* a = open<'A'>(doc);
    ASSERT_TRUE(b1 && floating && a);
    b1->state = {0xB1};
    floating->state = {0xF1, 0xF2};
    a->state = {0xA1, 0xA2, 0xA3};
    b1->SetFrameState(0);  // b1 on top of a
    ASSERT_EQ(mdiChildren().size(), 2u);
    ASSERT_EQ(mdiChildren()[0], b1->GetMDIChildFrame()->m_hWnd);
    const std::filesystem::path path = layoutPath("round-trip");
    const CString file(path.u16string().c_str());
    ASSERT_TRUE(SaveWindowLayout(&doc, file, 1));

    CloseViewsOfDocument(&doc);
    ASSERT_TRUE(doc.GetViews().empty());
    ASSERT_TRUE(mdiChildren().empty());
    // Drops the entries of the three views opened above, so the log shows just what the load
    // creates.
    creationLog().clear();
    ASSERT_TRUE(LoadWindowLayout(&doc, file));
    // Raising the frames is a step of its own after the load; the document's list of child frames
    // is expected to be empty afterwards.
    doc.RaiseChildFrames(main);
    std::filesystem::remove(path);

    // Bottom-most first, the floating view last.
    ASSERT_EQ(creationLog(), (std::vector<std::string>{"A:0", "B:1", "B:2"}));
    auto as = viewsOf<'A'>(doc);
    auto bs = viewsOf<'B'>(doc);
    ASSERT_EQ(as.size(), 1u);
    ASSERT_EQ(bs.size(), 2u);
    EXPECT_EQ(as[0]->loaded, (Bytes{0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(as[0]->loadContext, 1);
    // The views come back in creation order, so the MDI view of type B is first here and the
    // floating one second.
    EXPECT_EQ(bs[0]->loaded, (Bytes{0xB1}));
    EXPECT_EQ(bs[1]->loaded, (Bytes{0xF1, 0xF2}));
    EXPECT_NE(bs[0]->GetMDIChildFrame(), nullptr);
    EXPECT_EQ(bs[1]->GetMDIChildFrame(), nullptr);
    EXPECT_NE(dynamic_cast<TestFloatingFrame*>(bs[1]->GetOwnerFrame()), nullptr);
    const auto children = mdiChildren();
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], bs[0]->GetMDIChildFrame()->m_hWnd);
    EXPECT_EQ(children[1], as[0]->GetMDIChildFrame()->m_hWnd);
    // The frame that was on top when the layout was saved is the active one again.
    EXPECT_EQ(main->MDIGetActive(), bs[0]->GetMDIChildFrame());
    EXPECT_EQ(doc.GetChildFrameCount(), 0);
}

TEST_F(WindowStreamTest, FailedLayoutWriteKeepsThePreviousFile) {
    TestDocument doc(&tmpl);
    auto* a = open<'A'>(doc);
    ASSERT_NE(a, nullptr);
    a->state = {1};
    const std::filesystem::path path = layoutPath("keep");
    const CString file(path.u16string().c_str());
    ASSERT_TRUE(SaveWindowLayout(&doc, file, 1));
    const auto before = std::filesystem::file_size(path);
    // The view now refuses in SaveState before it gives any bytes. The comparison of sizes below
    // would reveal a previous file that had been emptied or cut short.
    a->failSave = true;
    EXPECT_FALSE(SaveWindowLayout(&doc, file, 1));
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), before);
    std::filesystem::remove(path);
    EXPECT_FALSE(LoadWindowLayout(&doc, file));  // gone: does not open
}

TEST_F(WindowStreamTest, ProjectDataWithoutLoadFromWrkRestoresOnlyTypesThatAlwaysAllowIt) {
    TestDocument doc(&tmpl);
    auto* a = open<'A'>(doc);
    auto* b = open<'B'>(doc);
    ASSERT_TRUE(a && b);
    a->state = {0xA};
    b->state = {0xB};
    CSeqBagSet bags;
    ASSERT_TRUE(SaveViewsToBagSet(&doc, &bags));
    CSeqBag* bag = nullptr;
    ASSERT_TRUE(bags.FindBag(kWindowInstanceBlobName, &bag));

    struct Case {
        std::uint32_t loadFromWrk;
        int context;
        std::vector<std::string> made;
    };
    // With the setting at 0, project data brings back type A alone, because its factory always
    // allows restoring. With the setting at 1 both types return, and in context 1 both return
    // although the setting is 0.
    for (const Case& c : {Case{0, 0, {"A:0"}}, Case{1, 0, {"A:0", "B:1"}}, Case{0, 1, {"A:0", "B:1"}}}) {
        CAppRegKey(u"Window Layouts", 1, kRegRootCurrentUser, FALSE).SetDWord(u"LoadFromWrkFiles", c.loadFromWrk);
        CloseViewsOfDocument(&doc);
        creationLog().clear();
        if (c.context == 0) {
            EXPECT_TRUE(LoadViewsFromBagSet(&doc, &bags));
        } else {
            // Feeds the bytes of the same blob straight to the loader, so the two branches differ
            // in context and not in content.
            EXPECT_TRUE(load(doc, Bytes(bag->GetData(), bag->GetData() + bag->GetSize()), 1));
        }
        EXPECT_EQ(creationLog(), c.made) << c.loadFromWrk << "/" << c.context;
    }
    // The last case has left the setting at 0, and a registry value outlives the objects of this
    // test.
    CAppRegKey(u"Window Layouts", 1, kRegRootCurrentUser, FALSE).SetDWord(u"LoadFromWrkFiles", 1);
    CSeqBagSet empty;
    // A bag set without the blob is reported as a failure.
    EXPECT_FALSE(LoadViewsFromBagSet(&doc, &empty));
}

TEST_F(WindowStreamTest, UnknownViewTypeIsSkippedByItsLength) {
    TestDocument doc(&tmpl);
    const GUID unknown = platform::com::guidOf("{C0000003-0000-4000-8000-000000000003}");
    // The unknown view has host and frame records of its own, so the loader must get past those as
    // well as the 5 bytes of state before it reaches the type A view.
    const Bytes stream = wsCat({kHead, hostRecord(kMdiHost), viewRecord(unknown, {9, 9, 9, 9, 9}), kMdiRecord,
                                hostRecord(kMdiHost), viewRecord(kViewTypeA, {5, 6}), kMdiRecord, kEndTag, wsLe(0)});
    ASSERT_TRUE(load(doc, stream, 1));
    auto as = viewsOf<'A'>(doc);
    ASSERT_EQ(as.size(), 1u);
    EXPECT_EQ(as[0]->loaded, (Bytes{5, 6}));
    // A length that runs to or past the end of the stream ends the load.
    EXPECT_FALSE(load(doc, wsCat({kHead, viewRecord(unknown, {1}), {}}), 1));
    // The record claims 1000 bytes, but only 8 + 16 + 4 = 28 follow.
    Bytes longer = wsCat({kHead, wsGuid(unknown), wsLe(1000), Bytes(8, 0), kEndTag, wsLe(0)});
    EXPECT_FALSE(load(doc, longer, 1));
}

TEST_F(WindowStreamTest, MdiFrameTakesADockingRecordSoTheNextViewIsFound) {
    TestDocument doc(&tmpl);
    // A WINDOWPLACEMENT as eleven 32-bit numbers, 44 bytes, the first being its own size. The last
    // four are the normal position: left 10, top 20, right 300, bottom 200.
    const Bytes placement = wsCat({wsLe(44), wsLe(0), wsLe(1), wsLe(0xFFFFFFFF), wsLe(0xFFFFFFFF), wsLe(0xFFFFFFFF),
                                   wsLe(0xFFFFFFFF), wsLe(10), wsLe(20), wsLe(300), wsLe(200)});
    const Bytes docking = wsCat({{0x83, 0xE9, 0x19, 0x8B, 0x82, 0x0C, 0xD4, 0x11, 0x9C, 0xCD, 0x00, 0x50, 0xDA, 0xC9,
                                  0xCA, 0xC1},
                                 wsLe(2),
                                 wsLe(1),
                                 placement,
                                 wsLe(1)});
    // 16 for the tag, 4 + 4 for two numbers, 44 for the placement and 4 for the last number.
    ASSERT_EQ(docking.size(), 72u);
    // The host asks for an MDI frame while the frame record is a docking one. A loader that did
    // not consume all 72 bytes would look for the next host record in the wrong place and miss the
    // type B view.
    const Bytes stream = wsCat({kHead, hostRecord(kMdiHost), viewRecord(kViewTypeA, {1}), docking, hostRecord(kMdiHost),
                                viewRecord(kViewTypeB, {2}), kMdiRecord, kEndTag, wsLe(0)});
    ASSERT_TRUE(load(doc, stream, 1));
    auto as = viewsOf<'A'>(doc);
    auto bs = viewsOf<'B'>(doc);
    ASSERT_EQ(as.size(), 1u);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_NE(as[0]->GetMDIChildFrame(), nullptr);
    EXPECT_EQ(bs[0]->loaded, (Bytes{2}));
}

TEST_F(WindowStreamTest, ViewStateOfAnyLengthCannotDesynchroniseTheStream) {
    TestDocument doc(&tmpl);
    // The first view reads only one byte of four; the second tries to read past its record.
    const Bytes stream = wsCat({kHead, hostRecord(kMdiHost), viewRecord(kViewTypeB, {1, 2, 3, 4}), kMdiRecord,
                                hostRecord(kMdiHost), viewRecord(kViewTypeA, {7, 8}), kMdiRecord, kEndTag, wsLe(0)});
    struct ShortReader {
        static CWnd* make() {
            auto* v = new TestViewB;
            v->readLimit = 1;
            return v;
        }
    };
    // Static because a member function of a local class, such as the factory below, cannot use an
    // automatic variable of the function around it.
    static const CRuntimeClass shortB("view_test::ShortReaderB", &ShortReader::make);
    struct ShortFactory : TestFactory<'B'> {
        const CRuntimeClass* GetViewClass() override { return &shortB; }
    };
    static ShortFactory shortFactory;
    // The replacement inherits the type GUID of type B, so records of that type now create the
    // short reader. The settings have to be loaded again after the exchange.
    registry.SetAt(200, &shortFactory);
    ASSERT_TRUE(LoadAllFactorySettings(&registry));
    ASSERT_TRUE(load(doc, stream, 1));
    auto bs = viewsOf<'B'>(doc);
    auto as = viewsOf<'A'>(doc);
    ASSERT_EQ(bs.size(), 1u);
    ASSERT_EQ(as.size(), 1u);
    // Three of the four bytes were left unread, so the loader must find the next record from the
    // stored length and not from where the view stopped.
    EXPECT_EQ(bs[0]->loaded, (Bytes{1}));
    EXPECT_EQ(as[0]->loaded, (Bytes{7, 8}));  // nothing beyond its own record
    EXPECT_EQ(as[0]->loadLength, 2u);
}

TEST_F(WindowStreamTest, HostGuidAtTheStartOfTheBodyIsTakenWithoutAHostRecord) {
    TestDocument doc(&tmpl);
    const Bytes floatingHost = wsGuid(kFloatingHostGuid);
    // The body is 17 bytes long, the 16 of the host GUID and 1 of state. The GUID must be taken
    // off before the view loads, which leaves it {3}.
    const Bytes stream = wsCat({kHead, viewRecord(kViewTypeB, wsCat({floatingHost, {3}})), kEndTag, wsLe(0)});
    ASSERT_TRUE(load(doc, stream, 1));
    auto bs = viewsOf<'B'>(doc);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ(bs[0]->loaded, (Bytes{3}));
    EXPECT_EQ(bs[0]->GetMDIChildFrame(), nullptr);  // floating
}

TEST_F(WindowStreamTest, HeadTagAndRefusedStatesFailTheLoad) {
    TestDocument doc(&tmpl);
    Bytes stream = wsCat({kHead, hostRecord(kMdiHost), viewRecord(kViewTypeA, {1}), kMdiRecord, kEndTag, wsLe(0)});
    Bytes badHead = stream;
    // Flipping one bit is enough to spoil the head tag, and the load must then fail before it
    // makes a view.
    badHead[0] ^= 1;
    EXPECT_FALSE(load(doc, badHead, 1));
    EXPECT_TRUE(creationLog().empty());
    // The creator of the view reads this switch, so it has to be set before the load.
    failNextLoad() = true;
    EXPECT_FALSE(load(doc, stream, 1));
    EXPECT_TRUE(viewsOf<'A'>(doc).empty());  // its frame went with it
    EXPECT_TRUE(mdiChildren().empty());
}

TEST_F(WindowStreamTest, CurrentTrackIsSelectedFromProjectDataOnly) {
    TestDocument doc(&tmpl);
    doc.tracks = {10, 20, 30};
    struct Case {
        std::uint32_t index;
        int context;
        std::int32_t expected;
    };
    // Index 2 selects the third track, 30. The index for no track and index 3, one past the end,
    // both fall back to the first track, 10. In context 1 the selection is left at -1.
    for (const Case& c : {Case{2, 0, 30}, Case{0xFFFFFFFF, 0, 10}, Case{3, 0, 10}, Case{2, 1, -1}}) {
        doc.current = -1;
        ASSERT_TRUE(load(doc, wsCat({kHead, kTrackTag, wsLe(4), wsLe(c.index), kEndTag, wsLe(0)}), c.context));
        EXPECT_EQ(doc.current, c.expected) << c.index << "/" << c.context;
    }
    // The length of a track record must be 4; with 5 the load is refused even though the fifth
    // byte is present.
    EXPECT_FALSE(load(doc, wsCat({kHead, kTrackTag, wsLe(5), wsLe(1), {0}, kEndTag, wsLe(0)}), 0));
    TestDocument noTracks(&tmpl);
    // With no track to fall back on, the load still succeeds and the selection stays empty.
    ASSERT_TRUE(load(noTracks, wsCat({kHead, kTrackTag, wsLe(4), wsLe(0), kEndTag, wsLe(0)}), 0));
    EXPECT_EQ(noTracks.current, -1);
}

TEST_F(WindowStreamTest, StreamCutAtEveryByteFailsCleanly) {
    TestDocument doc(&tmpl);
    doc.tracks = {1, 2};
    doc.current = 2;
    auto* a = open<'A'>(doc);
    auto* b = open<'B'>(doc);
    auto* f = open<'B'>(doc, &kFloatingHostGuid);
    ASSERT_TRUE(a && b && f);
    a->state = {1, 2, 3};
    b->state = {4};
    f->state = {5, 6};
    const Bytes full = write(doc);
    CloseViewsOfDocument(&doc);
    // The complete stream is left out of the loop, so the longest piece lacks just its last byte
    // and must fail too.
    for (std::size_t n = 0; n < full.size(); ++n) {
        EXPECT_FALSE(load(doc, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), 1)) << n;
        // A load that fails late may already have made views, and they must not pile up from one
        // length to the next.
        CloseViewsOfDocument(&doc);
    }
    // The uncut stream loads, which shows that the failures above come from the cuts and not from
    // the data.
    EXPECT_TRUE(load(doc, full, 1));
    EXPECT_EQ(doc.GetViews().size(), 3u);
}

}  // namespace

namespace {

// A document over a real project sequence (made over the data model's fakes).
class WsSeqDocument : public view_test::TestDocument {
public:
    WsSeqDocument(CBaseDocTemplate* t, CSeq* s) : TestDocument(t), seq(s) {}
    CSeq* GetSeq() override { return seq; }
    // Not owned by the document: WindowBlobTest creates the sequence and destroys it.
    CSeq* seq;
};

// Adds a sequence to the view fixture, so that the window blob travels through the sequence's own
// bag set and not through one made by the test.
class WindowBlobTest : public view_test::ViewFrameworkTest {
protected:
    void SetUp() override {
        ViewFrameworkTest::SetUp();
        factory.defaultAutomationDoc = &automationDoc;
        seq = CSeq::CreateDefault();
        ASSERT_NE(seq, nullptr);
    }
    void TearDown() override {
        // The base part goes first and the engine lets go of its current sequence, so that the
        // sequence is destroyed after both.
        ViewFrameworkTest::TearDown();
        engine.current = nullptr;
        // TearDown also runs when the assertion in SetUp has failed, and then there is no sequence
        // to destroy.
        if (seq) {
            EXPECT_EQ(CSeq::Destroy(seq), S_OK);
        }
    }
    vexil_test::Journal journal;
    automation_test::FakeAutomationDoc automationDoc;
    vexil_test::FakeAudioDocumentFactory factory{&journal};
    vexil_test::FakeSeqEngineState engine{&journal};
    CSeq* seq = nullptr;
};

TEST_F(WindowBlobTest, ReloadRebuildsTheViewsFromTheProjectBlob) {
    WsSeqDocument doc(&tmpl, seq);
    EXPECT_EQ(doc.GetTimePropertyHost(), static_cast<ITimePropertyHost*>(seq));
    EXPECT_FALSE(LoadViewsFromDocument(&doc));  // no blob yet
    auto* a = open<'A'>(doc);
    auto* b = open<'B'>(doc);
    ASSERT_TRUE(a && b);
    a->state = {0x0A};
    b->state = {0x0B};
    ASSERT_TRUE(SaveViewsToDocument(&doc));
    creationLog().clear();
    ReloadDocumentViews(&doc);
    EXPECT_TRUE(doc.IsTrackingViews());
    EXPECT_EQ(creationLog(), (std::vector<std::string>{"A:0", "B:1"}));
    // Two views and not four: the reload has closed the old ones before the blob brought them
    // back.
    ASSERT_EQ(doc.GetViews().size(), 2u);
    // The pointers a and b refer to views that the reload closed, so the new view is fetched from
    // the document.
    auto* a2 = dynamic_cast<TestViewA*>(doc.GetViews()[0]);
    ASSERT_NE(a2, nullptr);
    EXPECT_EQ(a2->loaded, (std::vector<std::uint8_t>{0x0A}));
    EXPECT_EQ(a2->loadContext, 0);
    // Saving again replaces the blob.
    a2->state = {1, 2};
    ASSERT_TRUE(SaveViewsToDocument(&doc));
    int blobs = 0;
    // Counts the bags with the blob's name; a second save that added a bag instead of replacing
    // the first would give 2.
    for (int i = 0; i < seq->GetBagSet()->GetCount(); ++i) {
        blobs += std::u16string(seq->GetBagSet()->GetAt(i)->GetName()) == kWindowInstanceBlobName ? 1 : 0;
    }
    EXPECT_EQ(blobs, 1);
}

}  // namespace
