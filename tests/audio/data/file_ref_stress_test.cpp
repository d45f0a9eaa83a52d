// The engine's play thread walks the record list, opening closed files,
// while the user-interface thread opens, closes, creates and releases
// records. Run under ThreadSanitizer by the test command.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/audio/data/file_ref_fixtures.h"

namespace {

class FileRefStress : public file_ref_test::FileRefFixture {};

TEST_F(FileRefStress, PlayThreadWalksWhileRecordsComeAndGo) {
    constexpr int kFiles = 6;
    std::vector<std::u16string> paths;
    for (int i = 0; i < kFiles; ++i)
        paths.push_back(MonoWave("s" + std::to_string(i) + ".wav", 64));
    CAudDocument* doc = NewDocument();

    std::atomic<bool> stop{false};
    std::atomic<int> walks{0};
    std::atomic<int> failures{0};
    std::thread play([&] {
        while (!stop.load()) {
            if (FAILED(CFileRef::OpenClosedFiles()))
                failures.fetch_add(1);
            walks.fetch_add(1);
        }
    });

    std::vector<CFileRef*> held;
    for (int round = 0; round < 400; ++round) {
        CFileRef* ref = CFileRef::Open(doc, paths[round % kFiles].c_str(), false);
        ASSERT_NE(ref, nullptr);
        held.push_back(ref);
        if (round % 7 == 0)
            CFileRef::CloseAllFiles();
        // The name is created afresh in every eleventh round, which works only if the release
        // below has taken the earlier record off the list by then: a listed name would give null
        // here.
        if (round % 11 == 0) {
            CFileRef* made = CFileRef::CreateNew(Path("new.wav").c_str(), 2, 16, false);
            ASSERT_NE(made, nullptr);
            made->Release();
        }
        // Rounds 0 to 9 fill the vector with 10 references, files 0 to 3 held twice and 4 and 5
        // once. Releasing them all takes those records off the list while the play thread may be
        // walking it.
        if (held.size() > 9) {
            for (CFileRef* r : held)
                r->Release();
            held.clear();
        }
    }
    for (CFileRef* r : held)
        r->Release();
    // The rounds may finish before the play thread has been scheduled often, so this waits for ten
    // walks before stopping it.
    while (walks.load() < 10)
        std::this_thread::yield();
    stop.store(true);
    // After the join nothing else touches the list, so the counts below are final.
    play.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(CFileRef::GetListCount(), 0);
    EXPECT_FALSE(Exists(Path("new.wav")));
    doc->Delete();
}

}  // namespace
