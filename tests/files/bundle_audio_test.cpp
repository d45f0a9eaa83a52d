// The audio a bundle carries, in both layouts: handed to the audio
// document's bundle reader, or not when there is none, with cut files and
// foreign content refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files/bundle_audio.h"
#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "model/seq/project_body_helpers.h"
#include "model/seq/seq_persist.h"
#include "tests/fuzz/track_project.h"
#include "tests/support/persist_fixtures.h"

namespace {

using persist_test::Bytes;

class BundleAudio : public ::testing::Test {
protected:
    void SetUp() override {
        doc = project.factory.last;
        doc->bundleFolder = u"/music/Audio";
        doc->bundleWritten = {u"/music/Audio/Kick.WAV"};
        doc->bundleStored = {u"Kick.WAV"};
    }
    CSeq::FileResult Open(const std::vector<std::uint8_t>& bytes, BOOL twoPass, CString* path = nullptr) {
        CMemStreamFile file(bytes);
        files.clear();
        return OpenBundleAudio(&file, doc, &files, path, TRUE, twoPass);
    }
    // A native project file whose audio data says it holds audio.
    std::vector<std::uint8_t> NativeBundle(bool withAudio) {
        CMemStreamFile saved;
        EXPECT_EQ(SaveToFile(project.seq, &saved), 21);
        std::vector<std::uint8_t> bytes = saved.GetBytes();
        const std::uint64_t at = project.seq->GetAudioDataPos();
        EXPECT_LT(at + 4, bytes.size());
        if (withAudio && at + 4 < bytes.size())
            bytes[at] = 1;
        return bytes;
    }
    track_fuzz::Project project;
    vexil_test::FakeAudioDocument* doc = nullptr;
    std::vector<std::u16string> files;
};

TEST_F(BundleAudio, OlderLayoutReadsTheAudioChunkOnly) {
    const auto head = [] { return Bytes().text("QUORVANE").u8(0x1A).u16(0x300); };
    // A skipped chunk, then the audio chunk.
    EXPECT_EQ(Open(head().u8(7).u32(2).u8(1).u8(2).u8(0x21).u32(3).u8(0).u8(0).u8(0).u8(0xFF).data(),
                   FALSE),
              21);
    EXPECT_EQ(files, (std::vector<std::u16string>{u"/music/audio/kick.wav"}));
    EXPECT_EQ(doc->bundleCalls, (std::vector<std::u16string>{u""}));

    doc->bundleCalls.clear();
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        CSeq::FileResult result;
    } cases[] = {
        {"end mark before the audio chunk", head().u8(7).u32(0).u8(0xFF).u8(0x21).u32(0).data(), 21},
        {"cut before the end mark", head().u8(7).u32(0).data(), 4},
        {"cut inside a chunk", head().u8(7).u32(9).u8(1).data(), 4},
        {"audio chunk beyond the file", head().u8(0x21).u32(100).data(), 4},
        {"second version: no audio", Bytes().text("QUORVANE").u8(0x1A).u16(0x200).u8(0x21).data(), 21},
        {"neither layout", Bytes().text("something else entirely").data(), 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(c.bytes, TRUE), c.result) << c.name;
        EXPECT_TRUE(files.empty()) << c.name;
    }
    EXPECT_TRUE(doc->bundleCalls.empty());

    // The reader's error is the result.
    doc->bundleError = E_OUTOFMEMORY;
    SetLastAudioErrorNumberSource([] {
        return TakeLastAudioError() == E_OUTOFMEMORY ? std::int32_t{16} : std::int32_t{0};
    });
    EXPECT_EQ(Open(head().u8(0x21).u32(0).u8(0xFF).data(), FALSE), 4);
    SetLastAudioErrorNumberSource(nullptr);
}

TEST_F(BundleAudio, NativeLayoutReadsFromTheAudioDataOnceOrTwice) {
    // Without audio data the reader is not asked.
    EXPECT_EQ(Open(NativeBundle(false), TRUE), 21);
    EXPECT_TRUE(doc->bundleCalls.empty());

    EXPECT_EQ(Open(NativeBundle(true), FALSE), 21);
    EXPECT_EQ(doc->bundleCalls.size(), 1u);
    EXPECT_EQ(files, (std::vector<std::u16string>{u"/music/audio/kick.wav"}));

    doc->bundleCalls.clear();
    EXPECT_EQ(Open(NativeBundle(true), TRUE), 21);
    EXPECT_EQ(doc->bundleCalls.size(), 2u);
    EXPECT_EQ(files.size(), 2u);

    // A damaged root is not a bundle.
    std::vector<std::uint8_t> damaged = NativeBundle(true);
    damaged.resize(40);
    EXPECT_LT(Open(damaged, TRUE), CSeq::kFirstWarningResult);
}

// The folder a bundle's project was saved with is taken against the
// bundle's own folder, and a parent step leaves no trace in it.
TEST(BundleProjectFolder, RelativeFoldersComeOutCanonical) {
    EXPECT_EQ(ResolveSavedAudioFolder(CString(u"..\\Songs\\Audio"), CString(u"/home/u/bundles/a.bun")).str(),
              u"/home/u/Songs/Audio");
    EXPECT_EQ(ResolveSavedAudioFolder(CString(u"sub/./x/../Audio"), CString(u"/b/a.bun")).str(), u"/b/sub/Audio");
}

}  // namespace
