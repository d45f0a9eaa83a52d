// Four threads play into four loopback pairs on the real clock while they open, reset and
// close their outputs over and over; a fifth renews the device table and reads positions of
// handles that may be closed meanwhile. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/audio/devices.h"
#include "platform/audio/wave.h"
#include "wave_test_support.h"

namespace {

using namespace wave_test;

TEST(WaveStress, FourWritersOpenResetAndCloseLoopbackOutputsWhileTheTableChanges) {
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 4; ++i) {
        std::u16string name = u"Stress Loop " + std::u16string(1, static_cast<char16_t>(u'A' + i));
        platform::audio::AddLoopbackPair(name);
        ids.push_back(findOut(name));
        ASSERT_NE(ids.back(), kNone);
    }
    // 8 kHz mono: a 16-frame buffer lasts 2 ms, so that the service threads complete often.
    WAVEFORMATEX f = pcm(1, 8000, 16);
    std::atomic<std::uint32_t> lastHandle{0};
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<std::uint64_t> completions{0};

    auto writer = [&](std::uint32_t id) {
        Buffers b(3, 32);
        for (int round = 0; round < 40; ++round) {
            Recorder told;
            HWAVEOUT out{};
            if (waveOutOpen(&out, id, &f, Recorder::outCallback(), told.instance(),
                            CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
                ++failures;
                continue;
            }
            lastHandle.store(static_cast<std::uint32_t>(out));
            if (prepareAll(out, b) != MMSYSERR_NOERROR) {
                ++failures;
            }
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (waveOutWrite(out, &b[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
                    ++failures;
                }
            }
            if (round % 3 == 0) {
                told.waitFor(WOM_DONE, 1);
            }
            if (round % 2 == 0) {
                waveOutPause(out);
                waveOutRestart(out);
            }
            if (waveOutReset(out) != MMSYSERR_NOERROR) {
                ++failures;
            }
            for (std::size_t i = 0; i < b.size(); ++i) {
                if ((b[i].dwFlags & WHDR_DONE) == 0 ||
                    waveOutUnprepareHeader(out, &b[i], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
                    ++failures;
                }
            }
            if (waveOutClose(out) != MMSYSERR_NOERROR) {
                ++failures;
            }
            if (told.count(WOM_DONE) != b.size()) {
                ++failures;  // every queued buffer is told exactly once
            }
            completions += told.count(WOM_DONE);
        }
    };
    std::thread watcher([&] {
        while (!stop.load()) {
            platform::audio::RefreshDevices();
            MMTIME t{TIME_SAMPLES, {}};
            waveOutGetPosition(HWAVEOUT{lastHandle.load()}, &t, sizeof t);
            WAVEOUTCAPSW caps{};
            waveOutGetDevCapsW(ids[0], &caps, sizeof caps);
            // A refresh asks ALSA for its devices, which is slow: leave the writers room.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> writers;
    for (std::uint32_t id : ids) {
        writers.emplace_back(writer, id);
    }
    for (auto& w : writers) {
        w.join();
    }
    stop.store(true);
    watcher.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(completions.load(), 4u * 40u * 3u);
    platform::audio::RemoveAddedLoopbackPairs();
}

}  // namespace
