// Converting a project's audio between 16 and 24 bits: used stretches copied
// once and gaps left behind, one file per width, the silent file of a
// project without clips, a round trip that gives the samples back, a cancel
// and the failures that leave every block as it was.
#include "audio/data/aud_format_conversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_progress.h"
#include "audio/data/aud_prompt.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

// Runs the 16/24-bit conversion on generated wave files and checks the clips' blocks, the samples
// read back and the files on disk. Each conversion follows one order: BeginFormatConversion names
// the target files and width, AddEventToConversion registers clips, and RunFormatConversion does
// the work and ends the pending state. That state is global, as are the prompt and the progress
// sink, so the fixture resets both pointers after each test. Clips are built from blocks that
// point into wave files, and a successful run points those blocks at the new files.
struct ConvClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using ConvClipPtr = std::unique_ptr<CAudEvent, ConvClipDeleter>;

// Records the text and icon of each message, so a test can check that the user was told. The
// questions are answered with false and nothing waits for input.
class ConvPrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR* text, std::uint32_t icon, std::int32_t) override {
        texts.emplace_back(text);
        icons.push_back(icon);
    }
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    std::vector<std::u16string> texts;
    std::vector<std::uint32_t> icons;
};

// Lets the opening report (done == 0) pass and answers 0 to any report with progress, so the
// cancel arrives once the run is under way and not before it starts.
class ConvCancel final : public CAudProgressAdvise {
public:
    int OnProgress(std::int64_t done, std::int64_t, const WCHAR*, const WCHAR*,
                   std::uint32_t) override {
        return done == 0 ? 1 : 0;  // the first step's report cancels
    }
};

class AudFormatConversionTest : public file_ref_test::FileRefFixture {
protected:
    // A prompt or sink installed by a test is a local of its body, so the global pointers must be
    // cleared before another test runs. The clips go before the base teardown because their blocks
    // still refer to wave files.
    void TearDown() override {
        clips_.clear();
        SetAudUserPrompt(nullptr);
        SetAudProgressAdvise(nullptr);
        FileRefFixture::TearDown();
    }

    // A wave whose sample i (over all channels) holds value(i).
    std::u16string Wave(const std::string& leaf, std::uint16_t channels, std::uint32_t rate,
                        std::uint16_t bits, std::int32_t frames,
                        std::int32_t (*value)(std::int64_t)) {
        const std::u16string path = Path(leaf);
        file_ref_test::WriteWave(path, file_ref_test::PcmFormat(channels, rate, bits), frames,
                                 value);
        return path;
    }
    // A clip of blocks (file, offset, length); an empty file is silence.
    struct Block {
        std::u16string file;
        std::int32_t offset;
        std::int32_t length;
    };
    // The returned pointer stays owned by clips_ and is valid until TearDown; growth of the vector
    // moves the owners, not the clips. Blocks are laid end to end through `at`: lengths 100, 50
    // and 20 start at 0, 100 and 150. A silent block keeps its region unbound, so its GetFile() is
    // null.
    CAudEvent* Clip(std::initializer_list<Block> blocks) {
        clips_.emplace_back(CAudEvent::Create());
        std::vector<CRegion> regions;
        std::int32_t at = 0;
        for (const Block& b : blocks) {
            CRegion region;
            if (!b.file.empty()) {
                EXPECT_EQ(region.BindToFile(nullptr, b.file.c_str()), 1);
                region.fileOffset = b.offset;
            }
            region.start = at;
            region.length = b.length;
            at += b.length;
            regions.push_back(std::move(region));
        }
        clips_.back()->GetImp()->SetBlocks(std::move(regions));
        return clips_.back().get();
    }
    // Returns -1 when the start is refused, which keeps it apart from the 0 of a run that fails.
    // An empty stereo name is passed as null. The strings made by Path live until the end of the
    // full call expression, so the pointers hold during the call.
    int Convert(std::int32_t bits, const std::vector<CAudEvent*>& clips, bool dither = false,
                const std::string& stereo = "stereo.wav") {
        if (BeginFormatConversion(Path("mono.wav").c_str(), bits, dither,
                                  stereo.empty() ? nullptr : Path(stereo).c_str()) != 1)
            return -1;
        for (CAudEvent* clip : clips)
            EXPECT_EQ(AddEventToConversion(clip), 1);
        return RunFormatConversion();
    }
    // Reads at one 32-bit scale whatever width the file has, so results from before and after a
    // conversion can be compared directly. `channels` must match the clip, since it sizes the
    // buffer.
    static std::vector<std::int32_t> Samples(const CAudEvent* clip, std::int32_t channels) {
        std::vector<std::int32_t> out(std::size_t(clip->GetLength()) * std::size_t(channels));
        EXPECT_EQ(clip->GetImp()->ReadSamples(0, clip->GetLength(), out.data(), kAudReadInt32), 1);
        return out;
    }
    // Counts the frames of the whole file behind a block, not of the block. The block must have a
    // file, so a silent one must not be asked.
    static std::int32_t FileLength(const CAudEvent* clip, int block) {
        return clip->GetImp()->GetBlock(block).GetFile()->GetFile()->GetLength();
    }

    file_ref_test::ScopedFakeAudioLayer layer_;
    std::vector<ConvClipPtr> clips_;
};

// Blocks report canonical paths, so an expected path has to be resolved the same way before
// comparing. The weak form also accepts a path whose last part does not exist.
std::u16string ConvCanon(const std::u16string& path) {
    return platform::text::fromUtf8(
        std::filesystem::weakly_canonical(platform::text::toUtf8(path)).string());
}

// Each sample holds its own index, so a value read back tells which source position it came from.
std::int32_t ConvRamp(std::int64_t i) {
    return static_cast<std::int32_t>(i);
}

TEST_F(AudFormatConversionTest, SharedStretchesAreCopiedOnceAndGapsLeftBehind) {
    const std::u16string a = Wave("a.wav", 1, 44100, 16, 1000, ConvRamp);
    const std::u16string b = Wave("b.wav", 1, 44100, 16, 500, [](std::int64_t i) {
        return static_cast<std::int32_t>(-i);
    });
    CAudEvent* first = Clip({{a, 100, 200}});
    CAudEvent* second = Clip({{a, 100, 200}});
    CAudEvent* third = Clip({{a, 600, 100}, {u"", 0, 50}, {b, 10, 20}});
    const std::vector<std::int32_t> before = Samples(third, 1);
    // The first clip is added twice. The second add is accepted but must not lead to another copy,
    // which the total of 320 frames below confirms.
    ASSERT_EQ(Convert(24, {first, second, third, first}), 1);

    const CRegion& one = first->GetImp()->GetBlock(0);
    const CRegion& two = second->GetImp()->GetBlock(0);
    EXPECT_EQ(one.GetFile(), two.GetFile());
    EXPECT_EQ(one.GetFile()->GetPath(), ConvCanon(Path("mono.wav")));
    EXPECT_EQ(one.fileOffset, 0);
    EXPECT_EQ(two.fileOffset, 0);
    // [100, 300) and [600, 700) of a, then [10, 30) of b: 320 frames.
    EXPECT_EQ(third->GetImp()->GetBlock(0).fileOffset, 200);
    // The gap stays a block without a file. Had its 50 frames been written as silence, the next
    // offset would be 350 and the file 370 frames long.
    EXPECT_EQ(third->GetImp()->GetBlock(1).GetFile(), nullptr);
    EXPECT_EQ(third->GetImp()->GetBlock(2).fileOffset, 300);
    EXPECT_EQ(FileLength(third, 0), 320);
    EXPECT_EQ(third->GetImp()->GetFormat()->wBitsPerSample, 24);
    EXPECT_EQ(third->GetImp()->GetFormat()->nBlockAlign, 3);
    EXPECT_EQ(Samples(third, 1), before);
    // The clip starts at sample 100 of the ramp, whose 16-bit value is 100. In 24 bits that is 100
    // << 8, and the 32-bit read gives 100 << 16 for either width.
    EXPECT_EQ(Samples(first, 1)[0], 100 << 16);
    // Only mono audio: no stereo file.
    EXPECT_FALSE(Exists(Path("stereo.wav")));
}

TEST_F(AudFormatConversionTest, OnlyStereoAudioMakesOneFileUnderTheFirstName) {
    const std::u16string s = Wave("s.wav", 2, 48000, 24, 300, [](std::int64_t i) {
        return static_cast<std::int32_t>(i % 2 ? -i * 1000 : i * 1000);
    });
    CAudEvent* clip = Clip({{s, 50, 200}});
    const std::vector<std::int32_t> before = Samples(clip, 2);
    ASSERT_EQ(Convert(16, {clip}, false, ""), 1);
    const CRegion& block = clip->GetImp()->GetBlock(0);
    EXPECT_EQ(block.GetFile()->GetPath(), ConvCanon(Path("mono.wav")));
    EXPECT_EQ(block.GetFile()->GetFile()->GetFormat()->nChannels, 2);
    EXPECT_EQ(block.GetFile()->GetFile()->GetFormat()->wBitsPerSample, 16);
    // Two channels of two bytes make 4 bytes a frame, and the source's rate of 48000 is kept.
    EXPECT_EQ(block.GetFile()->GetFile()->GetFormat()->nAvgBytesPerSec, 48000u * 4);
    // 24 to 16 bits without dither keeps the upper 16 bits of each sample.
    std::vector<std::int32_t> expected = before;
    // The shift rounds down, also below zero. The clip's first sample is 100000, read as 25600000;
    // >> 16 gives 390, so 25559040 is expected. The second, -101000, is read as -25856000 and
    // gives -395, not -394.
    for (std::int32_t& v : expected)
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 16) << 16);
    EXPECT_EQ(Samples(clip, 2), expected);
}

TEST_F(AudFormatConversionTest, SixteenToTwentyFourAndBackGivesTheSamples) {
    // 7919 is odd, so the 40000 values are all different and spread over the whole 16-bit range,
    // starting at the lowest value, -32768.
    const std::u16string m = Wave("m.wav", 1, 44100, 16, 40000, [](std::int64_t i) {
        return static_cast<std::int32_t>((i * 7919) % 65536 - 32768);
    });
    const std::u16string s = Wave("st.wav", 2, 44100, 16, 100, [](std::int64_t i) {
        return static_cast<std::int32_t>(i * 300 - 30000);
    });
    CAudEvent* mono = Clip({{m, 0, 40000}});
    CAudEvent* stereo = Clip({{s, 0, 100}});
    const std::vector<std::int32_t> monoBefore = Samples(mono, 1);
    const std::vector<std::int32_t> stereoBefore = Samples(stereo, 2);
    ASSERT_EQ(Convert(24, {mono, stereo}), 1);
    EXPECT_EQ(stereo->GetImp()->GetBlock(0).GetFile()->GetPath(), ConvCanon(Path("stereo.wav")));
    EXPECT_EQ(mono->GetImp()->GetFormat()->wBitsPerSample, 24);
    // The first conversion's files are in use; the way back writes new ones.
    ASSERT_EQ(BeginFormatConversion(Path("mono.wav").c_str(), 16, false, nullptr), 0);
    // This start is accepted, so the refused one just before left no conversion pending.
    ASSERT_EQ(BeginFormatConversion(Path("mono16.wav").c_str(), 16, false,
                                    Path("stereo16.wav").c_str()),
              1);
    ASSERT_EQ(AddEventToConversion(mono), 1);
    ASSERT_EQ(AddEventToConversion(stereo), 1);
    ASSERT_EQ(RunFormatConversion(), 1);
    EXPECT_EQ(mono->GetImp()->GetFormat()->wBitsPerSample, 16);
    EXPECT_EQ(Samples(mono, 1), monoBefore);
    EXPECT_EQ(Samples(stereo, 2), stereoBefore);
    // Nothing holds the 24-bit files any more, and nothing saved them.
    EXPECT_FALSE(Exists(Path("mono.wav")));
    EXPECT_FALSE(Exists(Path("stereo.wav")));
}

TEST_F(AudFormatConversionTest, WithoutClipsASilentFrameIsWrittenAndKept) {
    ASSERT_EQ(Convert(24, {}), 1);
    ASSERT_TRUE(Exists(Path("mono.wav")));
    // Unlike the 24-bit files of the round trip, which vanish once no block holds them, this file
    // has to outlast the release of the file references although no clip uses it.
    CFileRef::FreeAll();
    ASSERT_TRUE(Exists(Path("mono.wav")));
    CRiffWaveFile file;
    ASSERT_EQ(file.Open(Path("mono.wav").c_str(), kWaveRead, 0, 0), S_OK);
    EXPECT_EQ(file.GetLength(), 1);
    EXPECT_EQ(file.GetFormat()->wBitsPerSample, 24);
    EXPECT_EQ(file.GetFormat()->nSamplesPerSec, 44100u);
    EXPECT_EQ(file.GetFormat()->nBlockAlign, 3);
    file.Close();
}

TEST_F(AudFormatConversionTest, ACancelChangesNoBlockAndRemovesTheNewFiles) {
    const std::u16string a = Wave("a.wav", 1, 44100, 16, 70000, ConvRamp);
    CAudEvent* clip = Clip({{a, 0, 70000}});
    ConvCancel cancel;
    SetAudProgressAdvise(&cancel);
    // Drops an error left from earlier, so that the E_ABORT read below can only come from this
    // run.
    TakeLastAudioError();
    // A cancelled run still returns 1. The cancel shows in the last audio error, not in the
    // result.
    ASSERT_EQ(Convert(24, {clip}), 1);
    EXPECT_EQ(TakeLastAudioError(), E_ABORT);
    EXPECT_EQ(clip->GetImp()->GetBlock(0).GetFile()->GetPath(), ConvCanon(a));
    EXPECT_EQ(clip->GetImp()->GetFormat()->wBitsPerSample, 16);
    EXPECT_FALSE(Exists(Path("mono.wav")));
    // Nothing is pending afterwards.
    EXPECT_EQ(AddEventToConversion(clip), 0);
}

TEST_F(AudFormatConversionTest, FailuresLeaveEveryBlockAndNoFile) {
    const std::u16string m44 = Wave("m44.wav", 1, 44100, 16, 100, ConvRamp);
    const std::u16string m48 = Wave("m48.wav", 1, 48000, 16, 100, ConvRamp);
    const std::u16string st = Wave("st.wav", 2, 44100, 16, 100, ConvRamp);
    const std::u16string quad = Wave("q.wav", 4, 44100, 16, 100, ConvRamp);
    const std::u16string eight = Wave("e.wav", 1, 44100, 8, 100, ConvRamp);
    struct Case {
        const char* label;
        std::vector<std::u16string> files;
        std::string stereoName;
    };
    const Case cases[] = {
        {"two mono rates", {m44, m48}, "stereo.wav"},
        {"both widths without a stereo name", {m44, st}, ""},
        {"four channels", {quad}, "stereo.wav"},
        {"8-bit audio", {eight}, "stereo.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<CAudEvent*> clips;
        for (const std::u16string& f : c.files)
            clips.push_back(Clip({{f, 0, 100}}));
        // Convert expects each add to succeed, so the 0 comes from the run itself: the mix of
        // formats is judged there and not when a clip is added.
        EXPECT_EQ(Convert(24, clips, false, c.stereoName), 0);
        for (std::size_t i = 0; i < clips.size(); ++i)
            EXPECT_EQ(clips[i]->GetImp()->GetBlock(0).GetFile()->GetPath(),
                      ConvCanon(c.files[i]));
        EXPECT_FALSE(Exists(Path("mono.wav")));
        EXPECT_FALSE(Exists(Path("stereo.wav")));
    }

    // A clip without format: the user is told, nothing is written.
    ConvPrompt prompt;
    SetAudUserPrompt(&prompt);
    // A clip of silence alone has no file to take a format from. The run returns 1 all the same,
    // so the warning is the sign that nothing was converted.
    EXPECT_EQ(Convert(24, {Clip({{u"", 0, 10}})}), 1);
    ASSERT_EQ(prompt.icons.size(), 1u);
    EXPECT_EQ(prompt.icons[0], PROMPT_ICON_WARNING);
    EXPECT_FALSE(prompt.texts[0].empty());
    EXPECT_FALSE(Exists(Path("mono.wav")));

    // Refused starts.
    EXPECT_EQ(BeginFormatConversion(m44.c_str(), 24, false, nullptr), 0);  // in use
    EXPECT_EQ(BeginFormatConversion(Path("x.wav").c_str(), 20, false, nullptr), 0);
    EXPECT_EQ(BeginFormatConversion(u"", 24, false, nullptr), 0);
    // Refused starts leave nothing pending, so there is no conversion to add the clip to.
    EXPECT_EQ(AddEventToConversion(clips_.front().get()), 0);
    ASSERT_EQ(BeginFormatConversion(Path("x.wav").c_str(), 24, false, nullptr), 1);
    // A second start is refused while one is pending and does not disturb it: the run below still
    // finds the first.
    EXPECT_EQ(BeginFormatConversion(Path("y.wav").c_str(), 24, false, nullptr), 0);
    EXPECT_EQ(RunFormatConversion(), 1);  // no clips: the silent file
    EXPECT_EQ(RunFormatConversion(), 0);  // nothing pending
}

}  // namespace
