// The RealAudio export's binding of the encoder library by name (all four entry points or
// none), its starting settings, and the block it hands to the encode with texts and paths cut
// to their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/media/wave_format.h"
#include "ui/dialogs/export/realaudio_export.h"

namespace {

TEST(RealAudioExportTest, TheLibraryIsBoundFromTheProgramsFolderWholeOrNotAtAll) {
    {
        RealAudioExport beside(u"in.wav", u"out.rm", nullptr, nullptr);
        EXPECT_TRUE(beside.IsAvailable()) << "the library the build writes beside the program";
    }
    RealAudioEncoderBinding binding;
    EXPECT_FALSE(BindRealAudioEncoder(&binding, "no-such-encoder.so"));
    EXPECT_EQ(binding.DoInit, nullptr);
    // A library without the encoder's entry points binds none of them.
    EXPECT_FALSE(BindRealAudioEncoder(&binding, VEXIL_PELMOXA_LIBRARY));
    EXPECT_EQ(binding.DoInit, nullptr);
    EXPECT_EQ(binding.DoEncode, nullptr);
    EXPECT_FALSE(binding.module.isLoaded());
    RealAudioExport missing(u"in.wav", u"out.rm", nullptr, nullptr, "no-such-encoder.so");
    EXPECT_FALSE(missing.IsAvailable());
}

TEST(RealAudioExportTest, StartingSettingsFollowTheSourceAndTheProject) {
    WAVEFORMATEX mono{};
    mono.nChannels = 1;
    WAVEFORMATEX stereo{};
    stereo.nChannels = 2;
    const RealAudioClipInfo info{std::u16string(200, u't'), u"Ensemble", u"(c) us"};
    RealAudioExport fromMono(u"in.wav", u"out.rm", &mono, &info, "no-such-encoder.so");
    EXPECT_EQ(fromMono.AudioFormat, 2);
    EXPECT_TRUE(fromMono.m_monoSource);
    EXPECT_EQ(fromMono.m_title.size(), 127u) << "at most 127 characters of the project's texts";
    EXPECT_EQ(fromMono.m_author, u"Ensemble");
    RealAudioExport fromStereo(u"in.wav", u"out.rm", &stereo, nullptr, "no-such-encoder.so");
    EXPECT_EQ(fromStereo.AudioFormat, 3);
    EXPECT_EQ(fromStereo.TargetCode, 6);
    EXPECT_EQ(fromStereo.ClipOption1, 1);
    EXPECT_TRUE(fromStereo.m_title.empty());
}

TEST(RealAudioExportTest, TheBlockCutsTextsTo254AndPathsTo259) {
    const std::u16string longPath = u"/" + std::u16string(400, u'p');
    RealAudioExport exporter(longPath.c_str(), u"/out/\u00e9t\u00e9.rm", nullptr, nullptr, "no-such-encoder.so");
    exporter.m_title = std::u16string(300, u'T');
    exporter.m_author = u"Ensemble";
    exporter.m_copyright = std::u16string(254, u'c');
    exporter.audiences[2] = 0;
    exporter.TargetCode = 5;
    RealAudioEncodeBlock block;
    std::memset(&block, 0x55, sizeof block);
    exporter.FillBlock(&block);
    EXPECT_EQ(std::strlen(block.inputPath), 259u);
    EXPECT_EQ(std::strlen(block.title), 254u);
    EXPECT_EQ(std::strlen(block.copyright), 254u);
    EXPECT_STREQ(block.author, "Ensemble");
    EXPECT_STREQ(block.outputPath, "/out/\xe9t\xe9.rm") << "Windows-1252";
    EXPECT_EQ(block.audiences[2], 0);
    EXPECT_EQ(block.audiences[1], 1);
    EXPECT_EQ(block.TargetCode, 5);
    EXPECT_EQ(block.AudioFormat, 3);
    EXPECT_EQ(block.ClipOption1, 1);
    EXPECT_EQ(block.title[255], 0) << "the rest of each field is cleared";
}

}  // namespace
