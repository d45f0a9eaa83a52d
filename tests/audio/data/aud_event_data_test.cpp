// Reading a clip's samples in every mode, the range edits over real wave
// files, the block-list operations, the playback ratio and the batch bracket
// of offline edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_input_ports.h"
#include "resources/string_table.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

// Builds clips over small wave files with known sample values, edits them, and compares what the
// read functions return with the expected values. A clip is a list of blocks that refer to ranges
// of files through shared, counted records, so cutting, copying and inserting are checked both by
// the block list and by the audio that comes out. The fixture makes the documents and deletes them
// at teardown, while the clips are freed by their smart pointer. Further tests cover playback
// ratio, loading, batch edits, labels and input ports.
struct DataClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using DataClipPtr = std::unique_ptr<CAudEvent, DataClipDeleter>;

class AudEventData : public file_ref_test::FileRefFixture {
protected:
    // The clips are locals of the test bodies and are already destroyed here, so none of them
    // outlives the document it was bound to.
    void TearDown() override {
        FileRefFixture::TearDown();
        for (CAudDocument* doc : docs_)
            doc->Delete();
    }
    // Each call makes a further document, which the fixture deletes at teardown; a test must not
    // delete it itself.
    CAudDocument* Doc(std::int32_t bits = 16) {
        docs_.push_back(NewDocument(44100, bits));
        return docs_.back();
    }
    // A clip of one block covering the whole file.
    DataClipPtr WholeFile(CAudDocument* doc, const std::u16string& path) {
        // The list gets a copy of the local block, so the clip keeps its own hold on the file
        // record after this function returns. A failed bind is reported but does not stop the
        // test.
        DataClipPtr clip(CAudEvent::Create());
        CRegion block;
        EXPECT_EQ(block.BindToFile(doc, path.c_str()), 1);
        clip->GetImp()->SetBlocks({block});
        return clip;
    }
    // A wave of 16- or 24-bit samples with the given values, one channel.
    std::u16string ValueWave(const std::string& leaf, std::uint16_t bits,
                             const std::vector<std::int32_t>& values) {
        // The waves have one channel, so the number of values is also the number of frames.
        const std::u16string path = Path(leaf);
        file_ref_test::WriteWave(path, file_ref_test::PcmFormat(1, 44100, bits),
                                 static_cast<std::int32_t>(values.size()),
                                 [&](std::int64_t i) { return values[std::size_t(i)]; });
        return path;
    }
    static std::vector<std::int16_t> Raw16(const CAudEvent& clip) {
        // Sized for one 16-bit value per frame and channel. The raw read does no conversion, so
        // this helper is for 16-bit clips; wider samples would not fit the buffer.
        std::vector<std::int16_t> out(std::size_t(clip.GetLength()) * clip.GetChannelCount());
        EXPECT_EQ(clip.ReadRawSamples(0, clip.GetLength(), out.data()), 1);
        return out;
    }
    // The end is exclusive: Ramp(0, 3) gives 0, 1, 2. This matches the MonoWave files, where each
    // sample holds its own frame number, so a wrong offset shows up as a wrong value.
    static std::vector<std::int16_t> Ramp(std::int32_t from, std::int32_t to) {
        std::vector<std::int16_t> out;
        for (std::int32_t v = from; v < to; ++v)
            out.push_back(static_cast<std::int16_t>(v));
        return out;
    }
    static std::vector<std::int16_t> Cat(std::initializer_list<std::vector<std::int16_t>> parts) {
        std::vector<std::int16_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    }

    std::vector<CAudDocument*> docs_;
};

TEST_F(AudEventData, CreatedClipIsEmptyMonoAndCentred) {
    DataClipPtr clip(CAudEvent::Create());
    EXPECT_EQ(clip->GetLength(), 0);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_FALSE(clip->IsPanned());
    EXPECT_EQ(clip->GetImp()->GetFormat(), nullptr);
    // A clip without a format accepts any format, here stereo although its own channel count reads
    // 1.
    EXPECT_TRUE(clip->GetImp()->FormatMatches(file_ref_test::PcmFormat(2, 48000, 24)));
    EXPECT_EQ(clip->GetBroadcastTimeReference(), -1);
    clip->SetPan(0.25f);
    EXPECT_TRUE(clip->IsPanned());
}

TEST_F(AudEventData, CutAndInsertOverAFile) {
    CAudDocument* doc = Doc();
    const std::u16string take = MonoWave("take.wav", 1000);
    DataClipPtr clip = WholeFile(doc, take);
    EXPECT_EQ(std::u16string(clip->GetBlockSourceFile(0)), clip->GetBlock(0).file->GetPath());

    // Into itself at its length: the clip twice.
    ASSERT_EQ(clip->InsertEvent(1000, *clip), 1);
    EXPECT_EQ(Raw16(*clip), Cat({Ramp(0, 1000), Ramp(0, 1000)}));

    // Into itself inside a block: before p, the whole former clip, from p.
    DataClipPtr inner = WholeFile(doc, take);
    // The block is split at 300 and the former clip goes between the halves: 300 + 1000 + 700
    // frames in three blocks.
    ASSERT_EQ(inner->InsertEvent(300, *inner), 1);
    EXPECT_EQ(inner->GetBlockCount(), 3);
    EXPECT_EQ(Raw16(*inner), Cat({Ramp(0, 300), Ramp(0, 1000), Ramp(300, 1000)}));

    // Cutting all of it moves every block into the other clip.
    DataClipPtr moved(CAudEvent::Create());
    // The end of the range is exclusive, so 0 to the length takes the whole clip and leaves the
    // source without blocks.
    ASSERT_EQ(inner->CutRange(0, inner->GetLength(), moved.get()), 1);
    EXPECT_EQ(inner->GetBlockCount(), 0);
    EXPECT_EQ(moved->GetBlockCount(), 3);
    EXPECT_EQ(moved->GetBlock(0).start, 0);
    EXPECT_EQ(Raw16(*moved), Cat({Ramp(0, 300), Ramp(0, 1000), Ramp(300, 1000)}));

    // Copying a range across blocks trims both ends; the source is unchanged.
    DataClipPtr part(CAudEvent::Create());
    // The blocks start at 0, 300 and 1300. Frames 250 to 1350 take the last 50 of the first, the
    // whole second, and the first 50 of the third, which begins at file frame 300: 1100 frames
    // together.
    ASSERT_EQ(moved->CopyRange(250, 1350, part.get()), 1);
    EXPECT_EQ(moved->GetLength(), 2000);
    EXPECT_EQ(part->GetBlockCount(), 3);
    EXPECT_EQ(Raw16(*part), Cat({Ramp(250, 300), Ramp(0, 1000), Ramp(300, 350)}));
    // Unlike InsertEvent, copying into the clip itself is refused. So is a range that ends one
    // frame past the length of 2000; it is not shortened to fit.
    EXPECT_EQ(moved->CopyRange(0, 10, moved.get()), 0);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
    EXPECT_EQ(moved->CopyRange(0, 2001, part.get()), 0);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
}

TEST_F(AudEventData, InsertOfAnotherFormatChangesNothing) {
    CAudDocument* doc = Doc();
    DataClipPtr mono = WholeFile(doc, MonoWave("mono.wav", 100));
    const std::u16string stereoPath = Path("stereo.wav");
    file_ref_test::WriteWave(stereoPath, file_ref_test::PcmFormat(2, 44100, 16), 50,
                             [](std::int64_t i) { return static_cast<std::int32_t>(i); });
    DataClipPtr stereo = WholeFile(doc, stereoPath);
    EXPECT_EQ(stereo->GetChannelCount(), 2);
    // The refusal has to come before the block is split at 40, or the block count below would no
    // longer be 1.
    EXPECT_EQ(mono->InsertEvent(40, *stereo), 0);
    EXPECT_EQ(TakeLastAudioError(), static_cast<HRESULT>(0x8CA00020));
    EXPECT_EQ(mono->GetBlockCount(), 1);
    EXPECT_EQ(Raw16(*mono), Ramp(0, 100));
    // Position 100, the length, would append; 101 lies outside the clip.
    EXPECT_EQ(mono->InsertEvent(101, *mono), 0);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);
    // Silence has no format and goes into any clip.
    DataClipPtr silence(CAudEvent::Create());
    ASSERT_EQ(silence->InsertSilence(0, 5), 1);
    EXPECT_TRUE(silence->HasDataWithoutFormat());
    EXPECT_FALSE(mono->HasDataWithoutFormat());
    ASSERT_EQ(mono->InsertEvent(40, *silence), 1);
    EXPECT_EQ(Raw16(*mono), Cat({Ramp(0, 40), std::vector<std::int16_t>(5, 0), Ramp(40, 100)}));
}

TEST_F(AudEventData, BlockMarksCoverEveryBlockAndFollowEdits) {
    DataClipPtr clip(CAudEvent::Create());
    EXPECT_FALSE(clip->TestBlockMarks(0));  // no blocks
    clip->SetAllBlockMarks(1);              // nothing to mark, no fault
    CAudDocument* doc = Doc();
    clip = WholeFile(doc, MonoWave("marks.wav", 100));
    // Silence put inside the block splits it, so there are three blocks to mark.
    ASSERT_EQ(clip->InsertSilence(50, 10), 1);
    ASSERT_EQ(clip->GetBlockCount(), 3);
    EXPECT_FALSE(clip->TestBlockMarks(0x4));
    // 0x6 sets the bits 0x2 and 0x4 on the blocks. A test passes when every block has all the bits
    // asked for, so 0x5 fails for lack of 0x1.
    clip->SetAllBlockMarks(0x6);
    EXPECT_TRUE(clip->TestBlockMarks(0x4));
    EXPECT_TRUE(clip->TestBlockMarks(0x6));
    EXPECT_FALSE(clip->TestBlockMarks(0x5));  // one bit missing
    // A block added afterwards is unmarked, so the clip no longer passes;
    // a copy keeps the marks of its blocks.
    DataClipPtr copy(CAudEvent::Clone(clip.get()));
    ASSERT_EQ(clip->InsertSilence(0, 5), 1);
    EXPECT_FALSE(clip->TestBlockMarks(0x4));
    EXPECT_TRUE(copy->TestBlockMarks(0x6));
    // Setting marks replaces the old ones rather than adding to them, so 0 removes both bits.
    clip->SetAllBlockMarks(0);
    EXPECT_FALSE(clip->TestBlockMarks(0x2));
    // A mask of 0 asks for no bit and passes here, whereas the clip without blocks at the top
    // fails even that.
    EXPECT_TRUE(clip->TestBlockMarks(0));
}

TEST_F(AudEventData, SilenceReadsAsZerosInEveryMode) {
    DataClipPtr empty(CAudEvent::Create());
    ASSERT_EQ(empty->InsertSilence(0, 100), 1);
    // Filled with a value other than zero, so the zeros found afterwards must have been written by
    // the read.
    std::vector<float> floats(100, 7.0f);
    ASSERT_EQ(empty->ReadFloatSamples(0, 100, floats.data()), 1);
    EXPECT_EQ(floats, std::vector<float>(100, 0.0f));

    // A silent 10-frame block between two stretches of a file.
    CAudDocument* doc = Doc();
    DataClipPtr clip = WholeFile(doc, ValueWave("v.wav", 16, std::vector<std::int32_t>(40, 1000)));
    ASSERT_EQ(clip->InsertSilence(20, 10), 1);
    ASSERT_EQ(clip->GetBlockCount(), 3);
    // The buffers hold 50 entries, but frames 15 to 35 are just 20, so entries from 20 on must
    // keep their 99.
    std::vector<std::int16_t> raw(50, 99);
    ASSERT_EQ(clip->ReadRawSamples(15, 35, raw.data()), 1);
    std::vector<std::int32_t> ints(50, 99);
    ASSERT_EQ(clip->ReadInt32Samples(15, 35, ints.data()), 1);
    std::vector<float> flts(50, 99.0f);
    ASSERT_EQ(clip->ReadFloatSamples(15, 35, flts.data()), 1);
    std::vector<std::int16_t> shorts(50, 99);
    ASSERT_EQ(clip->ReadInt16Samples(15, 35, shorts.data()), 1);
    for (int i = 0; i < 20; ++i) {
        // Silence covers clip frames 20 to 30; the read starts at 15, which puts it at buffer
        // positions 5 to 14.
        const bool silent = i >= 5 && i < 15;
        SCOPED_TRACE(i);
        EXPECT_EQ(raw[std::size_t(i)], silent ? 0 : 1000);
        // 16-bit samples move to the top half of the 32-bit value, a factor of 65536, while floats
        // are scaled by 1/32768.
        EXPECT_EQ(ints[std::size_t(i)], silent ? 0 : 1000 * 65536);
        EXPECT_EQ(flts[std::size_t(i)], silent ? 0.0f : 1000.0f / 32768.0f);
        EXPECT_EQ(shorts[std::size_t(i)], silent ? 0 : 1000);
    }
    // Nothing behind the range is written.
    EXPECT_EQ(raw[20], 99);
    EXPECT_EQ(ints[20], 99);
}

TEST_F(AudEventData, ConversionsOf16And24BitData) {
    // The ends of the 16-bit range and the values around zero: -32768 becomes exactly -1.0, and
    // 32767 stays just below 1.0.
    const std::vector<std::int32_t> v16 = {-32768, -1, 0, 1, 32767};
    DataClipPtr c16 = WholeFile(Doc(16), ValueWave("s16.wav", 16, v16));
    std::vector<std::int32_t> ints(5);
    std::vector<float> floats(5);
    ASSERT_EQ(c16->ReadInt32Samples(0, 5, ints.data()), 1);
    ASSERT_EQ(c16->ReadFloatSamples(0, 5, floats.data()), 1);
    for (std::size_t i = 0; i < v16.size(); ++i) {
        EXPECT_EQ(ints[i], v16[i] * 65536);
        EXPECT_EQ(floats[i], static_cast<float>(v16[i] / 32768.0));
    }
    EXPECT_EQ(floats[0], -1.0f);

    std::vector<std::int32_t> v24(5000);
    // With 5000 values the product reaches at most 4999 * 1677 = 8383323, so the samples climb
    // from the 24-bit minimum to -5285. The two entries set below add the maximum and -1.
    for (std::size_t i = 0; i < v24.size(); ++i)
        v24[i] = static_cast<std::int32_t>(i * 1677) % 16777216 - 8388608;
    v24[1] = 8388607;
    v24[2] = -1;
    DataClipPtr c24 = WholeFile(Doc(24), ValueWave("s24.wav", 24, v24));
    std::vector<std::int32_t> wide(5000);
    ASSERT_EQ(c24->ReadInt32Samples(0, 5000, wide.data()), 1);
    // 24-bit samples are widened by 8 bits: 8388607 becomes 2147483392, which still fits.
    for (std::size_t i = 0; i < v24.size(); ++i)
        ASSERT_EQ(wide[i], v24[i] * 256) << i;

    // 16-bit copies of 24-bit data are converted through at most 4096 frames.
    std::vector<std::int16_t> shorts(4097, 5);
    // Clears any earlier error first, so the S_OK below shows that the refusal of 4097 frames sets
    // none.
    TakeLastAudioError();
    EXPECT_EQ(c24->ReadInt16Samples(0, 4097, shorts.data()), 0);
    EXPECT_EQ(TakeLastAudioError(), S_OK);
    // The range 1 to 4097 is exactly 4096 frames and passes. It starts at frame 1, so shorts[i]
    // comes from v24[i + 1].
    ASSERT_EQ(c24->ReadInt16Samples(1, 4097, shorts.data()), 1);
    EXPECT_EQ(shorts[0], 32767);  // 8388607 / 256 rounds up and saturates
    EXPECT_EQ(shorts[1], 0);      // -1 / 256 rounds to 0
    for (std::size_t i = 2; i < 4096; ++i)
        ASSERT_EQ(shorts[i], std::clamp<std::int32_t>(static_cast<std::int32_t>(std::lrint(
                                                          v24[i + 1] / 256.0)),
                                                      -32768, 32767))
            << i;
    // The 4097th entry lies behind the range and keeps its first value.
    EXPECT_EQ(shorts[4096], 5);
}

TEST_F(AudEventData, FileShortenedOnDiskReadsZerosAndReportsIt) {
    CAudDocument* doc = Doc();
    const std::u16string path = ValueWave("short.wav", 16, std::vector<std::int32_t>(1000, 300));
    DataClipPtr clip = WholeFile(doc, path);
    // The samples are the file's last 2000 bytes; keep 900 frames of them.
    const auto size = std::filesystem::file_size(platform::text::toUtf8(path));
    ASSERT_GT(size, 2000u);
    // 200 bytes are 100 frames of 16-bit mono, so 900 of the 1000 frames remain.
    std::filesystem::resize_file(platform::text::toUtf8(path), size - 200);
    std::vector<float> out(1000, 9.0f);
    // The read returns 0 yet still fills the whole buffer: the 900 frames that exist, then zeros
    // in place of the 9.0 set above. A caller can use the buffer in spite of the failure.
    EXPECT_EQ(clip->ReadFloatSamples(0, 1000, out.data()), 0);
    EXPECT_EQ(TakeLastAudioError(), static_cast<HRESULT>(0x8CA00105));
    for (std::size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out[i], i < 900 ? 300.0f / 32768.0f : 0.0f) << i;
    EXPECT_EQ(out[0], 300.0f / 32768.0f);
}

TEST_F(AudEventData, SplitKeepsTheAudio) {
    CAudDocument* doc = Doc();
    DataClipPtr clip = WholeFile(doc, MonoWave("take.wav", 1000));
    CAudEventImp& imp = *clip->GetImp();
    // The result is the index of the block that now starts at the given position, here 1.
    EXPECT_EQ(imp.SplitAt(400, 0), 1);
    ASSERT_EQ(imp.GetBlockCount(), 2);
    EXPECT_EQ(imp.GetBlock(1).fileOffset - imp.GetBlock(0).fileOffset, 400);
    EXPECT_EQ(imp.GetBlock(0).length + imp.GetBlock(1).length, 1000);
    EXPECT_EQ(imp.GetBlock(1).start, 400);
    EXPECT_EQ(Raw16(*clip), Ramp(0, 1000));
    // Both blocks share the record: the region holds one count each.
    EXPECT_EQ(imp.GetBlock(0).file, imp.GetBlock(1).file);
    EXPECT_EQ(imp.GetBlock(0).file->GetRefCount(), 2u);
    // At the length, with room for two: the old count, two empty slots behind.
    EXPECT_EQ(imp.SplitAt(1000, 2), 2);
    ASSERT_EQ(imp.GetBlockCount(), 4);
    EXPECT_EQ(imp.GetBlock(3).file, nullptr);
    EXPECT_EQ(imp.GetBlock(3).length, 0);
    // Dropping the two empty slots leaves the count at 2, as they held no record.
    ASSERT_TRUE(imp.SetSize(2));
    EXPECT_EQ(imp.GetBlock(0).file->GetRefCount(), 2u);
    // Copying over the own list keeps the counts right.
    ASSERT_TRUE(imp.CopyBlocks(1, imp, 0, 2));
    ASSERT_EQ(imp.GetBlockCount(), 3);
    EXPECT_EQ(imp.GetBlock(0).file->GetRefCount(), 3u);
    // The copied blocks bring their old start positions along. Renumbering from index 0 makes them
    // consecutive again, at 0, 400 and 800, before the clip is read.
    imp.Renumber(0);
    EXPECT_EQ(Raw16(*clip), Cat({Ramp(0, 400), Ramp(0, 1000)}));
}

TEST(AudEventImpRatio, PlaybackRatioFollowsTheKey) {
    CAudEventImp imp;
    // The two factors multiply to 0.75, the ratio expected when the key adds no shift.
    imp.pitchRatio = 1.5;
    imp.ratioFactor = 0.5;
    struct Case {
        std::uint32_t rootFlag;
        std::int32_t root;
        std::int32_t key;
        double semitones;
    };
    // The shift is key minus root, folded into -6 to 5 semitones: 7 - 0 becomes -5, 9 - 3 = 6
    // becomes -6, and 2 - 9 = -7 becomes 5. A negative root or key, or a flag of 0, means no
    // shift.
    const Case cases[] = {
        {1, 0, 7, -5.0}, {1, 0, 5, 5.0},  {1, 0, -1, 0.0}, {1, 0, 0, 0.0},
        {1, 3, 9, -6.0}, {1, 9, 2, 5.0},  {1, -1, 4, 0.0}, {0, 0, 7, 0.0},
    };
    for (const Case& c : cases) {
        imp.rootNoteFlag = c.rootFlag;
        imp.rootPitchClass = c.root;
        EXPECT_DOUBLE_EQ(imp.GetPlaybackRatio(c.key), 0.75 * std::pow(2.0, c.semitones / 12.0))
            << c.root << " " << c.key;
    }
}

TEST_F(AudEventData, LoadsTheFirstBlockIntoMemory) {
    CAudDocument* doc = Doc();
    DataClipPtr clip = WholeFile(doc, MonoWave("take.wav", 500));
    // Splitting at 100 makes the first block shorter than the file, so the test can tell loading
    // that block from loading everything.
    ASSERT_EQ(clip->GetImp()->SplitAt(100, 0), 1);
    EXPECT_FALSE(clip->IsLoadedInMemory());
    EXPECT_EQ(clip->GetLoadProgress(), 1);
    EXPECT_EQ(clip->LoadIntoMemory(false), 1);
    EXPECT_TRUE(clip->IsLoadedInMemory());
    // The loaded region ends exactly with the first block: frames 0 to 100 are in memory, one
    // frame more is not.
    EXPECT_TRUE(clip->GetBlock(0).file->IsRegionLoaded(0, 100));
    EXPECT_FALSE(clip->GetBlock(0).file->IsRegionLoaded(0, 101));
    // A result of 0 does not have to mean a failure; it also comes back when there is nothing left
    // to load.
    EXPECT_EQ(clip->LoadIntoMemory(false), 0);  // already there
    DataClipPtr silent(CAudEvent::Create());
    EXPECT_EQ(silent->LoadIntoMemory(false), 0);
    EXPECT_EQ(silent->GetLoadProgress(), 0);
}

TEST_F(AudEventData, NestedBatchEditsShareTheScratchFiles) {
    CAudDocument* doc = Doc();
    ASSERT_TRUE(doc->SetAudioFolder(Path("").c_str()));
    EXPECT_EQ(GetAudioBatchFile(0), nullptr);
    // The record count depends on what else is listed, so the checks below compare with this
    // value.
    const std::int32_t before = CFileRef::GetListCount();
    ASSERT_EQ(BeginAudioBatchEdit(doc), 1);
    CFileRef* first = GetAudioBatchFile(0);
    CFileRef* second = GetAudioBatchFile(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The paths are copied now because the first record is released when the batch ends, and its
    // pointer must not be used after that.
    const std::u16string firstPath = first->GetPath();
    const std::u16string secondPath = second->GetPath();
    EXPECT_NE(platform::text::toUtf8(firstPath).find("/FX"), std::string::npos);
    // The inner bracket gets the same two files: the record count stays at two above the start.
    ASSERT_EQ(BeginAudioBatchEdit(doc), 1);
    EXPECT_EQ(GetAudioBatchFile(0), first);
    EXPECT_EQ(CFileRef::GetListCount(), before + 2);

    // The processing writes the second file and a block takes it.
    const WAVEFORMATEX format = file_ref_test::PcmFormat(1, 44100, 16);
    ASSERT_EQ(second->GetFile()->SetFormat(&format), S_OK);
    const std::int16_t samples[4] = {1, 2, 3, 4};
    ASSERT_EQ(second->GetFile()->Write(samples, 4), 4);
    // Marks the second file, index 1, as written. The first is left unmarked and is deleted at the
    // end of the batch.
    MarkAudioBatchFileWritten(1);
    CRegion block;
    // The block takes its own hold on the record, which keeps the second file listed and usable
    // after the batch has let go of it.
    block.SetFile(second);
    block.fileOffset = 0;
    block.length = 4;

    // This closes the inner bracket alone, so the files stay available and open; the next call
    // ends the batch.
    ASSERT_EQ(EndAudioBatchEdit(), 1);
    EXPECT_EQ(GetAudioBatchFile(0), first);
    EXPECT_TRUE(first->GetFile()->IsOpen());
    ASSERT_EQ(EndAudioBatchEdit(), 1);
    EXPECT_EQ(GetAudioBatchFile(0), nullptr);
    EXPECT_FALSE(Exists(firstPath));  // never written: released and deleted
    EXPECT_TRUE(Exists(secondPath));
    // The one record left over is the second file's, held by the block.
    EXPECT_EQ(CFileRef::GetListCount(), before + 1);
    ASSERT_TRUE(second->GetFile()->IsOpen());
    DataClipPtr clip(CAudEvent::Create());
    clip->GetImp()->SetBlocks({block});
    std::int16_t back[4] = {};
    ASSERT_EQ(clip->ReadRawSamples(0, 4, back), 1);
    EXPECT_EQ(std::memcmp(back, samples, sizeof back), 0);
    EXPECT_EQ(EndAudioBatchEdit(), 0);  // no bracket open
}

TEST(AudEventLabels, IndexedLabelsWrapAndNegativeIndexesShowDashes) {
    const std::uint32_t table[] = {27022, 27019, 27010, 27011, 27020, 27021, 27012,
                                   27013, 27014, 27015, 27016, 27017, 27018, 27026};
    std::vector<std::u16string> seen;
    for (std::int32_t i = 0; i < 14; ++i) {
        WCHAR buffer[64] = {};
        ASSERT_EQ(CAudEvent::LoadIndexedLabel(i, buffer, 64), 1);
        const std::u16string text = resources::loadString(table[i]);
        ASSERT_FALSE(text.empty()) << table[i];
        EXPECT_EQ(std::u16string(buffer), text) << i;
        seen.push_back(text);
        // The index wraps at 14.
        WCHAR wrapped[64] = {};
        // 28 is two full turns, so the same label must come back.
        CAudEvent::LoadIndexedLabel(i + 28, wrapped, 64);
        EXPECT_EQ(std::u16string(wrapped), text) << i;
    }
    // std::unique drops equal neighbours only, so the labels have to be sorted first for
    // duplicates to be found.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());  // all different

    struct Case {
        std::int32_t index;
        std::u16string expected;
    };
    // The remainder keeps the sign of the index: -15 % 14 is -1 and shows dashes, while -14 and
    // -28 leave 0 and show the first label.
    const Case cases[] = {{-1, u"---"}, {-13, u"---"}, {-15, u"---"},
                          {-14, resources::loadString(27022)},  // remainder 0
                          {-28, resources::loadString(27022)}};
    for (const Case& c : cases) {
        WCHAR buffer[64];
        // The buffer starts without a terminator, so the comparison works only if the call writes
        // one.
        std::fill(std::begin(buffer), std::end(buffer), u'x');
        EXPECT_EQ(CAudEvent::LoadIndexedLabel(c.index, buffer, 64), 1);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.index;
    }
    // A small buffer is cut, never overrun.
    WCHAR tiny[3] = {u'x', u'x', u'x'};
    // The size includes the terminator: 2 leaves room for one dash and the zero. The cut text
    // still returns 1, and the third character stays untouched.
    EXPECT_EQ(CAudEvent::LoadIndexedLabel(-1, tiny, 2), 1);
    EXPECT_EQ(tiny[0], u'-');
    EXPECT_EQ(tiny[1], 0);
    EXPECT_EQ(tiny[2], u'x');
}

TEST_F(AudEventData, InputPortQueriesWithAndWithoutEngine) {
    const std::u16string none = resources::loadString(27066);
    ASSERT_FALSE(none.empty());
    // No audio layer exists yet, so the queries have to answer with neutral values: empty names,
    // zero counts, -1 for a mapping, and an accepted pair.
    EXPECT_EQ(std::u16string(GetAudioInputPortLabel(-1)), none);
    EXPECT_EQ(std::u16string(GetAudioInputPortName(0)), u"");
    EXPECT_EQ(GetAudioInputPortWidth(0), 0);
    EXPECT_EQ(GetAudioInputChannelCount(), 0);
    EXPECT_EQ(GetAudioInputDeviceCount(), 0);
    EXPECT_EQ(MapAudioInputPort(0), -1);
    EXPECT_TRUE(CheckAudioInputPair(0, 1));

    // The fake layer stays in place for the rest of the test. Until ports are added below, index 0
    // still has an empty label.
    file_ref_test::ScopedFakeAudioLayer layer;
    EXPECT_EQ(std::u16string(GetAudioInputPortLabel(-1)), none);
    EXPECT_EQ(std::u16string(GetAudioInputPortLabel(0)), u"");
    auto& engine = layer.Engine();
    // Each port gives its width, device, name and mapped number, so the second is one channel wide
    // on device 1 and maps to 12.
    engine.inputs = {{2, 0, u"In 1/2", 10}, {1, 1, u"Mic", 12}};
    engine.enabledChannels = 3;
    engine.deviceCount = 2;
    engine.refusedPairs = {{0, 1}};
    EXPECT_EQ(GetAudioInputChannelCount(), 3);
    EXPECT_EQ(GetAudioInputDeviceCount(), 2);
    EXPECT_EQ(GetAudioInputPortWidth(0), 2);
    EXPECT_EQ(GetAudioInputPortDevice(1), 1);
    EXPECT_EQ(std::u16string(GetAudioInputPortName(1)), u"Mic");
    // The name buffer is cleared between calls, and -1 still shows the text.
    EXPECT_EQ(std::u16string(GetAudioInputPortLabel(0)), u"In 1/2");
    EXPECT_EQ(std::u16string(GetAudioInputPortLabel(1)), u"Mic");
    // An index past the last port gives an empty label, and -1 when mapped.
    EXPECT_EQ(std::u16string(GetAudioInputPortLabel(5)), u"");
    EXPECT_EQ(std::u16string(GetAudioInputPortLabel(-1)), none);
    EXPECT_EQ(MapAudioInputPort(1), 12);
    EXPECT_EQ(MapAudioInputPort(7), -1);
    // The order within a pair matters: 0 with 1 is refused, 1 with 0 is not.
    EXPECT_FALSE(CheckAudioInputPair(0, 1));
    EXPECT_TRUE(CheckAudioInputPair(1, 0));
}

}  // namespace
