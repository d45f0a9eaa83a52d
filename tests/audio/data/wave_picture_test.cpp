// Waveform pictures: the ".WOV" file a background renderer builds, its name,
// requests answered from the audio, from the picture or as "not ready", the
// zoom levels kept in memory, the folder's size limit, and the peaks of a
// clip for views.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_event.h"
#include "tests/audio/data/wave_picture_fixtures.h"

namespace {

using wave_picture_test::g_pictureSteps;
using wave_picture_test::PictureFixture;

std::vector<unsigned char> PictureBytes(const std::u16string& path) {
    std::ifstream in(platform::text::toUtf8(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t PictureLe32(const std::vector<unsigned char>& b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

void PictureSetWriteTime(const std::u16string& path, std::uint64_t fileTime) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(fileTime / 10000000 - 11644473600ULL);
    times[0].tv_nsec = static_cast<long>(fileTime % 10000000 * 100);
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, platform::text::toUtf8(path).c_str(), times, 0), 0);
}

// Stereo entries {min0, min1, max0, max1}.
struct StereoEntry {
    std::int16_t v[4];
    bool operator==(const StereoEntry& o) const { return std::memcmp(v, o.v, 8) == 0; }
};
std::ostream& operator<<(std::ostream& os, const StereoEntry& e) {
    return os << '{' << e.v[0] << ',' << e.v[1] << ',' << e.v[2] << ',' << e.v[3] << '}';
}

// Frame f: channel 0 holds f mod 30000, channel 1 its negation.
std::int32_t PictureRamp(std::int64_t f, int channel) {
    const auto v = static_cast<std::int32_t>(f % 30000);
    return channel == 0 ? v : -v;
}

// The entry of frames [a, b) of the ramp.
StereoEntry RampEntry(std::int64_t a, std::int64_t b) {
    StereoEntry e{};
    e.v[0] = static_cast<std::int16_t>(PictureRamp(a, 0));
    e.v[1] = static_cast<std::int16_t>(PictureRamp(b - 1, 1));
    e.v[2] = static_cast<std::int16_t>(PictureRamp(b - 1, 0));
    e.v[3] = static_cast<std::int16_t>(PictureRamp(a, 1));
    return e;
}

class WavePicture : public PictureFixture {
protected:
    void TearDown() override {
        for (CFileRef* ref : refs_)
            ref->Release();
        refs_.clear();
        PictureFixture::TearDown();
    }
    CFileRef* OpenRef(const std::u16string& path) {
        CFileRef* ref = CFileRef::Open(nullptr, path.c_str(), false);
        EXPECT_NE(ref, nullptr);
        if (ref != nullptr)
            refs_.push_back(ref);
        return ref;
    }
    // A built picture of a stereo ramp of `frames` frames.
    CFileRef* BuiltRamp(const std::string& leaf, std::int32_t frames) {
        CFileRef* ref = OpenRef(Wave16(leaf, 2, frames, PictureRamp));
        EXPECT_EQ(ref->EnsurePicture(), 0);
        EXPECT_TRUE(WaitForPicture(ref));
        return ref;
    }
    HRESULT Peaks(CFileRef* ref, std::int32_t start, std::int32_t end, double f,
                  std::vector<StereoEntry>& out) {
        void* cursor = out.data();
        const HRESULT hr =
            ref->GetPeaks(start, end, f, &cursor, static_cast<std::int32_t>(out.size()));
        if (hr == 0) {
            EXPECT_EQ(cursor, static_cast<void*>(out.data() + out.size()));
        }
        return hr;
    }

    std::vector<CFileRef*> refs_;
};

TEST_F(WavePicture, StereoPictureFileLayout) {
    CFileRef* ref = BuiltRamp("ramp.wav", 44100);
    EXPECT_EQ(ref->GetPictureLength(), 344);
    const std::vector<unsigned char> bytes = PictureBytes(ref->GetPicturePath());
    // 344 entries of two stereo 16-bit frames: data 2752 bytes behind a
    // 4096-byte header, pre-allocated for one entry more.
    ASSERT_EQ(bytes.size(), 6856u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(PictureLe32(bytes, 4), 6840u);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "WAVE");
    EXPECT_EQ(std::string(bytes.begin() + 4088, bytes.begin() + 4092), "data");
    EXPECT_EQ(PictureLe32(bytes, 4092), 2752u);
    // Entry 0 covers frames 0..128 (44100 / 344 frames on average).
    StereoEntry first{};
    std::memcpy(first.v, &bytes[4096], 8);
    EXPECT_EQ(first, (StereoEntry{{0, -128, 128, 0}}));
    StereoEntry last{};
    std::memcpy(last.v, &bytes[4096 + 343 * 8], 8);
    EXPECT_EQ(last.v[2], 44099 % 30000);
}

// --- The audio read in place ------------------------------------------------

// Whether the process has the file mapped.
bool IsMapped(const std::u16string& path) {
    std::ifstream maps("/proc/self/maps");
    const std::string name = platform::text::toUtf8(path);
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
            return true;
    return false;
}

// The system-cache setting for a test, put back after it.
class ReadCacheScope {
public:
    explicit ReadCacheScope(std::int32_t value) : saved_(GetAudConfig().readCache) {
        GetAudConfig().readCache = value;
    }
    ~ReadCacheScope() { GetAudConfig().readCache = saved_; }
    ReadCacheScope(const ReadCacheScope&) = delete;
    ReadCacheScope& operator=(const ReadCacheScope&) = delete;

private:
    std::int32_t saved_;
};

// Builds the record's picture step by step on this thread (the renderer is
// held), reporting whether the audio was mapped once the build began; the
// result of the last step.
HRESULT BuildPictureHere(CFileRef* ref, const std::u16string& audio, bool* mapped,
                         const std::function<void()>& afterFirstStep = {}) {
    g_pictureSteps = 0;
    EXPECT_EQ(ref->EnsurePicture(), 0);
    EXPECT_EQ(ref->CreatePictureFile(), S_OK);
    *mapped = IsMapped(audio);
    HRESULT hr = ref->RenderStep();
    if (hr == 0 && afterFirstStep)
        afterFirstStep();
    for (int steps = 0; hr == 0 && steps < 1000; ++steps)
        hr = ref->RenderStep();
    return hr;
}

TEST_F(WavePicture, ThroughTheSystemCacheTheAudioIsReadInPlaceIntoTheSamePicture) {
    // 100,000 frames: four blocks of the build. Read into the scratch buffer
    // (no system cache) and in place through a mapping, the picture's bytes
    // are the same, and the mapping goes with the build.
    const std::u16string audio = Wave16("ramp.wav", 2, 100000, PictureRamp);
    CFileRef* ref = OpenRef(audio);
    std::vector<unsigned char> pictures[2];
    for (const std::int32_t cache : {0, 1}) {
        SCOPED_TRACE(cache);
        ReadCacheScope scope(cache);
        bool mapped = false;
        EXPECT_EQ(BuildPictureHere(ref, audio, &mapped), 1);
        EXPECT_EQ(mapped, cache == 1);
        ASSERT_EQ(ref->ClosePicture(false), 0);
        EXPECT_FALSE(IsMapped(audio));
        pictures[cache] = PictureBytes(ref->GetPicturePath());
        ASSERT_EQ(ref->DiscardPicture(), 0);
    }
    ASSERT_GT(pictures[0].size(), 4096u);
    EXPECT_EQ(pictures[0], pictures[1]);
}

TEST_F(WavePicture, AnAudioFileShortenedWhileItsPictureIsBuiltFailsThePicture) {
    // 100,000 frames, cut after the first of four blocks: to the first page,
    // so that the pages the mapping still covers cannot be read any more; or
    // by 1,000 bytes inside the file's last page, which still reads (as
    // zeros past the new end) while the length is short of the last block.
    // Either way the build fails as a read of the shortened file fails, and
    // the program goes on.
    ReadCacheScope scope(1);
    for (const bool inLastPage : {false, true}) {
        SCOPED_TRACE(inLastPage);
        const std::u16string audio = Wave16(inLastPage ? "last.wav" : "first.wav", 2, 100000, PictureRamp);
        const std::string name = platform::text::toUtf8(audio);
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        const off_t page = static_cast<off_t>(GetSystemPageSize());
        const off_t cut = inLastPage ? st.st_size - 1000 : page;
        if (inLastPage)
            ASSERT_EQ(cut / page, (st.st_size - 1) / page);
        CFileRef* ref = OpenRef(audio);
        bool mapped = false;
        const HRESULT hr =
            BuildPictureHere(ref, audio, &mapped, [&] { ASSERT_EQ(::truncate(name.c_str(), cut), 0); });
        EXPECT_TRUE(mapped);
        EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
        EXPECT_FALSE(IsMapped(audio));
        EXPECT_EQ(ref->ClosePicture(true), 0);
    }
}

TEST_F(WavePicture, NameFollowsTheAudioFileAndItsWriteTime) {
    g_pictureSteps = 0;  // nothing gets built
    const std::u16string path = Wave16("Take 1.wav", 2, 44100, PictureRamp);
    PictureSetWriteTime(path, 0x01D9F3C2A1B2C3D4ULL);
    CFileRef* ref = OpenRef(path);
    EXPECT_EQ(ref->EnsurePicture(), 0);
    EXPECT_EQ(ref->GetPicturePath(), Path("pics") + u"/Take-1-1d9f3c2a1b2c3d4.WOV");

    // While the picture is queued a request answers 1 and writes nothing.
    std::vector<StereoEntry> out(4, StereoEntry{{7, 7, 7, 7}});
    EXPECT_EQ(Peaks(ref, 0, 44100, 1024.0, out), 1);
    EXPECT_EQ(out, std::vector<StereoEntry>(4, StereoEntry{{7, 7, 7, 7}}));
    EXPECT_FALSE(Exists(ref->GetPicturePath()));

    // Rewriting the audio gives another name.
    ASSERT_EQ(ref->DiscardPicture(), 0);
    PictureSetWriteTime(path, 0x01D9F3C2A1B2C3D5ULL);
    EXPECT_EQ(ref->EnsurePicture(), 0);
    EXPECT_EQ(ref->GetPicturePath(), Path("pics") + u"/Take-1-1d9f3c2a1b2c3d5.WOV");
}

TEST_F(WavePicture, FineRequestsReadTheAudioCoarseOnesThePicture) {
    CFileRef* ref = BuiltRamp("ramp.wav", 44100);
    // Spoil the picture's entries: whatever is read from it shows as zeros.
    const std::u16string picture = ref->GetPicturePath();
    {
        std::fstream f(platform::text::toUtf8(picture),
                       std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<char> zeros(2752, 0);
        f.seekp(4096);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    // Exactly the picture's resolution still reads the audio.
    std::vector<StereoEntry> fine(2);
    ASSERT_EQ(Peaks(ref, 1000, 1256, 128.0, fine), 0);
    EXPECT_EQ(fine[0], RampEntry(1000, 1128));
    EXPECT_EQ(fine[1], RampEntry(1128, 1256));
    std::vector<StereoEntry> coarse(2);
    ASSERT_EQ(Peaks(ref, 1000, 1512, 256.0, coarse), 0);
    EXPECT_EQ(coarse[0], (StereoEntry{{0, 0, 0, 0}}));
}

TEST_F(WavePicture, ZoomLevelsAreKeptAndTheOldestReplaced) {
    CFileRef* ref = BuiltRamp("ramp.wav", 100000);
    std::vector<StereoEntry> out(4);
    ASSERT_EQ(Peaks(ref, 0, 4096, 256.0, out), 0);
    const std::vector<StereoEntry> at256 = out;
    EXPECT_GT(at256[0].v[2], 900);  // the ramp's maximum over about 1024 frames
    ASSERT_EQ(Peaks(ref, 0, 4096, 512.0, out), 0);
    // Level times are milliseconds: let the clock move between uses.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ASSERT_EQ(Peaks(ref, 0, 4096, 256.0, out), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));

    // From now on the picture reads as zeros.
    {
        std::fstream f(platform::text::toUtf8(ref->GetPicturePath()),
                       std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<char> zeros(781 * 8, 0);
        f.seekp(4096);
        f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    // A third resolution replaces the level used longest ago (512).
    ASSERT_EQ(Peaks(ref, 0, 4096, 1024.0, out), 0);
    EXPECT_EQ(out[0], (StereoEntry{{0, 0, 0, 0}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    ASSERT_EQ(Peaks(ref, 0, 4096, 256.0, out), 0);
    EXPECT_EQ(out, at256);  // kept in memory
    ASSERT_EQ(Peaks(ref, 0, 4096, 512.0, out), 0);
    EXPECT_EQ(out[0], (StereoEntry{{0, 0, 0, 0}}));  // computed again
}

TEST_F(WavePicture, OneFramePerEntryNeverWaitsForAPictureFile) {
    GetAudConfig().picCacheZoom = 1;
    CFileRef* ref = OpenRef(Wave16("short.wav", 2, 5000, PictureRamp));
    // No picture file is made for a picture as long as the audio...
    EXPECT_EQ(ref->EnsurePicture(), 0);
    EXPECT_FALSE(CFileRef::GetRenderer().Contains(ref));
    // ...so coarser requests read the audio too.
    std::vector<StereoEntry> out(2);
    ASSERT_EQ(Peaks(ref, 0, 8, 4.0, out), 0);
    EXPECT_EQ(out[0], RampEntry(0, 4));
    EXPECT_EQ(out[1], RampEntry(4, 8));
}

TEST_F(WavePicture, ExistingPictureIsBoundedByTheAudioAndTouched) {
    g_pictureSteps = 0;
    const std::u16string path = Wave16("take.wav", 1, 1000, PictureRamp);
    CFileRef* probe = OpenRef(path);
    ASSERT_EQ(probe->EnsurePicture(), 0);
    const std::u16string picture = probe->GetPicturePath();
    ASSERT_EQ(probe->DiscardPicture(), 0);
    // A foreign picture claiming far more entries than the audio has frames.
    file_ref_test::WriteWave(picture, file_ref_test::PcmFormat(1, 44100, 16), 10000,
                             [](std::int64_t) { return 0; });
    PictureSetWriteTime(picture, 0x01D0000000000000ULL);
    ASSERT_EQ(probe->EnsurePicture(), 1);
    EXPECT_EQ(probe->GetPictureLength(), 1000);
    struct stat st {};
    ASSERT_EQ(::stat(platform::text::toUtf8(picture).c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 1600000000);  // refreshed to now
}

TEST_F(WavePicture, FolderOverTheLimitLosesItsOldestPictures) {
    GetAudConfig().picCacheMB = 1;
    const auto stale = [&](const std::string& leaf, std::uint64_t time) {
        const std::u16string p = Path("pics/" + leaf);
        std::ofstream(platform::text::toUtf8(p), std::ios::binary) << std::string(400000, 'x');
        PictureSetWriteTime(p, time);
        return p;
    };
    const std::u16string oldest = stale("a.WOV", 0x01D0000000000000ULL);
    const std::u16string middle = stale("b.wov", 0x01D1000000000000ULL);
    const std::u16string newest = stale("c.WOV", 0x01D2000000000000ULL);
    const std::u16string other = stale("d.txt", 0x01C0000000000000ULL);
    // 1.2 MB of pictures: the oldest goes when a new picture is created.
    BuiltRamp("ramp.wav", 44100);
    EXPECT_FALSE(Exists(oldest));
    EXPECT_TRUE(Exists(middle));
    EXPECT_TRUE(Exists(newest));
    EXPECT_TRUE(Exists(other));
}

TEST_F(WavePicture, RecordDestroyedWhileBuildingDeletesTheUnfinishedFile) {
    g_pictureSteps = 1;  // creates and maps the file, then waits
    CFileRef* ref =
        CFileRef::Open(nullptr, Wave16("ramp.wav", 2, 44100, PictureRamp).c_str(), false);
    ASSERT_NE(ref, nullptr);
    ASSERT_EQ(ref->EnsurePicture(), 0);
    const std::u16string picture = ref->GetPicturePath();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (g_pictureSteps.load() != 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ref->Release();
    EXPECT_FALSE(Exists(picture));
}

// --- Peaks of a clip --------------------------------------------------------

struct PictureClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};

TEST_F(WavePicture, ClipPeakRangeReadsTheAudioWithoutWaiting) {
    g_pictureSteps = 0;  // a picture would never be ready
    std::unique_ptr<CAudEvent, PictureClipDeleter> clip(CAudEvent::Create());
    CRegion block;
    ASSERT_EQ(block.BindToFile(nullptr, Wave16("ramp.wav", 2, 44100, PictureRamp).c_str()), 1);
    clip->GetImp()->SetBlocks({block});
    std::int32_t lo = 0;
    std::int32_t hi = 0;
    ASSERT_EQ(clip->GetPeakRange(100, 200, &lo, &hi), 1);
    EXPECT_EQ(lo, -199 * 65536);
    EXPECT_EQ(hi, 199 * 65536 + 65535);
    TakeLastAudioError();
    EXPECT_EQ(clip->GetPeakRange(200, 100, &lo, &hi), 0);
    EXPECT_EQ(TakeLastAudioError(), E_INVALIDARG);

    // Columns report the file whose picture is still pending.
    std::vector<StereoEntry> columns(4);
    CFileRef* pending = nullptr;
    EXPECT_EQ(clip->GetPeakColumns(0, 44100, 1024.0, columns.data(), 4, &pending), 1);
    EXPECT_EQ(pending, clip->GetBlock(0).file);
    EXPECT_FALSE(CAudEvent::IsPictureRequestDone(pending));
    EXPECT_EQ(clip->DiscardPictures(), S_OK);
    EXPECT_TRUE(CAudEvent::IsPictureRequestDone(pending));
}

TEST_F(WavePicture, ClipPicturesAreRequestedOnceAndRenewedWhenTheAudioIsRewritten) {
    g_pictureSteps = 0;  // requests stay queued until the test lets them run
    const std::u16string path = Wave16("take.wav", 2, 44100, PictureRamp);
    PictureSetWriteTime(path, 0x01D9000000000001ULL);
    std::unique_ptr<CAudEvent, PictureClipDeleter> clip(CAudEvent::Create());
    CRegion head;
    ASSERT_EQ(head.BindToFile(nullptr, path.c_str()), 1);
    head.length = 20000;
    CRegion gap;
    gap.length = 500;
    CRegion tail;
    ASSERT_EQ(tail.BindToFile(nullptr, path.c_str()), 1);
    tail.fileOffset = 20000;
    tail.length = 24100;
    clip->GetImp()->SetBlocks({head, gap, tail});
    clip->GetImp()->Renumber(0);
    CFileRef* file = clip->GetBlock(0).file;
    ASSERT_EQ(clip->GetBlock(2).file, file);

    // Two blocks of one file make one request.
    EXPECT_EQ(clip->UpdateWaveformPicture(), S_OK);
    EXPECT_TRUE(CFileRef::GetRenderer().Contains(file));
    const std::u16string first = file->GetPicturePath();
    EXPECT_EQ(first, Path("pics") + u"/take-1d9000000000001.WOV");
    g_pictureSteps = -1;
    ASSERT_TRUE(WaitForPicture(file));
    ASSERT_TRUE(Exists(first));

    // Unchanged audio keeps its built picture: nothing queued or deleted.
    EXPECT_EQ(clip->UpdateWaveformPicture(), S_OK);
    EXPECT_FALSE(CFileRef::GetRenderer().Contains(file));
    EXPECT_EQ(file->GetPicturePath(), first);
    EXPECT_TRUE(Exists(first));

    // Rewritten audio: the old picture goes and a new one is queued.
    g_pictureSteps = 0;
    PictureSetWriteTime(path, 0x01D9000000000002ULL);
    EXPECT_EQ(clip->UpdateWaveformPicture(), S_OK);
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(file->GetPicturePath(), Path("pics") + u"/take-1d9000000000002.WOV");
    EXPECT_TRUE(CFileRef::GetRenderer().Contains(file));
}

TEST_F(WavePicture, ClipPictureOfAVanishedFileFailsWithoutStoppingTheOthers) {
    g_pictureSteps = 0;
    std::unique_ptr<CAudEvent, PictureClipDeleter> clip(CAudEvent::Create());
    CRegion gone;
    ASSERT_EQ(gone.BindToFile(nullptr, Wave16("gone.wav", 2, 5000, PictureRamp).c_str()), 1);
    CRegion kept;
    ASSERT_EQ(kept.BindToFile(nullptr, Wave16("kept.wav", 2, 5000, PictureRamp).c_str()), 1);
    clip->GetImp()->SetBlocks({gone, kept});
    clip->GetImp()->Renumber(0);
    CFileRef::CloseAllFiles();
    ASSERT_TRUE(std::filesystem::remove(platform::text::toUtf8(Path("gone.wav"))));

    TakeLastAudioError();
    const HRESULT hr = clip->UpdateWaveformPicture();
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(TakeLastAudioError(), hr);
    EXPECT_FALSE(CFileRef::GetRenderer().Contains(clip->GetBlock(0).file));
    EXPECT_TRUE(CFileRef::GetRenderer().Contains(clip->GetBlock(1).file));
}

TEST_F(WavePicture, ClipColumnsSpanFilesAndSilence) {
    std::unique_ptr<CAudEvent, PictureClipDeleter> clip(CAudEvent::Create());
    CRegion audio;
    ASSERT_EQ(audio.BindToFile(nullptr, Wave16("ramp.wav", 2, 1000, PictureRamp).c_str()), 1);
    audio.fileOffset = 100;
    audio.length = 400;
    CRegion silence;
    silence.length = 400;
    clip->GetImp()->SetBlocks({audio, silence});
    clip->GetImp()->Renumber(0);
    std::vector<StereoEntry> columns(4);
    CFileRef* pending = nullptr;
    ASSERT_EQ(clip->GetPeakColumns(0, 800, 1.0, columns.data(), 4, &pending), 1);
    // Even fine columns wait while the file's picture is being built.
    if (pending != nullptr) {
        ASSERT_TRUE(WaitForPicture(pending));
        ASSERT_EQ(clip->GetPeakColumns(0, 800, 1.0, columns.data(), 4, &pending), 1);
        ASSERT_EQ(pending, nullptr);
    }
    EXPECT_EQ(columns[0], RampEntry(100, 300));
    EXPECT_EQ(columns[1], RampEntry(300, 500));
    EXPECT_EQ(columns[2], (StereoEntry{{0, 0, 0, 0}}));
    EXPECT_EQ(columns[3], (StereoEntry{{0, 0, 0, 0}}));
}

}  // namespace
