// Regions of wave files held in memory: merging into one buffer per
// contiguous range, 24-bit data as floats, buffers swapped only inside the
// active document's edit bracket, and preload batches.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>

#include "audio/data/samples/locked_mem_buf.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

using file_ref_test::FileRefFixture;

class FileRefMemoryTest : public FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        doc_ = NewDocument();
        path_ = MonoWave("ramp.wav", 1000);
        ref_ = CFileRef::Open(doc_, path_.c_str(), false);
        ASSERT_NE(ref_, nullptr);
    }
    void TearDown() override {
        FileRefFixture::TearDown();
        doc_->Delete();
    }
    // The frames of the loaded range holding `position`, checked against the
    // file's ramp (frame i holds i).
    void ExpectRamp(std::int32_t position, std::int32_t start, std::int32_t length) {
        std::int32_t gotLength = -1;
        std::int32_t gotStart = -1;
        const auto* data =
            static_cast<const std::int16_t*>(ref_->GetLoadedRegion(position, &gotLength, &gotStart));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(gotStart, start);
        ASSERT_EQ(gotLength, length);
        for (std::int32_t i = 0; i < length; ++i)
            ASSERT_EQ(data[i], start + i) << "frame " << start + i;
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> Ranges() const {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        const CRangeSet& set = ref_->GetLoadedRegions();
        for (int i = 0; i < set.GetCount(); ++i)
            out.emplace_back(set[i].start, set[i].end);
        return out;
    }

    CAudDocument* doc_ = nullptr;
    std::u16string path_;
    CFileRef* ref_ = nullptr;
};

using RangeList = std::vector<std::pair<std::int32_t, std::int32_t>>;

TEST_F(FileRefMemoryTest, OverlappingLoadsMergeSeparateOnesStayApart) {
    ASSERT_EQ(ref_->LoadRegion(100, 200), 1);
    ExpectRamp(100, 100, 100);
    // A fresh buffer repeats its first frame behind the last.
    std::int32_t length = 0;
    std::int32_t start = 0;
    const auto* fresh = static_cast<const std::int16_t*>(ref_->GetLoadedRegion(150, &length, &start));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh[100], 100);

    ASSERT_EQ(ref_->LoadRegion(150, 300), 1);
    EXPECT_EQ(Ranges(), (RangeList{{100, 300}}));
    ExpectRamp(299, 100, 200);

    ASSERT_EQ(ref_->LoadRegion(0, 50), 1);
    EXPECT_EQ(Ranges(), (RangeList{{0, 50}, {100, 300}}));
    ExpectRamp(10, 0, 50);
    ExpectRamp(100, 100, 200);
    EXPECT_EQ(ref_->GetLoadedRegion(50, &length, &start), nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(start, 0);

    // Touching ranges merge as well; a load inside a range changes nothing.
    ASSERT_EQ(ref_->LoadRegion(300, 320), 1);
    ExpectRamp(300, 100, 220);
    void* before = ref_->GetLoadedRegion(100, nullptr, nullptr);
    ASSERT_EQ(ref_->LoadRegion(100, 150), 1);
    EXPECT_EQ(ref_->GetLoadedRegion(100, nullptr, nullptr), before);
    ExpectRamp(100, 100, 220);

    struct Probe {
        std::int32_t start;
        std::int32_t end;
        bool loaded;
    };
    const Probe probes[] = {{0, 50, true},     {0, 51, false},    {40, 50, true},
                            {50, 60, false},   {100, 320, true},  {99, 120, false},
                            {319, 320, true},  {320, 321, false}};
    for (const Probe& p : probes)
        EXPECT_EQ(ref_->IsRegionLoaded(p.start, p.end), p.loaded) << p.start << ".." << p.end;
}

TEST_F(FileRefMemoryTest, LoadsAreCutAtTheFileEnd) {
    EXPECT_EQ(ref_->LoadRegion(1000, 1100), 0);
    EXPECT_EQ(ref_->LoadRegion(5, 5), 0);
    EXPECT_EQ(Ranges(), RangeList{});
    ASSERT_EQ(ref_->LoadRegion(990, 1100), 1);
    EXPECT_EQ(Ranges(), (RangeList{{990, 1000}}));
    ExpectRamp(999, 990, 10);
    EXPECT_TRUE(ref_->IsRegionLoaded(990, 1000));

    // A record without a file loads nothing.
    CFileRef* hole = CFileRef::Open(doc_, Path("gone.wav").c_str(), false);
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(hole->LoadRegion(0, 10), 0);
    hole->Release();
}

TEST_F(FileRefMemoryTest, BuffersChangeOnlyInsideTheActiveDocumentsEditBracket) {
    vexil_test::FakeTopologyManager* topology = nullptr;
    {
        auto owned = std::make_unique<vexil_test::FakeTopologyManager>();
        topology = owned.get();
        CAudDocument* active = CAudDocument::Create(&automation_, 44100, 16, 0, std::move(owned));
        ASSERT_NE(active, nullptr);
        SetActiveAudioDocument(active);
    }
    ASSERT_EQ(ref_->LoadRegion(0, 50), 1);
    ASSERT_EQ(ref_->LoadRegion(100, 300), 1);
    EXPECT_EQ(topology->editReasons, (std::vector<std::uint32_t>{0x17, 0x17}));
    void* low = ref_->GetLoadedRegion(0, nullptr, nullptr);
    void* high = ref_->GetLoadedRegion(100, nullptr, nullptr);

    // A load bridging both makes one buffer; the old ones are still there
    // when the bracket opens and gone when it closes.
    int opened = 0;
    int closed = 0;
    topology->onBeginEdit = [&] {
        ++opened;
        EXPECT_NE(FindLockedMemBuf(low), nullptr);
        EXPECT_NE(FindLockedMemBuf(high), nullptr);
        EXPECT_EQ(ref_->GetLoadedRegion(0, nullptr, nullptr), low);
        EXPECT_EQ(ref_->GetLoadedRegions().GetCount(), 2);
    };
    topology->onEndEdit = [&] {
        ++closed;
        EXPECT_EQ(FindLockedMemBuf(low), nullptr);
        EXPECT_EQ(FindLockedMemBuf(high), nullptr);
        EXPECT_EQ(ref_->GetLoadedRegions().GetCount(), 1);
    };
    ASSERT_EQ(ref_->LoadRegion(40, 120), 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(topology->editDepth, 0);
    ExpectRamp(0, 0, 300);

    // Unloading and the record's destruction free inside it too.
    void* whole = ref_->GetLoadedRegion(0, nullptr, nullptr);
    topology->onBeginEdit = [&] { EXPECT_NE(FindLockedMemBuf(whole), nullptr); };
    topology->onEndEdit = [&] { EXPECT_EQ(FindLockedMemBuf(whole), nullptr); };
    ref_->UnloadRegion(0);
    EXPECT_EQ(Ranges(), RangeList{});
    void* next = nullptr;
    topology->onBeginEdit = [&] { EXPECT_EQ(FindLockedMemBuf(next), nullptr); };
    topology->onEndEdit = [&] { EXPECT_EQ(FindLockedMemBuf(next), nullptr); };
    ASSERT_EQ(ref_->LoadRegion(0, 10), 1);
    whole = ref_->GetLoadedRegion(0, nullptr, nullptr);
    topology->onBeginEdit = [&] { EXPECT_NE(FindLockedMemBuf(whole), nullptr); };
    topology->onEndEdit = [&] { EXPECT_EQ(FindLockedMemBuf(whole), nullptr); };
    const std::size_t brackets = topology->editReasons.size();
    ref_->Release();
    ref_ = nullptr;
    EXPECT_EQ(topology->editReasons.size(), brackets + 1);
    CAudDocument* active = GetActiveAudioDocument();
    topology->onBeginEdit = nullptr;
    topology->onEndEdit = nullptr;
    active->Delete();
}

TEST_F(FileRefMemoryTest, TwentyFourBitFramesAreHeldAsFloats) {
    const std::int32_t values[] = {-8388608, 8388607, 0, 1, -1, 4194304, -4194304, 12345};
    const std::u16string path = Path("deep.wav");
    file_ref_test::WriteWave(path, file_ref_test::PcmFormat(2, 44100, 24), 4,
                             [&](std::int64_t i) { return values[i]; });
    CAudDocument* doc = NewDocument(44100, 24);
    CFileRef* ref = CFileRef::Open(doc, path.c_str(), false);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->LoadRegion(0, 4), 1);
    std::int32_t length = 0;
    const auto* data = static_cast<const float*>(ref->GetLoadedRegion(0, &length, nullptr));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(length, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(data[i], static_cast<float>(values[i] / 8388608.0)) << i;
    EXPECT_EQ(data[0], -1.0f);
    EXPECT_LT(data[1], 1.0f);
    // Merging converts the added frames the same way.
    ASSERT_EQ(ref->LoadRegion(0, 1), 1);
    ref->UnloadRegion(0);
    ASSERT_EQ(ref->LoadRegion(1, 2), 1);
    ASSERT_EQ(ref->LoadRegion(0, 4), 1);
    data = static_cast<const float*>(ref->GetLoadedRegion(0, &length, nullptr));
    ASSERT_EQ(length, 4);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(data[i], static_cast<float>(values[i] / 8388608.0)) << i;
    ref->Release();
    doc->Delete();
}

TEST_F(FileRefMemoryTest, PreloadBatches) {
    EXPECT_EQ(BeginPreloadBatch(), 1);
    EXPECT_EQ(CommitPreloadBatch(), 1);

    // Closed files are opened for the batch; ranges of one record merge.
    CFileRef::CloseAllFiles();
    EXPECT_EQ(BeginPreloadBatch(), 1);
    EXPECT_EQ(AddPreloadRange(ref_, 0, 10), 1);
    EXPECT_EQ(AddPreloadRange(ref_, 10, 20), 1);
    EXPECT_EQ(AddPreloadRange(ref_, 500, 2000), 1);
    EXPECT_EQ(CommitPreloadBatch(), 1);
    EXPECT_EQ(Ranges(), (RangeList{{0, 20}, {500, 1000}}));
    ExpectRamp(0, 0, 20);

    // A region that cannot load cancels the batch.
    CFileRef* hole = CFileRef::Open(doc_, Path("gone.wav").c_str(), false);
    ASSERT_NE(hole, nullptr);
    EXPECT_EQ(BeginPreloadBatch(), 1);
    AddPreloadRange(hole, 0, 10);
    AddPreloadRange(ref_, 100, 110);
    AddPreloadRange(hole, 20, 30);
    EXPECT_EQ(CommitPreloadBatch(), 0);
    EXPECT_EQ(BeginPreloadBatch(), 1);
    EXPECT_EQ(CommitPreloadBatch(), 1);  // nothing left over from the failed one
    EXPECT_EQ(BeginPreloadBatch(), 1);
    AddPreloadRange(ref_, 200, 210);
    EXPECT_EQ(CancelPreloadBatch(), 1);
    EXPECT_EQ(CommitPreloadBatch(), 1);
    EXPECT_FALSE(ref_->IsRegionLoaded(200, 210));
    hole->Release();
}

TEST_F(FileRefMemoryTest, LoadsWithoutLockableMemory) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_MEMLOCK, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &none), 0);
    const int loaded = ref_->LoadRegion(0, 1000);
    ASSERT_EQ(setrlimit(RLIMIT_MEMLOCK, &saved), 0);
    ASSERT_EQ(loaded, 1);
    ExpectRamp(0, 0, 1000);
}

}  // namespace
