// Two graph threads read one file through their own clips while the user
// interface edits another clip of the same file (sharing its record) and
// reads 16-bit copies of it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "tests/audio/data/file_ref_fixtures.h"

namespace {

// Runs two reader threads against the main thread, all on clips that come from one base clip over
// one file. The readers check float samples against the formula that wrote the file, while the
// main thread clones, inserts, cuts and reads 16-bit samples for 300 rounds. A stop flag ends the
// readers, and failures are counted in an atomic and judged after the joins.
struct StressClipDeleter {
    void operator()(CAudEvent* e) const { CAudEvent::Delete(e); }
};
using StressClipPtr = std::unique_ptr<CAudEvent, StressClipDeleter>;

constexpr std::int32_t kStressFrames = 20000;

// Sample i of the file holds (i * 37) mod 2^24 - 2^23.
std::int32_t StressValue(std::int64_t i) {
    // Neighbouring samples differ by 37, so a read at the wrong frame shows. The last one, 19999 *
    // 37 = 739963, stays below 2^24, so no value repeats.
    return static_cast<std::int32_t>((i * 37) % 16777216) - 8388608;
}

class AudEventReadStress : public file_ref_test::FileRefFixture {};

TEST_F(AudEventReadStress, GraphThreadsReadWhileTheInterfaceEdits) {
    CAudDocument* doc = NewDocument(44100, 24);
    const std::u16string path = Path("shared.wav");
    file_ref_test::WriteWave(path, file_ref_test::PcmFormat(1, 44100, 24), kStressFrames,
                             StressValue);
    StressClipPtr base(CAudEvent::Create());
    CRegion block;
    ASSERT_EQ(block.BindToFile(doc, path.c_str()), 1);
    base->GetImp()->SetBlocks({block});

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto reader = [&](int seed) {
        StressClipPtr clip(CAudEvent::Clone(base.get()));
        std::vector<float> out(512);
        std::int32_t start = seed * 777;
        while (!stop.load(std::memory_order_relaxed)) {
            // Keeps start at 19487 or less, so start + 512 stays inside the 20000 frames.
            start = (start + 1237) % (kStressFrames - 512);
            if (!clip->ReadFloatSamples(start, start + 512, out.data())) {
                ++failures;
                continue;
            }
            for (std::int32_t k = 0; k < 512; k += 97) {
                // Exact comparison works because a 24-bit sample divided by 2^23 fits a float
                // without rounding.
                if (out[std::size_t(k)] != static_cast<float>(StressValue(start + k) / 8388608.0))
                    ++failures;
            }
        }
    };
    std::thread first(reader, 1);
    std::thread second(reader, 2);

    std::vector<std::int16_t> shorts(1000);
    for (int round = 0; round < 300; ++round) {
        StressClipPtr edited(CAudEvent::Clone(base.get()));
        ASSERT_EQ(edited->InsertEvent(round * 13 % kStressFrames, *base), 1);
        StressClipPtr cut(CAudEvent::Create());
        ASSERT_EQ(edited->CutRange(100, 5000, cut.get()), 1);
        ASSERT_EQ(edited->InsertSilence(50, 10), 1);
        ASSERT_EQ(base->ReadInt16Samples(round, round + 1000, shorts.data()), 1);
    }
    stop = true;
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // The readers' clones ended with their threads; base must also go before the document it is
    // bound to.
    base.reset();
    doc->Delete();
}

}  // namespace
