// Data blocks: counted references on their file's record, binding to a file,
// format access with and without a file, and fitting to a file that shrank.
#include "audio/data/region.h"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/data/aud_event_imp.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

using file_ref_test::FileRefFixture;

// Gives a test its own document and a mono file of 1000 frames, the length that the fitting cases
// below are worked out against.
class RegionTest : public FileRefFixture {
protected:
    void SetUp() override {
        FileRefFixture::SetUp();
        doc_ = NewDocument();
        path_ = MonoWave("take.wav", 1000);
    }
    void TearDown() override {
        FileRefFixture::TearDown();
        doc_->Delete();
    }
    CAudDocument* doc_ = nullptr;
    std::u16string path_;
};

TEST_F(RegionTest, BlocksShareTheirFilesRecord) {
    CRegion block;
    // Values other than the bound ones are put in first, so the checks below show that binding
    // resets the start and takes the length from the file.
    block.start = 7;
    block.length = 3;
    ASSERT_EQ(block.BindToFile(doc_, path_.c_str()), 1);
    CFileRef* ref = block.GetFile();
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(block.start, 0);
    EXPECT_EQ(block.fileOffset, 0);
    EXPECT_EQ(block.length, 1000);
    EXPECT_EQ(ref->GetRefCount(), 1u);

    // The block holds the sole reference here, so a self-assignment that released before it
    // acquired would drop the record it is about to keep.
    CRegion& alias = block;
    block = alias;
    EXPECT_EQ(ref->GetRefCount(), 1u);
    {
        // The count follows the holders: block and copy make 2, other makes 3, and the move hands
        // a reference over without adding one. The event and its twin bring it to 5, and leaving
        // the scope takes it back to 1.
        CRegion copy(block);
        EXPECT_EQ(ref->GetRefCount(), 2u);
        CRegion other;
        other = copy;
        EXPECT_EQ(ref->GetRefCount(), 3u);
        CRegion moved(std::move(other));
        EXPECT_EQ(ref->GetRefCount(), 3u);
        EXPECT_EQ(other.GetFile(), nullptr);
        CAudEventImp imp;
        ASSERT_TRUE(imp.InsertBlock(block, 0));
        CAudEventImp twin(imp);
        EXPECT_EQ(ref->GetRefCount(), 5u);
    }
    EXPECT_EQ(ref->GetRefCount(), 1u);

    // Binding again hands the old record back; the last one goes with it.
    const std::u16string second = MonoWave("second.wav", 20);
    ASSERT_EQ(block.BindToFile(doc_, second.c_str()), 1);
    EXPECT_EQ(block.length, 20);
    EXPECT_EQ(CFileRef::GetListCount(), 1);

    // A missing file binds to a record without a file; a refused one fails.
    ASSERT_EQ(block.BindToFile(doc_, Path("gone.wav").c_str()), 1);
    EXPECT_EQ(block.length, 0);
    const std::u16string fast = MonoWave("fast.wav", 20, 96000);
    // The document now runs at 44100 Hz, which makes the 96000 Hz file the refused one. The failed
    // binding leaves the block on the record of the missing file, as the lookup at the end shows.
    ASSERT_TRUE(doc_->SetSampleRate(44100, false));
    EXPECT_EQ(block.BindToFile(doc_, fast.c_str()), 0);
    WCHAR full[PATH_MAX];
    EXPECT_EQ(CFileRef::Find(Path("gone.wav").c_str(), full, PATH_MAX), block.GetFile());
}

TEST_F(RegionTest, FormatWithAndWithoutAFile) {
    CRegion silence;
    unsigned char format[18];
    // A non-zero fill proves that the zeros come from the call and that it clears the full 18
    // bytes.
    std::memset(format, 0xAB, sizeof format);
    EXPECT_EQ(silence.GetBlockFormat(format, sizeof format), 1);
    for (unsigned char byte : format)
        EXPECT_EQ(byte, 0);
    EXPECT_EQ(silence.GetBlockFormatPtr(), nullptr);
    const WAVEFORMATEX pcm = file_ref_test::PcmFormat(1, 44100, 16);
    EXPECT_EQ(silence.SetBlockFormat(&pcm), 0);

    CRegion block;
    ASSERT_EQ(block.BindToFile(doc_, path_.c_str()), 1);
    WAVEFORMATEX got{};
    EXPECT_EQ(block.GetBlockFormat(&got, 18), 1);
    EXPECT_EQ(got.nSamplesPerSec, 44100u);
    EXPECT_EQ(got.nChannels, 1);
    ASSERT_NE(block.GetBlockFormatPtr(), nullptr);
    EXPECT_EQ(block.GetBlockFormatPtr()->wBitsPerSample, 16);
}

TEST_F(RegionTest, BlocksAreFittedToTheirFile) {
    struct Case {
        std::int32_t start;
        std::int32_t offset;
        std::int32_t length;
        int fits;
        std::int32_t cutStart;
        std::int32_t cutLength;
        std::int32_t keptLength;
    };
    // For the second case the file has 1000 - 900 = 100 frames left, so 100 stay in the block; the
    // cut part begins at 40 + 100 = 140 and is 200 - 100 = 100 long. With nothing left in the
    // file, the cut part is the whole block and starts where the block does.
    const Case cases[] = {
        {0, 0, 1000, 1, -7, -7, 1000},     // the whole file
        {40, 900, 200, 0, 140, 100, 100},  // ends 100 frames past the end
        {10, 1000, 5, 0, 10, 5, 0},        // starts at the end
        {10, 1200, 50, 0, 10, 50, 0},      // starts past the end
        {10, -1, 50, 0, -7, -7, 50},       // no file offset
    };
    CRegion bound;
    ASSERT_EQ(bound.BindToFile(doc_, path_.c_str()), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        CRegion block(bound);
        block.start = c.start;
        block.fileOffset = c.offset;
        block.length = c.length;
        // The value -7 marks outputs that must stay untouched when the block fits.
        std::int32_t cutStart = -7;
        std::int32_t cutLength = -7;
        EXPECT_EQ(block.ClipToFileLength(&cutStart, &cutLength), c.fits);
        EXPECT_EQ(cutStart, c.cutStart);
        EXPECT_EQ(cutLength, c.cutLength);
        EXPECT_EQ(block.length, c.keptLength);
    }
    // Without a file there is no length to fit to, so even offset 5000 passes, and null outputs
    // are accepted.
    CRegion silence;
    silence.fileOffset = 5000;
    silence.length = 10;
    EXPECT_EQ(silence.ClipToFileLength(nullptr, nullptr), 1);
    EXPECT_EQ(silence.length, 10);
}

}  // namespace
