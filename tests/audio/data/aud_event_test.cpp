// The audio clip: creation, copies, the block list edits that splitting a
// WAVE event needs, the record that names clip data in a project stream
// (golden bytes and every section version), and a WAVE event saved and
// loaded through the data model with the real clip.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/aud_event_record.h"
#include "audio/data/last_audio_error.h"
#include "foundation/persist/persist_ddx.h"
#include "model/events/audio_event_layer.h"
#include "model/events/event.h"
#include "tests/support/fake_time_server.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;
using persist_test::Image;

struct ClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using ClipPtr = std::unique_ptr<CAudEvent, ClipDeleter>;

// A clip of silent blocks of the given lengths.
ClipPtr Clip(std::initializer_list<std::int32_t> lengths) {
    ClipPtr clip(CAudEvent::Create());
    // Each block is added at the current end, so Clip({100, 200}) has blocks starting at 0 and
    // 100. An empty list gives an empty clip. EXPECT is used because a gtest ASSERT cannot leave a
    // function that returns a value.
    for (std::int32_t n : lengths)
        EXPECT_EQ(clip->InsertSilence(clip->GetLength(), n), 1);
    return clip;
}

// The block list as (start, length) pairs, so that a test can compare the whole layout at once,
// including that each block starts where the one before it ends.
std::vector<std::pair<std::int32_t, std::int32_t>> Blocks(const CAudEventImp& imp) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (std::int32_t i = 0; i < imp.GetBlockCount(); ++i)
        out.emplace_back(imp.GetBlock(i).start, imp.GetBlock(i).length);
    return out;
}

using BlockList = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST(AudEvent, CreateGivesAnEmptyClip) {
    ClipPtr clip(CAudEvent::Create());
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->GetLength(), 0);
    EXPECT_FALSE(clip->IsGrooveClip());
    EXPECT_EQ(clip->GetReservedA(), 0);
    EXPECT_EQ(clip->GetReservedC(), 1);
    EXPECT_NE(clip->GetCreated(), 0u);
    EXPECT_EQ(clip->GetModified(), clip->GetCreated());
    // With no blocks the answer is the block count, 0, just as a frame past the end gives the
    // count in a filled clip.
    EXPECT_EQ(clip->GetImp()->FindBlock(123), 0);
    // Null is allowed for both: Delete does nothing and Clone returns null.
    CAudEvent::Delete(nullptr);
    EXPECT_EQ(CAudEvent::Clone(nullptr), nullptr);
}

TEST(AudEvent, DeleteRangeKeepsBlocksContiguous) {
    ClipPtr clip = Clip({100, 200, 300});
    EXPECT_EQ(Blocks(*clip->GetImp()), (BlockList{{0, 100}, {100, 200}, {300, 300}}));
    // Removes the last 50 frames of the first block, the whole second block and the first 50 of
    // the third. What is left of the third, 250 frames, moves up to start at 50.
    ASSERT_EQ(clip->DeleteRange(50, 350), 1);
    EXPECT_EQ(clip->GetLength(), 300);
    EXPECT_EQ(Blocks(*clip->GetImp()), (BlockList{{0, 50}, {50, 250}}));
    ASSERT_EQ(clip->DeleteRange(0, 0), 1);  // an empty range changes nothing
    EXPECT_EQ(clip->GetLength(), 300);
    // Blocks that lose every frame are taken out of the list and not kept with length 0.
    ASSERT_EQ(clip->DeleteRange(0, 300), 1);
    EXPECT_EQ(clip->GetLength(), 0);
    EXPECT_EQ(clip->GetImp()->GetBlockCount(), 0);
}

TEST(AudEvent, RangeChecks) {
    ClipPtr clip = Clip({100});
    ClipPtr other = Clip({});
    struct Case {
        std::int32_t start, end;
        CAudEvent* destination;
    };
    // In order: a negative start, an end before the start, an end past the clip's 100 frames, and
    // the clip as its own destination. The clip must be unchanged after each refusal.
    const Case cases[] = {
        {-1, 10, nullptr}, {20, 10, nullptr}, {0, 101, nullptr}, {0, 10, clip.get()}};
    for (const Case& c : cases) {
        // Clears what an earlier case left, so E_INVALIDARG must come from this call.
        TakeLastAudioError();
        EXPECT_EQ(clip->CutRange(c.start, c.end, c.destination), 0) << c.start << ".." << c.end;
        EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
        EXPECT_EQ(clip->GetLength(), 100);
    }
    // Position 100 would be an append, as Clip does it; 101 would leave a hole between blocks.
    EXPECT_EQ(clip->InsertSilence(101, 5), 0);
    EXPECT_EQ(clip->InsertSilence(0, -5), 0);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
    EXPECT_EQ(clip->GetLength(), 100);
}

TEST(AudEvent, CutRangeMovesBlocksIntoAnotherClip) {
    ClipPtr clip = Clip({100, 200});
    ClipPtr other(CAudEvent::Create());
    ASSERT_EQ(clip->CutRange(50, 150, other.get()), 1);
    // The range takes the last 50 frames of one block and the first 50 of the next. They stay two
    // blocks and are numbered from 0 in the destination.
    EXPECT_EQ(Blocks(*other->GetImp()), (BlockList{{0, 50}, {50, 50}}));
    // The source closes the gap: the second block keeps 150 of its 200 frames and now starts at
    // 50.
    EXPECT_EQ(Blocks(*clip->GetImp()), (BlockList{{0, 50}, {50, 150}}));
    ClipPtr all(CAudEvent::Create());
    ASSERT_EQ(clip->CutRange(0, clip->GetLength(), all.get()), 1);
    EXPECT_EQ(clip->GetImp()->GetBlockCount(), 0);
    EXPECT_EQ(all->GetLength(), 200);
}

TEST(AudEventImp, SplitAndFind) {
    CAudEventImp imp;
    CRegion a;
    a.fileOffset = 500;
    a.length = 1000;
    CRegion b;
    b.start = 1000;
    b.length = 10;
    imp.SetBlocks({a, b});
    // Find: 0 for frame 0, the holding block inside, the count at the end.
    const std::int32_t find[][2] = {{0, 0}, {999, 0}, {1000, 1}, {1009, 1}, {1010, 2}, {5000, 2}};
    for (const auto& f : find)
        EXPECT_EQ(imp.FindBlock(f[0]), f[1]) << f[0];

    // Returns the index of the block that starts at the split. The back part's file offset moves
    // on by the same 300 frames, 500 to 800, so both parts still play the same material.
    EXPECT_EQ(imp.SplitAt(300, 0), 1);
    ASSERT_EQ(imp.GetBlockCount(), 3);
    EXPECT_EQ(imp.GetBlock(0).fileOffset, 500);
    EXPECT_EQ(imp.GetBlock(0).length, 300);
    EXPECT_EQ(imp.GetBlock(1).start, 300);
    EXPECT_EQ(imp.GetBlock(1).fileOffset, 800);
    EXPECT_EQ(imp.GetBlock(1).length, 700);
    // At the end with room 2: two empty slots after the blocks.
    EXPECT_EQ(imp.SplitAt(1010, 2), 3);
    EXPECT_EQ(imp.GetBlockCount(), 5);
}

TEST(AudEvent, ClonesAreIndependent) {
    ClipPtr clip = Clip({100, 100});
    clip->SetName(CString(u"Take"));
    clip->SetReservedA(4);
    clip->SetGrooveClip(true);
    clip->SetGrooveTimeScale(2.5);
    ClipPtr copy(CAudEvent::Clone(clip.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), CString(u"Take"));
    EXPECT_EQ(copy->GetReservedA(), 4);
    EXPECT_TRUE(copy->IsGrooveClip());
    EXPECT_EQ(copy->GetGrooveTimeScale(), 2.5);
    // Records name clip data by identity, so a copy that can be edited separately needs an
    // identity of its own.
    EXPECT_NE(copy->GetImp()->GetIdentity(), clip->GetImp()->GetIdentity());
    // Cutting 150 of the copy's 200 frames must leave the original's block list as it was.
    ASSERT_EQ(copy->DeleteRange(0, 150), 1);
    EXPECT_EQ(copy->GetLength(), 50);
    EXPECT_EQ(clip->GetLength(), 200);
}

// Builds the bytes of a clip record: a zero word, word2 (reserved A), the name's length and text,
// then the words that depend on the section version.
Image Record(std::uint32_t word2, const char* name, std::initializer_list<std::uint32_t> tail) {
    Bytes b;
    b.u32(0).u32(word2);
    // The stored length includes the closing zero byte, so "A" is written as 2, 'A', 0. An empty
    // name is just the length 0, with no closing byte.
    const std::string text(name);
    if (text.empty())
        b.u32(0);
    else
        b.u32(static_cast<std::uint32_t>(text.size() + 1)).text(text).u8(0);
    for (std::uint32_t v : tail)
        b.u32(v);
    return b;
}

TEST(AudEventRecord, WritesTheRecordByHand) {
    ClipPtr clip = Clip({10});
    // The name is written one byte a character. Six characters and the closing zero give the
    // length 7 expected below.
    clip->SetName(CString(u"Take \u00e9"));  // Windows-1252 0xE9
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(WriteAudioEventRecord(stream.Get(), clip.get()), 1);
    const std::uint32_t id = clip->GetImp()->GetIdentity();
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()),
              Image(Bytes().u32(0).u32(0).u32(7).text("Take \xE9").u8(0).u32(0x67CF).u32(id)));

    ClipPtr unnamed = Clip({10});
    auto s2 = persist_test::MemoryStream();
    ASSERT_EQ(WriteAudioEventRecord(s2.Get(), unnamed.get()), 1);
    EXPECT_EQ(persist_test::StreamBytes(s2.Get()),
              Record(0, "", {0x67CF, unnamed->GetImp()->GetIdentity()}));
    // A null clip is reported with 0.
    EXPECT_EQ(WriteAudioEventRecord(s2.Get(), nullptr), 0);
}

// Records hold only an identity; the clip data has to be entered under it beforehand. Each test
// starts with 100 frames under 77 and an empty list under 78.
class RecordReading : public ::testing::Test {
protected:
    void SetUp() override {
        // An identity can be entered only once, so entries left by an earlier test would make the
        // calls below return false.
        ReleaseAllWaveFileObjects();
        auto data = std::make_unique<CAudEventImp>();
        CRegion block;
        block.length = 100;
        data->SetBlocks({block});
        ASSERT_TRUE(AddLoadedAudioData(77, std::move(data)));
        ASSERT_TRUE(AddLoadedAudioData(78, std::make_unique<CAudEventImp>()));  // empty
        TakeLastAudioError();
    }
    void TearDown() override {
        ReleaseAllWaveFileObjects();
        // The version is shared by the whole program, and the tests that do not set it use version
        // 1 records, so it is put back here.
        SetAudioDataSectionVersion(1);
    }
};

TEST_F(RecordReading, EverySectionVersion) {
    struct Case {
        int version;
        Image image;
        std::int32_t reservedC;
        std::uint8_t velocity;
    };
    // The tail differs by version: 0 has the identity alone, 1 puts a level before it, 2 adds
    // reserved C between the two, and 3 has a further word after the identity. Where reserved C is
    // not stored, versions 0 and 1 leave it at 1 and version 3 gives 0.
    const Case cases[] = {
        {0, Record(5, "A", {77}), 1, 0},                  // no level
        {1, Record(5, "A", {0x67CF, 77}), 1, 103},        // level, identity
        {2, Record(5, "A", {32767, 9, 77}), 9, 127},      // level, reserved C, identity
        {3, Record(5, "A", {0x67CF, 77, 1234}), 0, 103},  // one more word
        {1, Record(5, "A", {0xFFFF, 77}), 1, 127},        // level limited to 15 bits
    };
    for (const Case& c : cases) {
        SetAudioDataSectionVersion(c.version);
        auto stream = persist_test::MemoryStream(c.image);
        CAudEvent* made = nullptr;
        // Preset to a value no case expects, so version 0 must really write its 0.
        std::uint8_t velocity = 0xEE;
        // The same entry, 77, serves every case, so reading a record does not use it up.
        ASSERT_EQ(ReadAudioEventRecord(stream.Get(), &made, &velocity), 1) << c.version;
        ClipPtr clip(made);
        EXPECT_EQ(clip->GetLength(), 100);
        EXPECT_EQ(clip->GetReservedA(), 5);
        EXPECT_EQ(clip->GetName(), CString(u"A"));
        EXPECT_EQ(clip->GetReservedC(), c.reservedC) << c.version;
        EXPECT_EQ(velocity, c.velocity) << c.version;
        // Reading stops exactly at the record's end in each version. A wrong word count would put
        // whatever follows it in the stream out of step.
        EXPECT_EQ(persist_test::Position(stream.Get()), c.image.size());
    }
    // The made clip holds its own copy of the data.
    SetAudioDataSectionVersion(1);
    auto stream = persist_test::MemoryStream(Record(0, "", {0x67CF, 77}));
    CAudEvent* made = nullptr;
    // The velocity pointer may be null when the caller does not want the value.
    ASSERT_EQ(ReadAudioEventRecord(stream.Get(), &made, nullptr), 1);
    ClipPtr clip(made);
    // Drops the entry under 77 before the length is checked, so a clip that merely pointed at it
    // would fail here.
    ReleaseAllWaveFileObjects();
    EXPECT_EQ(clip->GetLength(), 100);
}

TEST_F(RecordReading, RecordsThatMakeNoClip) {
    EXPECT_FALSE(AddLoadedAudioData(77, std::make_unique<CAudEventImp>()));  // taken
    struct Case {
        Image image;
        HRESULT lastError;
    };
    // The first two cases read well but find no usable data, so no error is recorded. The other
    // three end in a read fault.
    const Case cases[] = {
        {Record(0, "", {0x67CF, 99}), S_OK},                       // unknown identity
        {Record(0, "", {0x67CF, 78}), S_OK},                       // empty data
        {Record(0, "", {0x67CF}), STG_E_READFAULT},                // cut short
        {Bytes().u32(0).u32(0).u32(70000), STG_E_READFAULT},       // name longer than allowed
        {Bytes().u32(0).u32(0).u32(50).u8('x'), STG_E_READFAULT},  // name beyond the stream
    };
    for (const Case& c : cases) {
        auto stream = persist_test::MemoryStream(c.image);
        CAudEvent* made = nullptr;
        std::uint8_t velocity = 0;
        EXPECT_EQ(ReadAudioEventRecord(stream.Get(), &made, &velocity), 0);
        EXPECT_EQ(made, nullptr);
        // The last two records end before any level is read, yet the velocity is 103, so it is set
        // even when reading fails.
        EXPECT_EQ(velocity, 103);
        EXPECT_EQ(TakeLastAudioError(), c.lastError);
    }
}

TEST_F(RecordReading, WaveEventRoundTripThroughTheDataModel) {
    // With this layer in place the model's WAVE events create real clips, which is what makes the
    // casts to CAudEvent below valid.
    SetAudioEventLayer(&GetAudEventLayer());
    CEvent wave(CEvent::WAVE);
    auto* clip = static_cast<CAudEvent*>(wave.GetAudioEvent());
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->InsertSilence(0, 640), 1);
    clip->SetName(CString(u"Vox"));
    wave.SetTick(960);

    auto stream = persist_test::MemoryStream();
    {
        // The second argument chooses the direction: TRUE saves and FALSE loads. The inner scope
        // ends the exchange before the stream's bytes are looked at.
        CPersistDDX ddx(stream.Get(), TRUE, FALSE);
        ASSERT_EQ(wave.Persist(0, ddx), S_OK);
    }
    const std::uint32_t id = clip->GetImp()->GetIdentity();
    // The tick shows in the first eight bytes: 960 is 0x3C0, and 0x03C00000 is that value shifted
    // up by 16 bits. The clip's record follows the event's own bytes.
    const Image expected =
        Bytes().u64(0xFFFF0000'03C00000ULL).u8(0x04).append(Record(0, "Vox", {0x67CF, id}));
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);

    // The section reader would have entered the clip data under its identity.
    ASSERT_TRUE(AddLoadedAudioData(id, std::make_unique<CAudEventImp>(*clip->GetImp())));
    CEvent loaded;
    persist_test::Rewind(stream.Get());
    {
        CPersistDDX ddx(stream.Get(), FALSE, FALSE);
        ASSERT_EQ(loaded.Persist(0, ddx), S_OK);
    }
    ASSERT_NE(loaded.GetAudioEvent(), nullptr);
    EXPECT_EQ(loaded.GetAudioEvent()->GetLength(), 640);
    EXPECT_EQ(static_cast<CAudEvent*>(loaded.GetAudioEvent())->GetName(), CString(u"Vox"));
    // The test never sets a velocity: 103 is what the record's level 0x67CF turns into.
    EXPECT_EQ(loaded.GetVelocity(), 103);
    EXPECT_EQ(loaded.GetTick(), 960);

    // Splitting the loaded event cuts the real clip: at 100 BPM and 1000
    // frames per second tick 960 is frame 600, so 0.7 s is 100 frames in.
    vexil_test::FakeTimeServer server;
    server.sampleRate = 1000;
    CXTime cut(&server, std::int64_t{0});
    // The raw value is the bit pattern of a double in seconds, so the bits are passed over
    // unchanged and not converted to an integer.
    cut.SetRawValue(std::bit_cast<std::uint64_t>(0.7));
    CEvent front;
    // front receives the part before the cut; loaded keeps the rest and moves its start to the
    // cut, so 640 frames become 100 and 540.
    loaded.SplitAt(front, cut);
    ASSERT_NE(front.GetAudioEvent(), nullptr);
    EXPECT_EQ(front.GetAudioEvent()->GetLength(), 100);
    EXPECT_EQ(loaded.GetAudioEvent()->GetLength(), 540);
    EXPECT_DOUBLE_EQ(loaded.GetTime(nullptr).GetSeconds(), 0.7);
    // The layer is shared by the whole program, so it is taken away again for the tests that
    // follow.
    SetAudioEventLayer(nullptr);
}

TEST(AudEventGrooveV0, WritesAndReadsTheOlderForm) {
    ClipPtr clip = Clip({10});
    CAudEventImp* imp = clip->GetImp();
    imp->grooveFlag = 1;
    imp->beatCount = 8;
    imp->tempo = 120.5;
    imp->timeScale = 0.25;
    // Negative on purpose: it is stored as a signed 64-bit number, so the bytes below must show
    // FF..FD.
    imp->groovePosition = -3;
    imp->grooveValue3 = 0x0102030405060708ull;
    imp->rootNoteFlag = 1;
    imp->rootPitchClass = 7;
    imp->ratioFactor = 1.5;
    imp->sliceList = {4, 9};  // not part of this form
    auto stream = persist_test::MemoryStream();
    ASSERT_EQ(clip->SaveGrooveSettingsV0(stream.Get()), S_OK);
    // The form is 64 bytes long. Its last word counts a list of extra words, and it is written as
    // 0 even though sliceList has two entries.
    const Image expected = Bytes()
                               .u32(1)
                               .u32(0)
                               .u32(8)
                               .f64(120.5)
                               .f64(0.25)
                               .u64(0xFFFFFFFFFFFFFFFDull)
                               .u64(0x0102030405060708ull)
                               .u32(1)
                               .u32(7)
                               .f64(1.5)
                               .u32(0);
    EXPECT_EQ(persist_test::StreamBytes(stream.Get()), expected);

    // Reading: the spare word and the listed words are skipped, the slice
    // list is left alone, and the stream ends right after the form.
    const Image older = Bytes()
                            .u32(1)
                            .u32(0xDEADBEEF)
                            .u32(4)
                            .f64(90.0)
                            .f64(2.0)
                            .u64(1000)
                            .u64(5)
                            .u32(0)
                            .u32(3)
                            .f64(0.5)
                            .u32(2)
                            .u32(11)
                            .u32(12)
                            .u32(0xABCD);
    ClipPtr loaded = Clip({10});
    auto in = persist_test::MemoryStream(older);
    ASSERT_EQ(loaded->LoadGrooveSettingsV0(in.Get()), S_OK);
    // Of the 76 bytes, 72 belong to the form. The reader has to step over the listed words but
    // leave the last four bytes for whoever reads next.
    EXPECT_EQ(persist_test::Position(in.Get()), older.size() - 4);
    const CAudEventImp* got = loaded->GetImp();
    EXPECT_EQ(got->grooveFlag, 1u);
    EXPECT_EQ(got->beatCount, 4);
    EXPECT_EQ(got->tempo, 90.0);
    EXPECT_EQ(got->timeScale, 2.0);
    EXPECT_EQ(got->groovePosition, 1000);
    EXPECT_EQ(got->grooveValue3, 5u);
    EXPECT_EQ(got->rootNoteFlag, 0u);
    EXPECT_EQ(got->rootPitchClass, 3);
    EXPECT_EQ(got->ratioFactor, 0.5);
    EXPECT_TRUE(got->sliceList.empty());
}

TEST(AudEventGrooveV0, ShortFormsChangeNothing) {
    const Image whole = Bytes()
                            .u32(1)
                            .u32(0)
                            .u32(4)
                            .f64(90.0)
                            .f64(2.0)
                            .u64(1000)
                            .u64(5)
                            .u32(1)
                            .u32(3)
                            .f64(0.5)
                            .u32(3)
                            .u32(11)
                            .u32(12);  // one listed word missing
    // Three ways to fail: 20 bytes, which end right after the tempo; a list one word short of its
    // count; and a count of 0x40000000. At four bytes a word that count is 2^32 bytes, which would
    // wrap to 0 in a 32-bit size and look like an empty list.
    const Image cuts[] = {Image(whole.begin(), whole.begin() + 20), whole,
                          Bytes().append(Image(whole.begin(), whole.end() - 12)).u32(0x40000000)};
    for (const Image& bytes : cuts) {
        ClipPtr clip = Clip({10});
        auto in = persist_test::MemoryStream(bytes);
        EXPECT_TRUE(FAILED(clip->LoadGrooveSettingsV0(in.Get()))) << bytes.size();
        // In the last two cases every setting was read before the list failed, yet the clip keeps
        // its initial values. Settings may therefore be stored only after the whole form, list
        // included, has been read.
        EXPECT_EQ(clip->GetImp()->grooveFlag, 0u);
        EXPECT_EQ(clip->GetImp()->beatCount, 0);
        EXPECT_EQ(clip->GetImp()->ratioFactor, 1.0);
    }
}

}  // namespace
