// The clip: its defaults and argument checks, the fade and curve rules, the
// flags, the order of its streams, its automation targets, the exchange for
// the journal, and its persisted bytes.
#include "model/streams/clip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/persist/persist_ids.h"
#include "interfaces/clip_automation.h"
#include "model/streams/stream.h"
#include "tests/model/stream_imp_test_util.h"
#include "tests/support/fake_audio_event.h"
#include "tests/support/fake_stream_track.h"
#include "tests/support/persist_fixtures.h"

namespace vexil_test {
namespace {

using persist_test::Bytes;
using persist_test::Image;

// Holds one reference to a clip for the length of a test.
struct ClipRef {
    // A constructor returns no value, so the fatal ASSERT macros cannot be used here. A failed
    // Create is recorded and the test goes on with the pointer it has.
    ClipRef() { EXPECT_EQ(CClip::Create(&clip), S_OK); }
    // The null check covers a Create that failed and left the pointer at its initial null.
    ~ClipRef() {
        if (clip)
            clip->Release();
    }
    CClip* operator->() const { return clip; }
    // Holds the one reference Create handed out. Tests pass it on as a plain pointer and add no
    // reference of their own, so the destructor's single Release balances it.
    CClip* clip = nullptr;
};

// Both are lengths measured inward from the ends of the clip: with the range 100..1100, fades of
// 200 and 300 leave 300..800 at full level.
struct Fades {
    std::int32_t in, out;
};

// Reads both fades back through the getter. They start at -1, a length SetFades does not store, so
// a getter that returned S_OK without writing would show up in the comparison.
Fades FadesOf(CClip* clip) {
    Fades f{-1, -1};
    EXPECT_EQ(clip->GetFades(&f.in, &f.out), S_OK);
    return f;
}

TEST(ClipTest, NewClipHasItsDefaultsAndChecksItsArguments) {
    ClipRef c;
    // Starting at -1 makes the zeros expected below prove that the getter wrote them.
    std::int32_t a = -1, b = -1;
    EXPECT_EQ(c->GetRange(&a, &b), S_OK);
    EXPECT_EQ(a, 0);
    // The default end is the largest 32-bit signed value, so a new clip is open-ended rather than
    // empty.
    EXPECT_EQ(b, 0x7FFFFFFF);
    EXPECT_EQ(c->GetFades(&a, &b), S_OK);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c->GetFadeCurves(&a, &b), S_OK);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c->GetFlags(), 0u);
    EXPECT_EQ(c->GetLoopClipMirror(), 0);
    // S_FALSE is a success code, so SUCCEEDED could not tell "no targets" from "has targets";
    // callers have to compare the exact value.
    EXPECT_EQ(c->HasAutomationTargets(), S_FALSE);
    GUID g1{}, g2{};
    ClipRef other;
    EXPECT_EQ(c->GetGuid(&g1), S_OK);
    EXPECT_EQ(other->GetGuid(&g2), S_OK);
    // The identity exists from creation on, without any setter call, and differs between two clips
    // made one after the other.
    EXPECT_NE(g1, GUID_NULL);
    EXPECT_NE(g1, g2);

    // The code for a null argument depends on the call: the paired getters and AddStream answer
    // E_INVALIDARG, while GetStreamCount, CopyAttributesTo, SwapWith and GetContentOffset answer
    // E_POINTER.
    EXPECT_EQ(c->GetRange(nullptr, &b), E_INVALIDARG);
    EXPECT_EQ(c->GetFades(&a, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->GetInnerRange(nullptr, &b), E_INVALIDARG);
    EXPECT_EQ(c->GetFadeCurves(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(c->GetStreamCount(nullptr), E_POINTER);
    CStream* s = nullptr;
    // The index is compared unsigned: -1 is far beyond any count.
    EXPECT_EQ(c->GetStream(-1, &s), E_INVALIDARG);
    // Index 0 is out of range too, because a clip made by Create alone holds no streams yet.
    EXPECT_EQ(c->GetStream(0, &s), E_INVALIDARG);
    EXPECT_EQ(c->AddStream(nullptr), E_INVALIDARG);
    EXPECT_EQ(c->CopyAttributesTo(nullptr), E_POINTER);
    EXPECT_EQ(c->SwapWith(nullptr), E_POINTER);
    EXPECT_EQ(c->GetContentOffset(nullptr), E_POINTER);

    void* p = nullptr;
    EXPECT_EQ(c->QueryInterface(IID_IClip, nullptr), E_POINTER);
    EXPECT_EQ(c->QueryInterface(IID_IClip, &p), S_OK);
    // The cast matters: with several base interfaces, each may sit at its own address inside the
    // object, and p is a bare void pointer that has to match the right one.
    EXPECT_EQ(p, static_cast<IClip*>(c.clip));
    // Gives back the reference a successful QueryInterface added; the one held by ClipRef keeps
    // the object alive.
    c->Release();
    EXPECT_EQ(c->QueryInterface(IID_IPersistStreamInit, &p), S_OK);
    EXPECT_EQ(p, static_cast<IPersistStreamInit*>(c.clip));
    c->Release();
    EXPECT_EQ(c->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
    // p still held the pointer from the previous query, so null here proves that a refused query
    // clears the output.
    EXPECT_EQ(p, nullptr);
}

// SetFades fits the pair into the length of the clip by cutting the excess. For 600/600 in 1000
// the excess is 200, so each gives 100 and 500/500 remains. For 600/601 the excess is 201, each
// gives 101, and 499/500 remains, one short of the full length. For 10/2000 the excess is 1010 and
// the half is 505; the fade-in can give just 10, so the fade-out pays 1000.
TEST(ClipTest, FadesNeverExceedTheClipNorGoNegative) {
    struct Case {
        std::int32_t start, end, in, out;
        Fades want;
    } const cases[] = {
        {0, 1000, 600, 600, {500, 500}},
        {0, 1000, -5, 10, {0, 10}},
        {0, 1000, 300, 700, {300, 700}},
        // An odd excess takes the larger half from each.
        {0, 1000, 600, 601, {499, 500}},
        // A fade shorter than its half of the cut gives all it has and the
        // other pays the rest: never a negative fade.
        {0, 1000, 0, 1500, {0, 1000}},
        {0, 1000, 10, 2000, {0, 1000}},
        {0, 1000, 2000, 10, {1000, 0}},
        // The whole 32-bit extent, worked out without overflow.
        {0, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, {0x3FFFFFFF, 0x3FFFFFFF}},
        {-0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, {0x7FFFFFFF, 0x7FFFFFFF}},
        // An empty or inverted extent leaves no room for fades.
        {100, 50, 5, 7, {0, 0}},
    };
    for (const Case& c : cases) {
        ClipRef clip;
        // The range has to come first, since SetFades limits the fades against the extent the clip
        // has at that moment.
        ASSERT_EQ(clip->SetRange(c.start, c.end), S_OK);
        ASSERT_EQ(clip->SetFades(c.in, c.out), S_OK);
        const Fades got = FadesOf(clip.clip);
        // The inputs are printed because a failure inside the loop would otherwise not say which
        // case it came from.
        EXPECT_EQ(got.in, c.want.in) << c.start << ".." << c.end << " " << c.in << "/" << c.out;
        EXPECT_EQ(got.out, c.want.out) << c.start << ".." << c.end << " " << c.in << "/" << c.out;
    }
}

TEST(ClipTest, InnerRangeIsTheFullLevelPartWithoutWrapping) {
    ClipRef clip;
    clip->SetRange(100, 1100);
    clip->SetFades(200, 300);
    std::int32_t a = 0, b = 0;
    EXPECT_EQ(clip->GetInnerRange(&a, &b), S_OK);
    // The start plus the fade-in, 100 + 200; the end below is 1100 - 300.
    EXPECT_EQ(a, 300);
    EXPECT_EQ(b, 800);
    // The extent moved after the fades were set: the sum saturates instead
    // of wrapping to a negative sample.
    clip->SetRange(0, 0x7FFFFFFF);
    // This long fade is accepted because the line above has just widened the extent; set after the
    // next SetRange, it would be cut to fit 255 samples.
    clip->SetFades(0x40000000, 0);
    clip->SetRange(0x7FFFFF00, 0x7FFFFFFF);
    EXPECT_EQ(clip->GetInnerRange(&a, &b), S_OK);
    // Unlimited, the sum would be 0x7FFFFF00 + 0x40000000 = 0xBFFFFF00, which is negative as a
    // signed 32-bit number.
    EXPECT_EQ(a, 0x7FFFFFFF);
}

// Each side is judged separately: in the pair 2/-1 the 2 stays and only the -1 turns into 1. Of
// the values tried, -2, 1 and 2 are kept.
TEST(ClipTest, UnknownFadeCurvesBecomeTheDefault) {
    struct Case {
        std::int32_t in, out, wantIn, wantOut;
    } const cases[] = {{0, 3, 1, 1}, {-2, 2, -2, 2}, {2, -1, 2, 1}, {-3, 1, 1, 1}};
    for (const Case& c : cases) {
        ClipRef clip;
        // A replaced value is still reported as S_OK, so a caller learns of the change only by
        // reading the curves back.
        EXPECT_EQ(clip->SetFadeCurves(c.in, c.out), S_OK);
        std::int32_t a = 0, b = 0;
        clip->GetFadeCurves(&a, &b);
        EXPECT_EQ(a, c.wantIn) << c.in;
        EXPECT_EQ(b, c.wantOut) << c.out;
    }
}

// SetFlags takes a mask and a value: it clears the masked bits, then adds the bits of the value.
// The value is not limited by the mask.
TEST(ClipTest, FlagsAreMaskedAndTested) {
    ClipRef clip;
    EXPECT_EQ(clip->TestFlags(CClip::kSkipInPlayback), 0);
    for (std::uint32_t bit : {CClip::kMuted, CClip::kLeftOutBySelection, CClip::kFrozen}) {
        // The full mask wipes the bit of the previous turn, so exactly one flag is set for the two
        // tests that follow.
        clip->SetFlags(0xFFFFFFFF, bit);
        EXPECT_EQ(clip->TestFlags(7), 1) << bit;
        EXPECT_EQ(clip->TestFlags(~bit), 0) << bit;
    }
    clip->SetFlags(0, 0x101);
    // The loop left kFrozen, 0x4, set. A zero mask clears nothing, so adding 0x101 gives 0x105.
    EXPECT_EQ(clip->GetFlags(), 0x105u);
    clip->SetFlags(0x4, 0);
    // The reverse case: mask 0x4 with value 0 removes that one bit and leaves 0x101.
    EXPECT_EQ(clip->GetFlags(), 0x101u);
}

// Copying is for a clip that stays itself, so the GUID and the loop-clip mirror remain behind.
// Swapping moves those two along with the rest.
TEST(ClipTest, AttributesCopyWithoutIdentityAndSwapWhole) {
    ClipRef a, b;
    a->SetRange(10, 500);
    a->SetFades(20, 30);
    a->SetFadeCurves(2, -2);
    a->SetFlags(0xFF, 0x5);
    a->SetLoopClipMirror(1);
    GUID ga{}, gb{};
    a->GetGuid(&ga);
    b->GetGuid(&gb);

    ASSERT_EQ(a->CopyAttributesTo(b.clip), S_OK);
    std::int32_t x = 0, y = 0;
    b->GetRange(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 500);
    EXPECT_EQ(FadesOf(b.clip).in, 20);
    EXPECT_EQ(FadesOf(b.clip).out, 30);
    b->GetFadeCurves(&x, &y);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, -2);
    EXPECT_EQ(b->GetFlags(), 0x5u);
    // The source has the mirror set to 1, so 0 shows that the copy left the target's own value in
    // place.
    EXPECT_EQ(b->GetLoopClipMirror(), 0);
    GUID g{};
    b->GetGuid(&g);
    EXPECT_EQ(g, gb);

    ClipRef c;
    ASSERT_EQ(a->SwapWith(c.clip), S_OK);
    c->GetGuid(&g);
    // After the swap, c carries a's identity, and a holds the untouched defaults of the new clip,
    // as the range below shows.
    EXPECT_EQ(g, ga);
    EXPECT_EQ(c->GetLoopClipMirror(), 1);
    EXPECT_EQ(c->GetFlags(), 0x5u);
    EXPECT_EQ(FadesOf(c.clip).out, 30);
    a->GetRange(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0x7FFFFFFF);
}

// ---------------------------------------------------------------------------
// Streams of a clip.

class ClipStreamsTest : public ::testing::Test {
protected:
    // The body of a destructor runs before the members are destroyed, so the track and the project
    // still exist while the streams are taken down.
    ~ClipStreamsTest() override {
        for (CStream* s : made)
            CStream::DestroyStream(s);
    }
    // Makes a stream of the wanted class on the shared track. CreateStream is not told the class;
    // it follows from the first event put into the data, and kClassEmpty matches no branch and so
    // leaves the stream without events. Each stream comes with a clip of its own.
    CStream* Make(std::int32_t cls) {
        CStream* s = CStream::CreateStream(&track, 0, CStream::kTrackStream);
        EXPECT_NE(s, nullptr);
        // Recorded straight away, so that the fixture destroys the stream even when a later check
        // fails.
        made.push_back(s);
        CStreamImp* data = s->GetData();
        if (cls == CStream::kClassMidi)
            data->InsertEvents(0, NoteAt(0), 1, false);
        else if (cls == CStream::kClassAutomation)
            data->InsertEvents(0, ShapeAt(0, 1), 1, false);
        else if (cls == CStream::kClassAudio)
            data->InsertEvents(0, CEvent(FakeAudioEvent(100)), 1, false);
        EXPECT_EQ(s->GetStreamClass(), cls);
        return s;
    }
    // Lists the streams in the clip's own order, which is what the ordering tests compare. A
    // failed count leaves n at 0 and gives an empty list.
    std::vector<CStream*> StreamsOf(CClip* clip) {
        std::int32_t n = 0;
        clip->GetStreamCount(&n);
        std::vector<CStream*> out;
        for (std::int32_t i = 0; i < n; ++i) {
            CStream* s = nullptr;
            EXPECT_EQ(clip->GetStream(i, &s), S_OK);
            out.push_back(s);
        }
        return out;
    }

    // The project is declared before the track because the track is built with its address;
    // destruction runs the other way round.
    FakeProject project;
    FakeStreamTrack track{&project};
    std::vector<CStream*> made;
};

// The position depends on what is already there: the envelope stream joins behind the MIDI stream,
// while the audio stream, though last to join, goes to the front.
TEST_F(ClipStreamsTest, PrimaryStreamLeadsEnvelopeStreamsFollow) {
    CStream* midi = Make(CStream::kClassMidi);
    CStream* shape = Make(CStream::kClassAutomation);
    CStream* audio = Make(CStream::kClassAudio);
    CClip* clip = midi->GetClipPtr();
    ASSERT_EQ(StreamsOf(clip), std::vector<CStream*>{midi});

    shape->SetClip(clip);
    EXPECT_EQ(StreamsOf(clip), (std::vector<CStream*>{midi, shape}));
    audio->SetClip(clip);
    EXPECT_EQ(StreamsOf(clip), (std::vector<CStream*>{audio, midi, shape}));
    // A stream the clip already holds is refused, so it cannot be listed twice.
    EXPECT_EQ(clip->AddStream(shape), E_INVALIDARG);

    // An empty stream goes first only before an envelope stream.
    CStream* empty = Make(CStream::kClassEmpty);
    empty->SetClip(clip);
    EXPECT_EQ(StreamsOf(clip).back(), empty);
    CStream* lone = Make(CStream::kClassAutomation);
    CStream* empty2 = Make(CStream::kClassEmpty);
    empty2->SetClip(lone->GetClipPtr());
    EXPECT_EQ(StreamsOf(lone->GetClipPtr()), (std::vector<CStream*>{empty2, lone}));

    EXPECT_EQ(clip->RemoveStream(midi), S_OK);
    EXPECT_EQ(clip->RemoveStream(midi), E_INVALIDARG);
    // Removal closes the gap and keeps the order of the rest.
    EXPECT_EQ(StreamsOf(clip), (std::vector<CStream*>{audio, shape, empty}));
    midi->SetClip(clip);  // rejoin, so that destruction finds it there
}

// Three answers are told apart: S_OK when clip and track agree, S_FALSE when the streams belong to
// a different track than the one asked about, and E_FAIL when the lists contradict each other or
// the order is wrong.
TEST_F(ClipStreamsTest, CheckStreamsComparesClipAndTrack) {
    CStream* midi = Make(CStream::kClassMidi);
    CStream* shape = Make(CStream::kClassAutomation);
    CClip* clip = midi->GetClipPtr();
    shape->SetClip(clip);
    EXPECT_EQ(clip->CheckStreams(&track), S_OK);

    FakeStreamTrack elsewhere(&project);
    EXPECT_EQ(clip->CheckStreams(&elsewhere), S_FALSE);

    // A listed stream that names the clip but that the clip does not hold.
    clip->RemoveStream(shape);
    EXPECT_EQ(clip->CheckStreams(&track), E_FAIL);
    // Repaired before the next case, so that each E_FAIL has a single cause.
    clip->AddStream(shape);
    // A stream the clip holds that the track's list lacks.
    track.RemoveStream(shape);
    EXPECT_EQ(clip->CheckStreams(&track), E_FAIL);
    track.AddStream(-1, shape);
    EXPECT_EQ(clip->CheckStreams(&track), S_OK);

    // Envelope first while sharing with another stream: out of order.
    CStream* lone = Make(CStream::kClassAutomation);
    CStream* other = Make(CStream::kClassAutomation);
    other->SetClip(lone->GetClipPtr());
    // Both are envelope streams, so no primary stream can lead the pair.
    EXPECT_EQ(lone->GetClipPtr()->CheckStreams(&track), E_FAIL);
}

TEST_F(ClipStreamsTest, ContentOffsetOfASecondsStream) {
    CStream* audio = Make(CStream::kClassAudio);
    CClip* clip = audio->GetClipPtr();
    std::int64_t samples = -1;
    // A start in musical form has no audio offset.
    EXPECT_EQ(clip->GetContentOffset(&samples), S_OK);
    EXPECT_EQ(samples, 0);

    // The value begins as ticks; SetSamples then turns it into a time in seconds, 22050 / 44100 =
    // 0.5.
    CXTime start(audio->GetConverter(), std::int32_t{0});
    start.SetSamples(22050, 44100);  // half a second into the content
    // The qualified name calls the base class's SetStart directly, even if CStream overrides it.
    audio->CBaseSeqCont::SetStart(start);
    const std::int32_t rate = audio->GetConverter()->GetSampleRate();
    EXPECT_EQ(clip->GetContentOffset(&samples), S_OK);
    // The expected offset uses the converter's rate, not the 44100 above. At a rate of 48000 it
    // would be -24000; the sign is negative because the start lies inside the content.
    EXPECT_EQ(samples, -(rate / 2));
}

// ---------------------------------------------------------------------------
// Automation targets.

class FakeParamCollection final : public IClipParamCollection {
public:
    // Keeps copies of the arguments, since the name and the GUIDs arrive by pointer and reference
    // and need not outlive the call.
    struct Param {
        std::u16string name;
        double value;
        GUID kind, category, container, containerClass, type, id;
        std::uint32_t flags;
        std::int32_t number, channel;
    };
    ULONG AddRef() override { return ++refs; }
    // Counts and logs but does not delete, because the collection is a member of the host. The log
    // pointer must be set before the first call.
    ULONG Release() override {
        --refs;
        log->push_back("release");
        return static_cast<ULONG>(refs);
    }
    HRESULT AddParameter(const WCHAR* name, double value, const GUID& kind, const GUID& category,
                         std::uint32_t flags, const GUID& container, const GUID& containerClass,
                         const GUID& type, const GUID& id, std::int32_t number,
                         std::int32_t channel) override {
        // The braces follow the member order of Param, not the parameter order: flags comes after
        // the GUIDs. Two GUIDs exchanged here would still compile.
        params.push_back({name, value, kind, category, container, containerClass, type, id, flags,
                          number, channel});
        log->push_back("add");
        return addResult;
    }
    void DisconnectParameters() override { log->push_back("disconnect parameters"); }
    void DisconnectDocument() override { log->push_back("disconnect document"); }

    // Starts at 1 to stand for the reference that CreateParamCollection hands out without calling
    // AddRef.
    int refs = 1;
    HRESULT addResult = S_OK;
    std::vector<Param> params;
    std::vector<std::string>* log = nullptr;
};

class FakeAutomationHost final : public IClipAutomationHost {
public:
    HRESULT CreateParamCollection(IClipParamCollection** out) override {
        if (FAILED(createResult)) {
            *out = nullptr;
            return createResult;
        }
        *out = &collection;
        return S_OK;
    }
    void BeginTopologyEdit(std::uint32_t reason) override {
        log.push_back("begin " + std::to_string(reason));
    }
    void EndTopologyEdit() override { log.push_back("end"); }

    HRESULT createResult = S_OK;
    // The collection writes to this log too, so that one list shows the order of calls across both
    // objects.
    std::vector<std::string> log;
    FakeParamCollection collection;
};

// The clip lives in an inner scope so that its destructor runs, and logs its shutdown calls, while
// the host still exists to be checked.
TEST(ClipAutomationTest, TargetsAreMadeOnceUnderTheTopologyBracket) {
    FakeAutomationHost host;
    host.collection.log = &host.log;
    {
        ClipRef clip;
        EXPECT_EQ(clip->CreateAutomationTargets(nullptr), E_INVALIDARG);
        host.createResult = E_OUTOFMEMORY;
        EXPECT_EQ(clip->CreateAutomationTargets(&host), E_OUTOFMEMORY);
        // A failed creation leaves the clip without targets, so the later call can try again.
        EXPECT_EQ(clip->HasAutomationTargets(), S_FALSE);
        host.createResult = S_OK;
        host.collection.addResult = S_FALSE;  // the last add's result comes back
        EXPECT_EQ(clip->CreateAutomationTargets(&host), S_FALSE);
        EXPECT_EQ(clip->HasAutomationTargets(), S_OK);
        EXPECT_EQ(clip->CreateAutomationTargets(&host), S_OK);
        // One bracket with three adds, after three calls with a host: the failed one opened no
        // bracket, and the last one found the targets present and did nothing.
        EXPECT_EQ(host.log, (std::vector<std::string>{"begin 23", "add", "add", "add", "end"}));

        GUID clipGuid{};
        clip->GetGuid(&clipGuid);
        const auto& p = host.collection.params;
        // Fatal on purpose, because the lines below index into the vector.
        ASSERT_EQ(p.size(), 3u);
        EXPECT_EQ(p[0].name, u"Clip Volume Automation Target");
        EXPECT_DOUBLE_EQ(p[0].value, 101.0 / 127.0);
        EXPECT_EQ(p[0].id, platform::com::guidOf("B7BDD94F-001C-11D4-8544-009027DC745A"));
        EXPECT_EQ(p[1].name, u"Clip Pan Automation Target");
        EXPECT_DOUBLE_EQ(p[1].value, 0.5);
        EXPECT_EQ(p[2].name, u"Clip Mute Automation Target");
        EXPECT_EQ(p[2].id, platform::com::guidOf("B7BDD951-001C-11D4-8544-009027DC745A"));
        for (const auto& q : p) {
            EXPECT_EQ(q.kind, platform::com::guidOf("B7BDD946-001C-11D4-8544-009027DC745A"));
            EXPECT_EQ(q.category, platform::com::guidOf("6FA5C1CC-1C8D-11D4-854E-009027DC745A"));
            EXPECT_EQ(q.container, clipGuid);
            EXPECT_EQ(q.containerClass,
                      platform::com::guidOf("B7BDD966-001C-11D4-8544-009027DC745A"));
            EXPECT_EQ(q.type, GUID_NULL);
            EXPECT_EQ(q.flags, 0x80000000u);
            EXPECT_EQ(q.number, 0);
            EXPECT_EQ(q.channel, -1);
        }

        IClipParamCollection* got = nullptr;
        EXPECT_EQ(clip->GetAutomationTargets(&got), S_OK);
        EXPECT_EQ(got, &host.collection);
        // One reference is the clip's and one is the caller's, so a caller of GetAutomationTargets
        // has to release what it gets.
        EXPECT_EQ(host.collection.refs, 2);
        got->Release();
        // Drops the creation entries and the "release" just logged, leaving just what the clip's
        // destructor adds.
        host.log.clear();
    }
    // The clip shuts its collection down before letting go of it.
    EXPECT_EQ(host.log, (std::vector<std::string>{"disconnect parameters", "disconnect document",
                                                  "release"}));
    EXPECT_EQ(host.collection.refs, 0);
}

// ---------------------------------------------------------------------------
// Persisted form.

constexpr std::uint32_t kTag0 = 0x10160000;
// The last digits of the tag count the version; 0x10160002 is refused further down as unknown.
constexpr std::uint32_t kTag1 = 0x10160001;

// Each size counts its own 12-byte header, a 64-bit size and a 32-bit tag. Version 0 is 12 + 25 =
// 37 bytes, version 1 is 12 + 1 = 13, and the outer chunk is 12 + 37 + 13 = 62. A change to any
// field has to be carried through to the sizes around it.
Image GoldenClip() {
    return Bytes()
        .u64(62)
        .u32(kTag1)
        .u64(37)  // version 0: header and 25 bytes
        .u32(kTag0)
        .u32(10)          // start
        .u32(1000)        // end
        .u32(100)         // fade-in
        .u32(200)         // fade-out
        .u8(1)            // loop-clip mirror
        .u32(0xFFFFFFFE)  // fade-in curve -2
        .u32(2)           // fade-out curve
        .u64(13)          // version 1: header and the flag byte
        .u32(kTag1)
        .u8(0x04)
        .data();
}

TEST(ClipPersistTest, SavesTheGoldenChunkAndLoadsItBack) {
    ClipRef clip;
    clip->SetRange(10, 1000);
    clip->SetFades(100, 200);
    clip->SetLoopClipMirror(1);
    clip->SetFadeCurves(-2, 2);
    // Bit 0x100 does not fit the single flag byte, so the saved chunk holds 0x04.
    clip->SetFlags(0xFFFFFFFF, 0x104);
    auto out = persist_test::MemoryStream();
    ASSERT_EQ(clip->Save(out.Get(), TRUE), S_OK);
    EXPECT_EQ(persist_test::StreamBytes(out.Get()), GoldenClip());

    ClipRef loaded;
    // Preset high flags show that Load replaces the whole flag word instead of merging the stored
    // byte into it.
    loaded->SetFlags(0xFFFFFFFF, 0xF00);
    // Loads the handwritten bytes rather than those just saved, so a matching mistake in Save and
    // Load cannot cancel out.
    auto in = persist_test::MemoryStream(GoldenClip());
    ASSERT_EQ(loaded->Load(in.Get()), S_OK);
    EXPECT_EQ(loaded->GetFlags(), 0x04u);  // only the low byte travels
    std::int32_t a = 0, b = 0;
    loaded->GetRange(&a, &b);
    EXPECT_EQ(a, 10);
    EXPECT_EQ(b, 1000);
    EXPECT_EQ(FadesOf(loaded.clip).in, 100);
    EXPECT_EQ(FadesOf(loaded.clip).out, 200);
    loaded->GetFadeCurves(&a, &b);
    EXPECT_EQ(a, -2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(loaded->GetLoopClipMirror(), 1);
    // The identity is not part of the chunk.
    GUID g1{}, g2{};
    clip->GetGuid(&g1);
    loaded->GetGuid(&g2);
    EXPECT_NE(g1, g2);
}

TEST(ClipPersistTest, RefusesUnknownVersionsAndCutInput) {
    ClipRef clip;
    auto s = persist_test::MemoryStream();
    CPersistDDX ddx(s.Get(), TRUE, FALSE);
    EXPECT_EQ(clip->Persist(0x10160002, &ddx), E_PERSIST_UNKNOWNVERSION);
    EXPECT_EQ(clip->Persist(0x10160000, nullptr), E_POINTER);

    const Image golden = GoldenClip();
    // Tries each proper prefix, from the empty stream to one missing just the final flag byte. A
    // cut at 49 holds version 0 complete, yet must fail because the outer size promises 62 bytes.
    for (std::size_t cut = 0; cut < golden.size(); ++cut) {
        // A new clip for each cut keeps a partial load from affecting the next one.
        ClipRef target;
        auto in = persist_test::MemoryStream(Image(golden.begin(), golden.begin() + cut));
        EXPECT_TRUE(FAILED(target->Load(in.Get()))) << "cut at " << cut;
    }

    // Damaged values load as the setters would have stored them.
    Image damaged = golden;
    // The two headers take 12 bytes each and fade-in starts at byte 8 of the body, lowest byte
    // first. Setting its first and last bytes turns 100 into 0xFF0000FF, a negative number.
    damaged[12 + 12 + 8] = 0xFF;  // fade-in becomes negative
    damaged[12 + 12 + 11] = 0xFF;
    damaged[12 + 12 + 21] = 7;  // fade-out curve 7
    ClipRef target;
    auto in = persist_test::MemoryStream(damaged);
    // Bad values do not fail the load, unlike a cut stream: the negative fade becomes 0 and curve
    // 7 becomes 1.
    ASSERT_EQ(target->Load(in.Get()), S_OK);
    EXPECT_EQ(FadesOf(target.clip).in, 0);
    std::int32_t a = 0, b = 0;
    target->GetFadeCurves(&a, &b);
    EXPECT_EQ(b, 1);
}

}  // namespace
}  // namespace vexil_test
