// The encoder library loaded by name, as the RealAudio export loads it, with
// a window of the window layer standing in for the progress bar: whole
// encodes read back through FFmpeg, the progress it reports, stopping by
// DoAbort from a dispatched window procedure or by a posted WM_QUIT, and
// inputs that give nothing to encode.
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/tavrenc.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/encoder/encoder_files.h"
#include "tests/support/ui_app_fixture.h"

namespace {

constexpr UINT kAbortRequest = WM_APP + 1;

// The progress window: records the positions it is sent, answers the
// previous one as a progress bar does, and lets a test react to each.
struct ProgressRecord {
    std::vector<WPARAM> positions;
    WPARAM current = 0;
    std::size_t positionsAtAbort = 0;
    std::function<void(WPARAM)> onPosition;
    std::function<void()> onAbortRequest;
};
ProgressRecord* g_record = nullptr;

LRESULT ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == PBM_SETPOS && g_record != nullptr) {
        g_record->positions.push_back(wParam);
        const WPARAM previous = g_record->current;
        g_record->current = wParam;
        if (g_record->onPosition)
            g_record->onPosition(wParam);
        return static_cast<LRESULT>(previous);
    }
    if (message == kAbortRequest && g_record != nullptr) {
        g_record->positionsAtAbort = g_record->positions.size();
        if (g_record->onAbortRequest)
            g_record->onAbortRequest();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class TavrencLibrary : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        handle_ = dlopen(VEXIL_TAVRENC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        init_ = reinterpret_cast<TavrencInitFn>(dlsym(handle_, "DoInit"));
        encode_ = reinterpret_cast<TavrencEncodeFn>(dlsym(handle_, "DoEncode"));
        end_ = reinterpret_cast<TavrencEndFn>(dlsym(handle_, "DoEnd"));
        abort_ = reinterpret_cast<TavrencAbortFn>(dlsym(handle_, "DoAbort"));
        ASSERT_TRUE(init_ != nullptr && encode_ != nullptr && end_ != nullptr && abort_ != nullptr);
        static const bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &ProgressProc;
            wc.lpszClassName = u"TavrencTestProgress";
            return RegisterClassW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        progress_ = CreateWindowExW(0, u"TavrencTestProgress", u"progress", 0, 0, 0, 100, 20,
                                    nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(progress_, nullptr);
        g_record = &record_;
        folder_ = encoder_test::TempFolder();
    }
    void TearDown() override {
        g_record = nullptr;
        if (handle_ != nullptr)
            dlclose(handle_);
        UiAppTest::TearDown();
    }

    RealAudioEncodeBlock Block(const std::filesystem::path& in, const std::filesystem::path& out) {
        RealAudioEncodeBlock block;
        std::memset(&block, 0, sizeof block);
        std::strncpy(block.inputPath, in.c_str(), sizeof block.inputPath - 1);
        std::strncpy(block.outputPath, out.c_str(), sizeof block.outputPath - 1);
        std::strcpy(block.title, "Night Song");
        std::strcpy(block.author, "The Band");
        std::strcpy(block.copyright, "(c) 2026 The Band");
        block.audiences[0] = 1;
        block.TargetCode = 5;
        return block;
    }

    LRESULT EncodeOnce(const RealAudioEncodeBlock& block) {
        EXPECT_NE(init_(nullptr), nullptr);
        const LRESULT previous = encode_(progress_, &block);
        end_();
        return previous;
    }

    void* handle_ = nullptr;
    TavrencInitFn init_ = nullptr;
    TavrencEncodeFn encode_ = nullptr;
    TavrencEndFn end_ = nullptr;
    TavrencAbortFn abort_ = nullptr;
    HWND progress_ = nullptr;
    ProgressRecord record_;
    std::filesystem::path folder_;
};

TEST_F(TavrencLibrary, EncodesAWaveIntoRealAudioWithItsTexts) {
    const auto in = folder_ / "three-seconds.wav";
    const auto out = folder_ / "three-seconds.rm";
    encoder_test::WriteWave(in, 2, 44100, 16, 3 * 44100, true);
    EXPECT_EQ(EncodeOnce(Block(in, out)), 100);

    const encoder_test::ReadBack r = encoder_test::ReadRealMedia(out);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.format, "rm");
    EXPECT_EQ(r.streams, 1);
    EXPECT_EQ(r.codec, AV_CODEC_ID_RA_144);
    EXPECT_EQ(r.rate, 8000);
    EXPECT_EQ(r.channels, 1);
    // Three seconds, with at most the last buffer's padding (a tenth of a second) and a codec
    // frame.
    EXPECT_GE(r.decodedSamples, 24000);
    EXPECT_LE(r.decodedSamples, 24000 + 800 + 2 * 160);
    EXPECT_EQ(r.title, "Night Song");
    EXPECT_EQ(r.author, "The Band");
    EXPECT_EQ(r.copyright, "(c) 2026 The Band");

    // Rising positions after every buffer, the last 100, then the reset to 0.
    ASSERT_GE(record_.positions.size(), 10u);
    EXPECT_EQ(record_.positions.back(), 0u);
    EXPECT_EQ(record_.positions[record_.positions.size() - 2], 100u);
    for (std::size_t i = 1; i + 1 < record_.positions.size(); ++i) {
        EXPECT_LE(record_.positions[i - 1], record_.positions[i]) << i;
    }
    EXPECT_LT(record_.positions.front(), 10u);
}

TEST_F(TavrencLibrary, EveryPcmFormatEncodesTheSameTone) {
    // One second of the same tone in each stored format: every one must come
    // out at the level of the tone (a sine of amplitude 0.37 has an RMS of 0.26).
    struct {
        int channels, rate, bits;
    } const formats[] = {
        {1, 8000, 8}, {2, 22050, 16}, {1, 48000, 24}, {2, 44100, 32}, {6, 32000, 16}};
    for (const auto& f : formats) {
        const std::string name = std::to_string(f.channels) + "ch-" + std::to_string(f.rate) + "-" +
                                 std::to_string(f.bits);
        SCOPED_TRACE(name);
        const auto in = folder_ / (name + ".wav");
        const auto out = folder_ / (name + ".rm");
        encoder_test::WriteWave(in, f.channels, f.rate, f.bits, static_cast<std::uint64_t>(f.rate),
                                true);
        record_.positions.clear();
        EncodeOnce(Block(in, out));
        const encoder_test::ReadBack r = encoder_test::ReadRealMedia(out);
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.channels, 1);
        EXPECT_GE(r.decodedSamples, 8000);
        EXPECT_LE(r.decodedSamples, 8000 + 800 + 2 * 160);
        EXPECT_GT(r.rms, 0.15);
        EXPECT_LT(r.rms, 0.4);
    }
}

TEST_F(TavrencLibrary, DoAbortFromADispatchedWindowProcedureStopsAfterTheCurrentBuffer) {
    const auto in = folder_ / "abort.wav";
    const auto out = folder_ / "abort.rm";
    encoder_test::WriteWave(in, 2, 44100, 16, 3 * 44100, true);
    bool posted = false;
    record_.onPosition = [&](WPARAM pos) {
        if (pos >= 30 && !posted) {
            posted = true;
            PostMessageW(progress_, kAbortRequest, 0, 0);
        }
    };
    record_.onAbortRequest = [&] { abort_(); };
    EncodeOnce(Block(in, out));
    ASSERT_TRUE(posted);
    ASSERT_GT(record_.positionsAtAbort, 0u);
    // The pump that dispatched the request ends the loop: only the reset follows.
    EXPECT_EQ(record_.positions.size(), record_.positionsAtAbort + 1);
    EXPECT_EQ(record_.positions.back(), 0u);
    // The closing call was made: the file is whole, with what was encoded.
    const encoder_test::ReadBack r = encoder_test::ReadRealMedia(out);
    ASSERT_TRUE(r.opened);
    EXPECT_EQ(r.codec, AV_CODEC_ID_RA_144);
    EXPECT_GE(r.decodedSamples, 24000 * 30 / 100);
    EXPECT_LT(r.decodedSamples, 24000 * 60 / 100);
    EXPECT_EQ(r.title, "Night Song");
}

TEST_F(TavrencLibrary, APostedQuitStopsTheEncodeLikeDoAbort) {
    const auto in = folder_ / "quit.wav";
    const auto out = folder_ / "quit.rm";
    encoder_test::WriteWave(in, 1, 22050, 16, 3 * 22050, true);
    std::size_t quitAt = 0;
    record_.onPosition = [&](WPARAM pos) {
        if (pos >= 30 && quitAt == 0) {
            quitAt = record_.positions.size();
            PostQuitMessage(0);
        }
    };
    EncodeOnce(Block(in, out));
    ASSERT_GT(quitAt, 0u);
    EXPECT_EQ(record_.positions.size(), quitAt + 1);
    EXPECT_EQ(record_.positions.back(), 0u);
    // The pump took the quit: nothing is left for the caller's loop.
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    const encoder_test::ReadBack r = encoder_test::ReadRealMedia(out);
    ASSERT_TRUE(r.opened);
    EXPECT_LT(r.decodedSamples, 24000 * 60 / 100);
}

TEST_F(TavrencLibrary, InputsWithoutAudioWriteNothingAndResetTheBar) {
    const auto video = folder_ / "video.y4m";
    encoder_test::WriteVideoOnly(video);
    const auto missing = folder_ / "missing.wav";
    for (const auto& in : {video, missing}) {
        SCOPED_TRACE(in.filename().string());
        record_.positions.clear();
        record_.current = 42;
        const auto out = folder_ / (in.stem().string() + ".rm");
        EXPECT_EQ(EncodeOnce(Block(in, out)), 42);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(record_.positions, std::vector<WPARAM>{0});
    }
}

TEST_F(TavrencLibrary, AnInputOfNoLengthReportsZeroProgress) {
    const auto in = folder_ / "empty.wav";
    const auto out = folder_ / "empty.rm";
    encoder_test::WriteWave(in, 2, 44100, 16, 0, true);
    EncodeOnce(Block(in, out));
    ASSERT_FALSE(record_.positions.empty());
    for (const WPARAM pos : record_.positions)
        EXPECT_EQ(pos, 0u);
    const encoder_test::ReadBack r = encoder_test::ReadRealMedia(out);
    // The one buffer handed on is all padding: a tenth of a second of silence at most.
    EXPECT_TRUE(r.opened);
    EXPECT_LE(r.decodedSamples, 800 + 2 * 160);
}

}  // namespace
