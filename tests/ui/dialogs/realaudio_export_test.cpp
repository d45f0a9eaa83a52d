// The RealAudio export's binding of the encoder library by name (all four entry points or
// none), its starting settings, and the block it hands to the encode with texts and paths cut
// to their fields; the encode behind its progress window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/media/wave_format.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/paint.h"
#include "platform/ui/system_info.h"
#include "platform/ui/window.h"
#include "platform/ui/window_hooks.h"
#include "tests/encoder/encoder_files.h"
#include "tests/platform/com/temp_folder.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/dialogs/export/realaudio_export.h"

namespace {

// Exercises the export in three stages: binding the encoder library, filling the plain block the
// encoder receives, and running a whole encode. Tests of settings and of the block pass a library
// name that cannot be loaded, so they need no encoder. The last test runs the real one: its
// fixture writes a wave file and installs a message hook, and the hook records the progress bar's
// moves through g_watch while RunRealAudioEncode is busy. That pointer and the hook must be in
// place before the encode starts, since the call returns only once the encode has ended.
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
    // A bind that fails after loading must also undo itself: no entry point is left set and the
    // module is unloaded again.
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
    // The 200-character title exceeds the 127 limit while the author fits, so one record shows
    // both the cut and the plain copy.
    const RealAudioClipInfo info{std::u16string(200, u't'), u"Ensemble", u"(c) us"};
    RealAudioExport fromMono(u"in.wav", u"out.rm", &mono, &info, "no-such-encoder.so");
    EXPECT_EQ(fromMono.AudioFormat, 2);
    EXPECT_TRUE(fromMono.m_monoSource);
    EXPECT_EQ(fromMono.m_title.size(), 127u) << "at most 127 characters of the project's texts";
    EXPECT_EQ(fromMono.m_author, u"Ensemble");
    // A null clip info is allowed and leaves the texts empty.
    RealAudioExport fromStereo(u"in.wav", u"out.rm", &stereo, nullptr, "no-such-encoder.so");
    EXPECT_EQ(fromStereo.AudioFormat, 3);
    EXPECT_EQ(fromStereo.TargetCode, 6);
    EXPECT_EQ(fromStereo.ClipOption1, 1);
    EXPECT_TRUE(fromStereo.m_title.empty());
}

TEST(RealAudioExportTest, TheBlockCutsTextsTo254AndPathsTo259) {
    // The path has 401 characters, so 259 of them and a terminator must remain.
    const std::u16string longPath = u"/" + std::u16string(400, u'p');
    RealAudioExport exporter(longPath.c_str(), u"/out/\u00e9t\u00e9.rm", nullptr, nullptr, "no-such-encoder.so");
    exporter.m_title = std::u16string(300, u'T');
    exporter.m_author = u"Ensemble";
    // This text is exactly at the limit and must come through whole, next to a title that is cut
    // from 300 to 254.
    exporter.m_copyright = std::u16string(254, u'c');
    exporter.audiences[2] = 0;
    exporter.TargetCode = 5;
    RealAudioEncodeBlock block;
    // Every byte starts nonzero, so a byte that FillBlock leaves untouched shows up in the checks
    // below.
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
    // The cut title takes indexes 0 to 253 and its terminator 254, so index 255 would still hold
    // 0x55 if only the string had been copied.
    EXPECT_EQ(block.title[255], 0) << "the rest of each field is cleared";
}

// What the encode window's bar showed while the encode ran: every position it was moved to, and
// whether its filled share stood where the position says once it passed half way.
struct BarWatch {
    std::vector<LRESULT> positions;
    bool checkedFill = false;
    bool fillAsPosition = false;
    LRESULT cancelAt = -1;  // post Cancel to the window once the bar reaches this
};
// A hook procedure gets no user pointer, so the watch reaches it through this global; null makes
// the hook pass messages on unrecorded.
BarWatch* g_watch = nullptr;
HHOOK g_barHook = nullptr;

// This hook type is called after the window has handled the message, so PBM_GETPOS already answers
// the new position.
LRESULT WatchTheBar(int code, WPARAM wParam, LPARAM lParam) {
    const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    WCHAR cls[32] = {};
    if (code == HC_ACTION && g_watch && sent->message == PBM_SETPOS && GetDlgCtrlID(sent->hwnd) == 1343 &&
        GetClassNameW(sent->hwnd, cls, 32) && std::u16string(cls) == u"msctls_progress32") {
        const LRESULT pos = SendMessageW(sent->hwnd, PBM_GETPOS, 0, 0);
        g_watch->positions.push_back(pos);
        // Between 50 and 89 a point at a quarter must be filled and one at 95 percent must not.
        if (!g_watch->checkedFill && pos >= 50 && pos < 90) {
            g_watch->checkedFill = true;
            // Pending painting is done now, so the pixels match the position just read.
            UpdateWindow(sent->hwnd);
            RECT client{};
            GetClientRect(sent->hwnd, &client);
            // Two pixels are left out at each end: a client width of 204 gives 200 inside, sampled
            // at x = 52 and x = 192.
            const int inside = client.right - 4;
            const COLORREF fill = GetSysColor(COLOR_HIGHLIGHT);
            const int y = client.bottom / 2;
            g_watch->fillAsPosition = platform::ui::clientPixel(sent->hwnd, 2 + inside / 4, y) == fill &&
                                      platform::ui::clientPixel(sent->hwnd, 2 + inside * 19 / 20, y) != fill;
        }
        if (g_watch->cancelAt >= 0 && pos >= g_watch->cancelAt) {
            // Cleared before posting, so later positions past the mark do not cancel again.
            g_watch->cancelAt = -1;
            PostMessageW(GetParent(sent->hwnd), WM_COMMAND, IDCANCEL, 0);
        }
    }
    return CallNextHookEx(g_barHook, code, wParam, lParam);
}

class RealAudioEncodeWindowTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        in_ = folder_.path() / "take.wav";
        encoder_test::WriteWave(in_, 2, 44100, 16, 3 * 44100, true);
        g_barHook = SetWindowsHookExW(WH_CALLWNDPROCRET, &WatchTheBar, nullptr, 0);
        ASSERT_NE(g_barHook, nullptr);
        g_watch = &watch_;
    }
    void TearDown() override {
        // Cleared before the hook goes, so nothing more is written to watch_.
        g_watch = nullptr;
        UnhookWindowsHookEx(g_barHook);
        g_barHook = nullptr;
        UiAppTest::TearDown();
    }
    int Encode(const char16_t* name) {
        const std::u16string in = in_.u16string(), out = (folder_.path() / name).u16string();
        WAVEFORMATEX stereo{};
        stereo.nChannels = 2;
        RealAudioExport exporter(in.c_str(), out.c_str(), &stereo, nullptr);
        // An ASSERT cannot stand here, because it returns no value and this method returns int.
        EXPECT_TRUE(exporter.IsAvailable());
        return exporter.RunRealAudioEncode(nullptr);
    }

    vexil_test::TempFolder folder_;
    std::filesystem::path in_;
    BarWatch watch_;
};

// The bar rises with the encode to 100, its filled share following, and the window's Cancel
// stops the encode part way (answered as stopped by the user).
TEST_F(RealAudioEncodeWindowTest, TheBarFollowsTheEncodeAndCancelStopsIt) {
    EXPECT_EQ(Encode(u"take.rm"), 0);
    // The checks below step back from the end of the list and need these entries.
    ASSERT_GE(watch_.positions.size(), 3u);
    // The last recorded move is left out of the order check; the one before it must be the 100.
    EXPECT_TRUE(std::is_sorted(watch_.positions.begin(), watch_.positions.end() - 1));
    EXPECT_EQ(watch_.positions[watch_.positions.size() - 2], 100);
    EXPECT_TRUE(watch_.checkedFill);
    EXPECT_TRUE(watch_.fillAsPosition) << "a quarter of the bar filled, its far end not";
    EXPECT_TRUE(std::filesystem::exists(folder_.path() / "take.rm"));

    // Assigned in place, so g_watch still points at the object being filled.
    watch_ = BarWatch{};
    watch_.cancelAt = 20;
    EXPECT_EQ(Encode(u"stopped.rm"), 1);
    ASSERT_FALSE(watch_.positions.empty());
    EXPECT_LT(*std::max_element(watch_.positions.begin(), watch_.positions.end()), 100);
}

}  // namespace
