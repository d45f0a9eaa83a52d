// The file-system layer on real folders, and its shortcuts before and after
// the audio layer holds it.
#include "audio/data/file_sys.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "audio/data/aud_config.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/file_sys_shortcuts.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "platform/system/locked_memory.h"
#include "platform/system/text.h"
#include "tests/support/config_folder_fixture.h"

namespace {

namespace fs = std::filesystem;

std::u16string FsTestText(const fs::path& p) {
    return platform::text::fromUtf8(p.string());
}

class FileSysTest : public ::testing::Test {
protected:
    // An error left over from an earlier test is taken out, so later peeks see only this test's
    // errors.
    void SetUp() override { TakeLastAudioError(); }
    vexil_test::ScopedConfigFolder home;
    CDosFileSys fileSys{nullptr};
};

TEST_F(FileSysTest, CurrentFolderKeepsItsCaseAndRefusesNonFolders) {
    const fs::path lower = home.path() / "audio data";
    fs::create_directories(lower);
    std::ofstream(home.path() / "file.wav") << "x";
    ASSERT_EQ(fileSys.SetCurrentFolder(FsTestText(lower).c_str()), S_OK);
    WCHAR buffer[PATH_MAX] = {};
    ASSERT_EQ(fileSys.GetCurrentFolder(buffer, PATH_MAX), S_OK);
    EXPECT_EQ(std::u16string(buffer), FsTestText(lower) + u"/");

    EXPECT_EQ(fileSys.SetCurrentFolder(FsTestText(home.path() / "file.wav").c_str()), E_FAIL);
    // The file system here tells upper and lower case apart, so this name is no folder.
    EXPECT_EQ(fileSys.SetCurrentFolder(FsTestText(home.path() / "AUDIO DATA").c_str()), E_FAIL);
    EXPECT_EQ(PeekLastAudioError(), E_FAIL);
    // Both refusals leave the folder set earlier in force.
    ASSERT_EQ(fileSys.GetCurrentFolder(buffer, PATH_MAX), S_OK);
    EXPECT_EQ(std::u16string(buffer), FsTestText(lower) + u"/");

    // The folder, its '/' and the terminator must fit.
    const auto exact = static_cast<std::int32_t>(FsTestText(lower).size() + 2);
    // A 13-character folder needs 15 units: one more for the slash and one for the terminator.
    EXPECT_EQ(fileSys.GetCurrentFolder(buffer, exact), S_OK);
    EXPECT_EQ(fileSys.GetCurrentFolder(buffer, exact - 1), E_INVALIDARG);
}

TEST_F(FileSysTest, EnumeratorFlagsWaveFilesAndEndsCleanly) {
    const fs::path dir = home.path() / "list";
    fs::create_directories(dir / "sub");
    // The names probe the wave test: letter case does not matter and the ending .WA~ counts too,
    // but only the last extension is looked at, so d.Wav.bak is no wave.
    for (const char* name : {"a.wav", "b.WA~", "c.txt", "d.Wav.bak", "e.WAV"}) {
        std::ofstream(dir / name) << "x";
    }
    fs::create_symlink(dir / "a.wav", dir / "link.wav");
    ASSERT_EQ(fileSys.SetCurrentFolder(FsTestText(dir).c_str()), S_OK);
    CAudEnumFiles* files = nullptr;
    ASSERT_EQ(fileSys.EnumFiles(&files), S_OK);
    std::map<std::u16string, std::pair<BOOL, DWORD>> seen;
    for (bool more = files->First(); more; more = files->Next()) {
        seen[files->name] = {files->isWave, files->attributes};
    }
    // The search closes itself when Next runs out, and asking again stays false without restarting
    // it.
    EXPECT_FALSE(files->IsSearchOpen());
    EXPECT_FALSE(files->Next());
    // The five files, the folder and the link; the "." and ".." entries are left out.
    ASSERT_EQ(seen.size(), 7u);
    EXPECT_TRUE(seen[u"a.wav"].first);
    EXPECT_TRUE(seen[u"b.WA~"].first);
    EXPECT_TRUE(seen[u"e.WAV"].first);
    EXPECT_FALSE(seen[u"c.txt"].first);
    EXPECT_FALSE(seen[u"d.Wav.bak"].first);
    EXPECT_TRUE(seen[u"sub"].second & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(seen[u"a.wav"].second & FILE_ATTRIBUTE_DIRECTORY);
    // The link is flagged as a link in its own right, while the file it points to is not.
    EXPECT_TRUE(seen[u"link.wav"].second & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_FALSE(seen[u"a.wav"].second & FILE_ATTRIBUTE_REPARSE_POINT);

    // First starts over.
    EXPECT_TRUE(files->First());
    EXPECT_TRUE(files->IsSearchOpen());
    // This frees an enumerator whose search is still open after First.
    EXPECT_EQ(fileSys.FreeEnum(files), S_OK);
    EXPECT_EQ(fileSys.FreeEnum(nullptr), E_INVALIDARG);
    EXPECT_EQ(fileSys.EnumFiles(nullptr), E_INVALIDARG);

    // An empty folder path and a folder with no entries both give false from the first call.
    CAudEnumFiles none(u"");
    EXPECT_FALSE(none.First());
    CAudEnumFiles empty(FsTestText(dir / "sub").c_str());
    EXPECT_FALSE(empty.First());
}

TEST_F(FileSysTest, RemoveTakesTheLinkNotItsTarget) {
    const fs::path target = home.path() / "take.wav";
    std::ofstream(target) << "x";
    fs::create_symlink(target, home.path() / "link.wav");
    EXPECT_EQ(fileSys.RemoveFile(FsTestText(home.path() / "link.wav").c_str()), S_OK);
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fileSys.FileExists(FsTestText(home.path() / "link.wav").c_str()));
    // The link is already gone, so removing it again fails though its target still exists.
    EXPECT_EQ(fileSys.RemoveFile(FsTestText(home.path() / "link.wav").c_str()), E_FAIL);

    const std::u16string moved = FsTestText(home.path() / "moved.wav");
    EXPECT_EQ(fileSys.RenameFile(FsTestText(target).c_str(), moved.c_str()), S_OK);
    EXPECT_TRUE(fileSys.FileExists(moved.c_str()));
    // The source moved away in the first rename, so repeating it has nothing to rename.
    EXPECT_EQ(fileSys.RenameFile(FsTestText(target).c_str(), moved.c_str()), E_FAIL);
}

TEST_F(FileSysTest, FullAndSplitPaths) {
    WCHAR buffer[PATH_MAX] = {};
    // A name starting with a star, a number and a comma is copied as it stands, dot-dot steps
    // included, and cut to fit: six units keep "*1,ab" and a terminator, still with S_OK.
    EXPECT_EQ(fileSys.GetFullPath(u"*2,anything/../at all", buffer, PATH_MAX), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"*2,anything/../at all");
    WCHAR small[6] = {};
    EXPECT_EQ(fileSys.GetFullPath(u"*1,abcdefgh", small, 6), S_OK);
    EXPECT_EQ(std::u16string(small), u"*1,ab");

    EXPECT_EQ(fileSys.GetFullPath(u"/a/b/../c.wav", buffer, PATH_MAX), S_OK);
    EXPECT_EQ(std::u16string(buffer), u"/a/c.wav");
    // An ordinary path is not cut: "/a/c.wav" has 8 characters and needs 9 units with its
    // terminator, so 8 is an error.
    EXPECT_EQ(fileSys.GetFullPath(u"/a/c.wav", buffer, 8), E_FAIL);

    WCHAR folder[16] = {}, name[8] = {};
    // "take.wav" needs 9 units with its terminator and gets 8.
    EXPECT_EQ(fileSys.SplitPath(u"/x/y/take.wav", folder, 16, name, 9 - 1), E_INVALIDARG);
    EXPECT_EQ(fileSys.SplitPath(u"/x/y/t.wav", folder, 16, name, 8), S_OK);
    EXPECT_EQ(std::u16string(folder), u"/x/y/");
    EXPECT_EQ(std::u16string(name), u"t.wav");
    // "/x/y/" is 5 characters, so the folder needs 6 units.
    EXPECT_EQ(fileSys.SplitPath(u"/x/y/t.wav", folder, 5, name, 8), E_INVALIDARG);

    GUID id{};
    EXPECT_EQ(fileSys.GetClassID(&id), &id);
    EXPECT_EQ(id, CLSID_DosFileSys);
    EXPECT_EQ(fileSys.GetMaxPath(), PATH_MAX);
    EXPECT_EQ(fileSys.OpenFile(u"x.wav", 16, 2, 0, nullptr), E_INVALIDARG);
}

TEST_F(FileSysTest, DiskSpaceOfTheNearestExistingFolderOrTheDataFolder) {
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(home.path().c_str(), &vfs), 0);
    std::uint64_t total = 0, free = 0;
    // Two folders of this path do not exist, so the answer has to come from home, whose size was
    // taken above.
    const std::u16string missing = FsTestText(home.path() / "not" / "yet" / "take.wav");
    ASSERT_EQ(fileSys.GetDiskSpace(missing.c_str(), &total, &free), S_OK);
    EXPECT_EQ(total, static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize);
    // Free space can change between two calls, so it is only compared with the total.
    EXPECT_LE(free, total);

    // An empty path falls back to the data folder set here; once that is cleared there is nothing
    // to ask about and the call fails.
    GetAudConfig().dataDir = FsTestText(home.path());
    std::uint64_t total2 = 0, free2 = 0;
    EXPECT_EQ(fileSys.GetDiskSpace(u"", &total2, &free2), S_OK);
    EXPECT_EQ(total2, total);
    EXPECT_EQ(fileSys.GetDiskSpace(u"", nullptr, &free2), E_INVALIDARG);
    GetAudConfig().dataDir.clear();
    EXPECT_EQ(fileSys.GetDiskSpace(nullptr, &total2, &free2), E_FAIL);

    // The filler shows that all four units are written. As no terminator follows, the check passes
    // the length 4 explicitly.
    WCHAR data[4] = {u'?', u'?', u'?', u'?'};
    GetAudConfig().dataDir = u"/abcd";
    EXPECT_EQ(fileSys.GetDataFolder(data, 4), S_OK);
    EXPECT_EQ(std::u16string(data, 4), u"/abc");  // fills the buffer, unterminated
    // The configuration is shared, so the folder must not carry over to other tests.
    GetAudConfig().dataDir.clear();
}

// Opening wave files by names that come from projects and other programs:
// regular files (also through a link) open; a missing file leaves nothing
// behind; a pipe, a device or a folder is refused at once without reading or
// waiting, and creating never writes through a link or replaces a
// non-regular file.
TEST_F(FileSysTest, OpenFileOpensRegularWaveFilesOnly) {
    const fs::path wave = home.path() / "tone.wav";
    {
        IFile* made = nullptr;
        ASSERT_EQ(fileSys.OpenFile(FsTestText(wave).c_str(), kWaveCreate, 2, 0, &made), S_OK);
        ASSERT_NE(made, nullptr);
        WAVEFORMATEX format{};
        // The fields must agree: one channel of 16 bits makes 2 bytes a frame, and 8000 frames a
        // second make 16000 bytes.
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 8000;
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = 16000;
        format.wBitsPerSample = 16;
        ASSERT_EQ(made->SetFormat(&format), S_OK);
        const std::int16_t samples[3] = {1, -2, 3};
        // The 3 counts frames, which here are 6 bytes.
        EXPECT_EQ(made->Write(samples, 3), 3);
        EXPECT_EQ(made->Close(), S_OK);
        made->Release();
    }
    fs::create_symlink(wave, home.path() / "linked.wav");
    for (const char* leaf : {"tone.wav", "linked.wav"}) {
        SCOPED_TRACE(leaf);
        IFile* file = nullptr;
        ASSERT_EQ(fileSys.OpenFile(FsTestText(home.path() / leaf).c_str(), kWaveRead, 2, 0, &file),
                  S_OK);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->GetLength(), 3);
        std::int16_t back[3] = {};
        EXPECT_EQ(file->Read(0, 0, back, 3), 3);
        EXPECT_EQ(back[1], -2);
        file->Release();
    }

    const fs::path fifo = home.path() / "pipe.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(home.path() / "folder.wav");
    struct Refused {
        const char* name;
        fs::path path;
        std::int32_t mode;
    };
    // Nobody holds the other end of the pipe, so a plain blocking open would wait for ever, for a
    // writer when reading and for a reader when writing; /dev/zero never runs out of bytes.
    const Refused cases[] = {
        {"missing file", home.path() / "missing.wav", kWaveRead},
        {"named pipe, read", fifo, kWaveRead},
        {"named pipe, unbuffered read", fifo, kWaveRead | kWaveUnbuffered},
        {"named pipe, append", fifo, kWaveWrite},
        {"named pipe, create", fifo, kWaveCreate},
        {"device", "/dev/zero", kWaveRead},
        {"folder", home.path() / "folder.wav", kWaveRead},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so the error checked at the end belongs to this open.
        TakeLastAudioError();
        IFile* file = reinterpret_cast<IFile*>(&fileSys);  // must be cleared
        const std::u16string name = FsTestText(c.path);
        // A pipe that blocked the open would hang here: the open runs on its
        // own thread, and a writer is brought in to free it if it never ends.
        std::promise<HRESULT> answer;
        std::future<HRESULT> done = answer.get_future();
        std::thread opener([&] { answer.set_value(fileSys.OpenFile(name.c_str(), c.mode, 2, 0, &file)); });
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waited for a writer";
            // Opening the write end without blocking frees a reader that is waiting in its open;
            // with no reader it fails at once, hence the check of the result.
            const int unblock = ::open(c.path.c_str(), O_WRONLY | O_NONBLOCK);
            if (unblock >= 0) {
                ::close(unblock);
            }
        }
        // The thread uses locals of this loop by reference, so it has to end before they go out of
        // scope.
        opener.join();
        EXPECT_EQ(done.get(), WAVE_E_OPEN);
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(PeekLastAudioError(), WAVE_E_OPEN);
    }
    EXPECT_TRUE(fs::is_fifo(fifo));  // a refused create leaves it as it was

    // Creating by a name that is a link to a file elsewhere leaves that file
    // alone.
    const fs::path elsewhere = home.path() / "elsewhere.txt";
    std::ofstream(elsewhere) << "keep me";
    fs::create_symlink(elsewhere, home.path() / "new.wav");
    IFile* file = nullptr;
    // The link is refused outright; following it would overwrite the text file.
    EXPECT_EQ(fileSys.OpenFile(FsTestText(home.path() / "new.wav").c_str(), kWaveCreate, 2, 0,
                               &file),
              WAVE_E_OPEN);
    EXPECT_EQ(file, nullptr);
    std::string kept;
    std::getline(std::ifstream(elsewhere), kept);
    EXPECT_EQ(kept, "keep me");
}

TEST_F(FileSysTest, ConstructionSetsThePoolUnits) {
    // The units are first set to 512, so page-sized values afterwards can only come from the
    // constructor.
    SetDiskAlignmentUnits(512, 512);
    CDosFileSys other(nullptr);
    EXPECT_EQ(GetDiskSectorSize(), platform::PageSize());
    EXPECT_EQ(GetDiskPageUnit(), platform::PageSize());
}

TEST(FileSysShortcuts, AnswerFalseWithoutAStartedLayer) {
    // The 7 and 9 are marks: a call that fails must leave the caller's values as they were.
    std::uint64_t total = 7, free = 9;
    EXPECT_FALSE(FileSysGetFreeSpace(u"/", &total, &free));
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(free, 9u);
    EXPECT_FALSE(FileSysSetCurrentFolder(u"/"));
    WCHAR buffer[8] = {u'k'};
    EXPECT_FALSE(FileSysGetCurrentFolder(buffer, 8));
    EXPECT_EQ(buffer[0], u'k');
    CAudEnumFiles* files = nullptr;
    EXPECT_FALSE(FileSysEnumFiles(&files));
    EXPECT_EQ(files, nullptr);
    EXPECT_FALSE(FileSysFreeEnum(nullptr));
    EXPECT_FALSE(FileSysRemove(u"/nothing"));
}

}  // namespace
