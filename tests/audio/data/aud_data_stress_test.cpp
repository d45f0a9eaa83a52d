// Concurrency of the disk-read buffer pool (lock-free lookups while slots are
// refilled and generations swap) and of the audio report queue.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_error.h"
#include "audio/data/aud_prompt.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "platform/com/unknown.h"

namespace {

constexpr std::int32_t kStressSlots = 6;
constexpr int kStressReaders = 3;

// Offsets, lengths and frame flags vary with the key so that a description
// mixed from two keys shows.
std::int64_t StressOffsetOf(std::uint64_t key) {
    return static_cast<std::int64_t>(key % 2) * 8192;
}
std::int32_t StressLengthOf(std::uint64_t key) {
    return ((key >> 1) & 1) != 0 ? 8192 : 4096;
}
bool StressWholeOf(std::uint64_t key) {
    return ((key >> 2) & 1) != 0;
}
unsigned char StressByte(std::uint64_t key, int i) {
    return static_cast<unsigned char>(key * 31 + static_cast<std::uint64_t>(i));
}

TEST(DiskPoolStress, ReadersNeverSeeAHalfDescribedOrForeignSlot) {
    FreeDiskBufferPool();
    SetDiskAlignmentUnits(4096, 4096);
    GetAudConfig().diskBufSize = 4;
    ASSERT_TRUE(ConfigureDiskBufferPool(kStressSlots - 1));
    ASSERT_EQ(GetDiskSlotCount(), kStressSlots);

    std::array<std::atomic<std::uint64_t>, kStressSlots> published{};
    std::array<std::atomic<std::uint64_t>, kStressReaders> progress{};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<std::uint64_t> found{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kStressReaders; ++r) {
        readers.emplace_back([&, r] {
            std::minstd_rand rng(static_cast<unsigned>(r + 1));
            while (!stop.load(std::memory_order_acquire)) {
                const auto slot = static_cast<std::size_t>(1 + rng() % (kStressSlots - 1));
                const std::uint64_t key = published[slot].load(std::memory_order_acquire);
                if (key != 0) {
                    const std::int64_t position = StressOffsetOf(key) + rng() % StressLengthOf(key);
                    void* data = nullptr;
                    std::int64_t offset = -1;
                    std::int32_t length = -1;
                    if (FindDiskCacheSlot(key, 6, position, &data, &offset, &length)) {
                        found.fetch_add(1, std::memory_order_relaxed);
                        const std::int32_t expected =
                            StressLengthOf(key) + (StressWholeOf(key) ? 0 : 6);
                        bool ok = offset == StressOffsetOf(key) && length == expected;
                        const auto* bytes = static_cast<const unsigned char*>(data);
                        for (int i = 0; ok && i < StressLengthOf(key); i += 97) {
                            ok = bytes[i] == StressByte(key, i);
                        }
                        if (!ok) {
                            failures.fetch_add(1);
                        }
                    }
                }
                progress[r].fetch_add(1, std::memory_order_release);
            }
        });
    }

    // Waits until every reader has finished the iteration it was in, so that
    // memory invalidated before the call is no longer read.
    auto gracePeriod = [&] {
        std::array<std::uint64_t, kStressReaders> seen{};
        for (int r = 0; r < kStressReaders; ++r) {
            seen[r] = progress[r].load(std::memory_order_acquire);
        }
        for (int r = 0; r < kStressReaders; ++r) {
            while (progress[r].load(std::memory_order_acquire) <= seen[r]) {
                std::this_thread::yield();
            }
        }
    };

    for (int round = 0; round < 300; ++round) {
        std::array<unsigned char*, kStressSlots> memory{};
        for (std::int32_t i = 1; i < kStressSlots; ++i) {
            memory[i] = static_cast<unsigned char*>(InvalidateDiskCacheSlot(i, false));
        }
        gracePeriod();
        for (std::int32_t i = 1; i < kStressSlots; ++i) {
            // Readers look the key up before it is described, so that they
            // race the description itself.
            const std::uint64_t key = NewDiskCacheFileKey();
            published[i].store(key, std::memory_order_release);
            for (int b = 0; b < StressLengthOf(key); ++b) {
                memory[i][b] = StressByte(key, b);
            }
            ASSERT_TRUE(StoreDiskCacheSlot(i, key, StressOffsetOf(key), StressLengthOf(key),
                                           StressWholeOf(key), false));
        }
        SwapDiskCacheGeneration();
    }
    stop.store(true, std::memory_order_release);
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(found.load(), 0u);
    FreeDiskBufferPool();
    GetAudConfig().diskBufSize = 128;
}

class StressFakePrompt final : public IUserPrompt {
public:
    bool BrowseForFolder(const WCHAR*, std::u16string&) override { return false; }
    void ShowMessage(const WCHAR*, const WCHAR* text, std::uint32_t, std::int32_t) override {
        shown.emplace_back(text);
    }
    bool AskYesNo(const WCHAR*, const WCHAR*, std::uint32_t) override { return false; }
    void Beep() override {}
    std::vector<std::u16string> shown;
};

TEST(AudReportStress, ReportsFromAnotherThreadShowOnceEachInOrder) {
    StressFakePrompt prompt;
    SetAudUserPrompt(&prompt);
    IErrorUI* raw = nullptr;
    ASSERT_EQ(CreateErrorUI(&raw, nullptr), S_OK);
    platform::com::ComPtr<IErrorUI> ui;
    ui.Attach(raw);
    DrainAudioReports(nullptr);

    constexpr int kReports = 2000;
    std::thread poster([] {
        for (int i = 0; i < kReports; ++i) {
            const std::u16string name = u"take" + std::u16string(1, u'A' + i % 26);
            const std::string digits = std::to_string(i);
            std::u16string insertion = name + u"-" + std::u16string(digits.begin(), digits.end());
            while (!PostAudioReport(static_cast<HRESULT>(0xC0000100), E_FAIL, insertion.c_str())) {
                std::this_thread::yield();
            }
        }
    });
    std::size_t drained = 0;
    while (drained < static_cast<std::size_t>(kReports)) {
        drained += DrainAudioReports(ui.Get());
        std::this_thread::yield();
    }
    poster.join();
    EXPECT_EQ(DrainAudioReports(ui.Get()), 0u);
    ASSERT_EQ(prompt.shown.size(), static_cast<std::size_t>(kReports));
    for (int i = 0; i < kReports; ++i) {
        const std::string digits = std::to_string(i);
        const std::u16string tail = u"-" + std::u16string(digits.begin(), digits.end()) + u" ";
        EXPECT_NE(prompt.shown[static_cast<std::size_t>(i)].find(tail), std::u16string::npos) << i;
    }
    SetAudUserPrompt(nullptr);
    TakeLastAudioError();
}

}  // namespace
