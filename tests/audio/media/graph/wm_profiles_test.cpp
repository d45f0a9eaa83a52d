// Profile edits over the real media runtime: removing the streams of one
// type, finding an open video size and writing a size into video streams.
#include <gtest/gtest.h>

#include <string>

#include "audio/media/graph/wm_profiles.h"
#include "audio/media/graph/wm_runtime_loader.h"
#include "platform/system/dynlib.h"

using platform::com::ComPtr;

namespace {

// These tests run the profile edits on a real profile, held in a fixture that gives each test a
// loaded runtime, a profile manager and an empty profile. Streams come from the runtime's codec
// list, and the helpers read the profile back through its own interfaces, so a result is judged by
// what the profile holds as well as by the returned code. The interface pointers depend on the
// loaded library: they are made after it loads and must be released before it is unloaded.
class WmProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetWindowsMediaRuntimePath(VEXIL_WMVCORE_LIBRARY);
        ASSERT_EQ(LoadWindowsMediaRuntime(), S_OK);
        ASSERT_EQ(CallWMCreateProfileManager(manager.ReleaseAndGetAddressOf()), S_OK);
        ASSERT_EQ(manager.As(&info), S_OK);
        ASSERT_EQ(manager->CreateEmptyProfile(WMT_VER_9_0, profile.ReleaseAndGetAddressOf()), S_OK);
    }
    void TearDown() override {
        // The members outlive TearDown, so they are emptied here by hand. Left to the fixture's
        // destructor, their releases would run after the unload below.
        profile.Reset();
        info.Reset();
        manager.Reset();
        EXPECT_EQ(UnloadWindowsMediaRuntime(), S_OK);
        SetWindowsMediaRuntimePath({});
    }
    // Adds the codec's first format of that type as the next stream.
    void AddCodecStream(const GUID& type) {
        ComPtr<IWMStreamConfig> config;
        ASSERT_EQ(info->GetCodecFormat(type, 0, 0, config.ReleaseAndGetAddressOf()), S_OK);
        // A format taken from the codec list is not yet tied to this profile, so it gets the
        // profile's next number before it is added.
        ASSERT_EQ(config->SetStreamNumber(NextNumber()), S_OK);
        ASSERT_EQ(profile->AddStream(config.Get()), S_OK);
    }
    // The number the profile gives its next new stream.
    WORD NextNumber() {
        // The new stream serves to read off the number the profile assigned; it is dropped at the
        // end without being added, so the profile's stream count stays as it was.
        ComPtr<IWMStreamConfig> fresh;
        EXPECT_EQ(profile->CreateNewStream(MEDIATYPE_Audio, fresh.ReleaseAndGetAddressOf()), S_OK);
        WORD number = 0;
        EXPECT_EQ(fresh->GetStreamNumber(&number), S_OK);
        return number;
    }
    std::vector<GUID> Types() {
        DWORD count = 0;
        EXPECT_EQ(profile->GetStreamCount(&count), S_OK);
        std::vector<GUID> out;
        for (DWORD i = 0; i < count; ++i) {
            ComPtr<IWMStreamConfig> s;
            EXPECT_EQ(profile->GetStream(i, s.ReleaseAndGetAddressOf()), S_OK);
            GUID t{};
            EXPECT_EQ(s->GetStreamType(&t), S_OK);
            out.push_back(t);
        }
        return out;
    }
    LONG WidthOf(WORD number) {
        ComPtr<IWMStreamConfig> s;
        EXPECT_EQ(profile->GetStreamByNumber(number, s.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IWMMediaProps> props;
        EXPECT_EQ(s.As(&props), S_OK);
        DWORD size = 0;
        // The first call, with no buffer, yields the needed size. The second fills one block that
        // holds the media type and the format data its pbFormat points to, so `bytes` must live
        // until the width is read.
        EXPECT_EQ(props->GetMediaType(nullptr, &size), S_OK);
        std::vector<BYTE> bytes(size);
        auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(bytes.data());
        EXPECT_EQ(props->GetMediaType(type, &size), S_OK);
        return reinterpret_cast<const WMVIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth;
    }

    ComPtr<IWMProfileManager> manager;
    ComPtr<IWMCodecInfo3> info;
    ComPtr<IWMProfile> profile;
};

TEST_F(WmProfilesTest, RemovingAudioLeavesTheVideoStreams) {
    // Removing from no profile counts as success, whereas the search for an open size in the next
    // test answers a null profile with E_INVALIDARG.
    EXPECT_EQ(RemoveProfileStreams(nullptr, MEDIATYPE_Audio), S_OK);
    ASSERT_NO_FATAL_FAILURE(AddCodecStream(MEDIATYPE_Audio));
    ASSERT_NO_FATAL_FAILURE(AddCodecStream(WMMEDIATYPE_Video));
    EXPECT_EQ(RemoveProfileStreams(profile.Get(), MEDIATYPE_Audio), S_OK);
    EXPECT_EQ(Types(), std::vector<GUID>{WMMEDIATYPE_Video});

    // Two audio streams side by side both go.
    ASSERT_NO_FATAL_FAILURE(AddCodecStream(MEDIATYPE_Audio));
    // The profile is now video, audio, audio. A walk that removes index 1 and then steps on to
    // index 2 would miss the second audio stream, which has moved down to index 1.
    ASSERT_NO_FATAL_FAILURE(AddCodecStream(MEDIATYPE_Audio));
    ASSERT_EQ(Types().size(), 3u);
    EXPECT_EQ(RemoveProfileStreams(profile.Get(), MEDIATYPE_Audio), S_OK);
    EXPECT_EQ(Types(), std::vector<GUID>{WMMEDIATYPE_Video});
}

TEST_F(WmProfilesTest, AnOpenVideoSizeIsFoundAndClosedBySettingIt) {
    EXPECT_EQ(ProfileHasOpenVideoSize(nullptr), E_INVALIDARG);
    ASSERT_NO_FATAL_FAILURE(AddCodecStream(MEDIATYPE_Audio));
    EXPECT_EQ(ProfileHasOpenVideoSize(profile.Get()), S_FALSE) << "no video at all";
    ASSERT_NO_FATAL_FAILURE(AddCodecStream(WMMEDIATYPE_Video));
    EXPECT_EQ(ProfileHasOpenVideoSize(profile.Get()), S_OK);
    EXPECT_EQ(SetProfileVideoSize(profile.Get(), 640, 480), S_OK);
    // The audio stream took number 1 and the video stream number 2.
    EXPECT_EQ(WidthOf(2), 640);
    EXPECT_EQ(ProfileHasOpenVideoSize(profile.Get()), S_FALSE);
}

TEST_F(WmProfilesTest, WithoutTheRuntimeNoOpenSizeIsFound) {
    ASSERT_NO_FATAL_FAILURE(AddCodecStream(WMMEDIATYPE_Video));
    // The runtime unloaded while the test keeps its code mapped for the
    // profile it already made.
    void* keep = platform::loadLibrary(VEXIL_WMVCORE_LIBRARY, nullptr);
    ASSERT_NE(keep, nullptr);
    ASSERT_EQ(UnloadWindowsMediaRuntime(), S_OK);
    EXPECT_EQ(ProfileHasOpenVideoSize(profile.Get()), S_FALSE);
    // The last releases still run code of the library, so they come before `keep` is given back.
    // TearDown then resets empty pointers and unloads a second time, which must succeed as well.
    profile.Reset();
    info.Reset();
    manager.Reset();
    EXPECT_TRUE(platform::freeLibrary(keep, nullptr));
}

// A video stream of another format is refused, and the walk still reaches
// the video-info stream after it.
TEST_F(WmProfilesTest, AnotherVideoFormatIsRefusedAfterEveryStreamWasVisited) {
    ComPtr<IWMStreamConfig> odd;
    ASSERT_EQ(profile->CreateNewStream(WMMEDIATYPE_Video, odd.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IWMMediaProps> props;
    ASSERT_EQ(odd.As(&props), S_OK);
    // Sixteen zero bytes under a format identifier that is not the video-info one: the stream is
    // video by its major type, but its format block cannot be read as a WMVIDEOINFOHEADER.
    BYTE block[16] = {};
    WM_MEDIA_TYPE type{};
    type.majortype = WMMEDIATYPE_Video;
    type.formattype = platform::com::guidOf("11111111-2222-3333-4444-555555555555");
    type.cbFormat = sizeof(block);
    type.pbFormat = block;
    ASSERT_EQ(props->SetMediaType(&type), S_OK);
    ASSERT_EQ(profile->AddStream(odd.Get()), S_OK);
    ASSERT_NO_FATAL_FAILURE(AddCodecStream(WMMEDIATYPE_Video));
    // The refused stream is number 1 and the ordinary one number 2. The error is therefore
    // remembered during the walk and returned at its end, and a failing result does not mean that
    // the profile is unchanged.
    EXPECT_EQ(SetProfileVideoSize(profile.Get(), 320, 240), E_NOTIMPL);
    EXPECT_EQ(WidthOf(2), 320) << "the stream after the refused one was still sized";
}

}  // namespace
