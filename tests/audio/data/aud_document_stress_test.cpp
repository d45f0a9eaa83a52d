// The document's pan law is read by render threads while the user interface
// changes it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/data/aud_document.h"
#include "interfaces/audio_document.h"
#include "tests/Automation/fake_automation_doc.h"

namespace {

TEST(AudDocumentPanLawStress, RenderThreadsReadTheLawWhileItChanges) {
    automation_test::FakeAutomationDoc automation;
    CAudDocument* doc = CAudDocument::Create(&automation, 44100, 16, 0, nullptr);
    ASSERT_NE(doc, nullptr);
    IAudioDocument* face = doc;

    constexpr int kReaders = 3;
    constexpr std::uint32_t kLaws = 5;  // the laws cycle through 0..4
    constexpr int kChanges = 20000;
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<int> foreign{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&] {
            ready.fetch_add(1);
            do {
                if (face->GetPanLawMode() >= kLaws) {
                    foreign.fetch_add(1);
                }
            } while (!stop.load(std::memory_order_acquire));
        });
    }
    while (ready.load() < kReaders) {
        std::this_thread::yield();
    }
    for (int i = 1; i <= kChanges; ++i) {
        doc->SetPanLawMode(static_cast<std::uint32_t>(i) % kLaws);
    }
    doc->SetPanLawMode(3);
    // The last law set stands.
    EXPECT_EQ(face->GetPanLawMode(), 3u);
    stop.store(true, std::memory_order_release);
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(foreign.load(), 0);
    doc->Delete();
}

}  // namespace
