// Audio clips from WAVE files under the crop tool's boundary drag and the fade tool, in a real
// track view driven by real Qt input: the automatic 10 ms crossfade of a boundary as one undo
// step, and fade drags on handles (limits, Shift for every selected clip, clicks, Escape, the
// default curve of a first fade and its undo), the edges of faded clips under the crop
// tool, and the curve menus: their check tables and a choice from a right click.
#include "tests/ui/views/clips/clips_input_fixture.h"

#include <filesystem>
#include <string>
#include <utility>

#include <array>
#include <cstring>
#include <span>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/file_ref.h"
#include "model/streams/clip.h"
#include "foundation/settings/reg_key.h"
#include "model/undo/undo_history.h"
#include "platform/com/memory_stream.h"
#include "platform/ui/input.h"
#include "tests/support/config_folder_fixture.h"
#include "tests/ui/views/clips/audio_clip_helpers.h"
#include "ui/commands/doc_commands.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/shell/main_frame_commands.h"
#include "ui/shell/fade_settings.h"
#include "ui/views/clips/crop_tool.h"
#include "ui/views/clips/fade_tool.h"

namespace {

using namespace clips_input_test;

// 100 quarter notes a minute at 44.1 kHz: a quarter is 26460 samples, a pixel 2646.
constexpr std::int64_t kSamplesPerQuarter = 26460;
constexpr std::int64_t kSamplesPerPixel = 2646;

class AudioClipToolTest : public ClipsInputTest {
protected:
    void SetUp() override {
        SetDocCommandRowsInstaller(&commands::InstallDocCommandRows);
        // Before the track view opens: its frame loads the program's fade settings.
        saved_ = GetTrackViewFadeSettings();
        ClipsInputTest::SetUp();
        // Waveform pictures go to the test's folder.
        savedPictures_ = GetAudConfig().pictureDir;
        GetAudConfig().pictureDir = platform::text::fromUtf8(folder_.path().string());
    }
    void TearDown() override {
        GetTrackViewFadeSettings() = saved_;
        if (CQuorvaneApp* app = GetQuorvaneApp())
            app->m_bAutoCrossfade = 0;
        ClipsInputTest::TearDown();
        CFileRef::FreeAll();
        GetAudConfig().pictureDir = savedPictures_;
        SetDocCommandRowsInstaller(nullptr);
    }
    // An audio clip of a quiet WAVE file over [at, at + quarters) on a track.
    CStream* AudioClip(std::int32_t trackId, double at, double quarters) {
        const std::filesystem::path path = folder_.path() / ("a" + std::to_string(++files_) + ".wav");
        return clip_project::QuietAudioClip(Track(trackId), path, at, quarters);
    }
    // The clip's fade-in and fade-out curve kinds.
    static std::pair<std::int32_t, std::int32_t> Curves(CStream* s) {
        std::int32_t in = 0, out = 0;
        s->GetClipPtr()->GetFadeCurves(&in, &out);
        return {in, out};
    }
    static void SetFades(CStream* s, std::int64_t in, std::int64_t out) {
        ASSERT_EQ(s->GetClipPtr()->SetFades(static_cast<std::int32_t>(in), static_cast<std::int32_t>(out)), S_OK);
    }
    static HCURSOR Cursor(UINT id) { return ::LoadCursorW(nullptr, MAKEINTRESOURCEW(id)); }
    static std::int32_t FadeIn(CStream* s) {
        std::int32_t in = 0, out = 0;
        s->GetClipPtr()->GetFades(&in, &out);
        return in;
    }
    static std::int32_t FadeOut(CStream* s) {
        std::int32_t in = 0, out = 0;
        s->GetClipPtr()->GetFades(&in, &out);
        return out;
    }
    static std::int64_t StartSamples(CStream* s) { return s->GetAbsStart().GetSamples(nullptr, 0); }
    static std::int64_t EndSamples(CStream* s) { return s->GetAbsEnd().GetSamples(nullptr, 0); }
    std::int32_t Entries() { return doc_->GetUndoHistory()->GetCount(); }
    std::int32_t Done() { return doc_->GetUndoHistory()->GetPosition(); }
    void Undo() { Key(Qt::Key_Z, Qt::ControlModifier); }
    void Redo() { Key(Qt::Key_Y, Qt::ControlModifier); }
    CFadeTool* Fade() { return dynamic_cast<CFadeTool*>(pane_->GetTool(CMouseTool::kFadeTool)); }
    void PressHeld(QPoint at, Qt::KeyboardModifiers mods = {}) {
        Press(at, mods);
        pressed_ = true;
    }
    void ReleaseHeld(QPoint at, Qt::KeyboardModifiers mods = {}) {
        pressed_ = false;
        Release(at, mods);
    }
    // The top of a row, where a fade that does not exist yet is grabbed.
    static int Top(int row) { return Y(row, 4); }

    vexil_test::ScopedConfigFolder folder_;
    int files_ = 0;
    TrackViewFadeSettings saved_;
    std::u16string savedPictures_;
};

// The fade-shape values the main window's commands store under the application key, there
// before the track view opens: first fade-in -2, first fade-out 2, crossfade fade-in 2 and
// crossfade fade-out -2.
class StoredFadeSettingsTest : public AudioClipToolTest {
protected:
    void BeforeProjectOpens() override {
        CAppRegKey key(nullptr, 1, kRegRootCurrentUser, FALSE);
        key.SetDWord(shell::kFadeCurveA, static_cast<std::uint32_t>(-2));
        key.SetDWord(shell::kFadeCurveB, 2);
        key.SetDWord(shell::kCrossfadeCurveFirst, 2);
        key.SetDWord(shell::kCrossfadeCurveSecond, static_cast<std::uint32_t>(-2));
    }
    // The frame's window state (mode 1, a layout file), and that state loaded back.
    std::vector<std::uint8_t> SavedState() {
        platform::com::ComPtr<IStream> stream;
        EXPECT_EQ(platform::com::CreateMemoryStream(stream.GetAddressOf()), S_OK);
        {
            CFile file(stream.Get());
            EXPECT_TRUE(frame_->SaveState(&file, kStateLayoutFile));
        }
        std::vector<std::uint8_t> bytes;
        EXPECT_EQ(platform::com::GetMemoryStreamBytes(stream.Get(), &bytes), S_OK);
        return bytes;
    }
    void LoadState(const std::vector<std::uint8_t>& bytes) {
        platform::com::ComPtr<IStream> stream;
        ASSERT_EQ(platform::com::CreateMemoryStream(std::span(bytes.data(), bytes.size()), stream.GetAddressOf()),
                  S_OK);
        CFile file(stream.Get());
        ASSERT_TRUE(frame_->LoadState(&file, &kTrackViewTypeGuid, 176, kStateLayoutFile));
        Pump();
    }
    // The four fade curve kinds of a window state (at byte 128).
    static std::array<std::int32_t, 4> StateKinds(const std::vector<std::uint8_t>& bytes) {
        std::array<std::int32_t, 4> kinds{};
        EXPECT_GE(bytes.size(), 144u);
        if (bytes.size() >= 144u)
            std::memcpy(kinds.data(), bytes.data() + 128, sizeof(kinds));
        return kinds;
    }
};

// A drag on the border between two audio clips moves their boundary; with "AutoCrossfade" they
// overlap by 10 ms (441 samples at 44.1 kHz) with fades of that length, in one undo step named
// "Clip Edges" that restores both.
TEST_F(AudioClipToolTest, ABoundaryDragWithAutoCrossfadeOverlapsBy10ms) {
    CStream* a = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    CStream* b = AudioClip(101, 6.0, 4.0);  // x 60 to 101
    GetQuorvaneApp()->m_bAutoCrossfade = 1;
    const std::int32_t before = Entries();
    PressHeld(QPoint(60, 2));  // the top border band, where both clips cover the time
    ASSERT_EQ(dynamic_cast<CCropTool*>(pane_->GetTool(CMouseTool::kCropTool))->GetMode(), CCropTool::kTrimBoundary);
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, MAKEINTRESOURCEW(CCropTool::kCursorBoundary)));
    Move(QPoint(65, 2));
    Move(QPoint(70, 2));
    ReleaseHeld(QPoint(70, 2));
    const std::int64_t boundary = 7 * kSamplesPerQuarter;
    EXPECT_EQ(EndSamples(a), boundary + 221);
    EXPECT_EQ(StartSamples(b), boundary - 220);
    EXPECT_EQ(EndSamples(a) - StartSamples(b), 441);
    EXPECT_EQ(FadeOut(a), 441);
    EXPECT_EQ(FadeIn(b), 441);
    ASSERT_EQ(Entries(), before + 1);
    CString name;
    doc_->GetUndoHistory()->GetUndoText(&name);
    EXPECT_NE(std::u16string(name.GetString()).find(u"Clip Edges"), std::u16string::npos);
    Undo();
    EXPECT_EQ(EndSamples(a), 6 * kSamplesPerQuarter);
    EXPECT_EQ(StartSamples(b), 6 * kSamplesPerQuarter);
    EXPECT_EQ(FadeOut(a), 0);
    EXPECT_EQ(FadeIn(b), 0);
    Redo();
    EXPECT_EQ(EndSamples(a) - StartSamples(b), 441);
}

// An end trimmed into the next clip with "AutoCrossfade": both get the overlap as their fades in
// one step, and undo gives the neighbour its earlier fades back too.
TEST_F(AudioClipToolTest, AnEndTrimIntoANeighbourCrossfadesAndUndoRestoresBoth) {
    CStream* a = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    CStream* b = AudioClip(101, 7.0, 4.0);
    GetQuorvaneApp()->m_bAutoCrossfade = 1;
    const std::int32_t before = Entries();
    PressHeld(QPoint(58, Y(0, 30)));
    Move(QPoint(70, Y(0, 30)));
    Move(QPoint(80, Y(0, 30)));  // 8 quarters: one quarter over the next clip
    EXPECT_EQ(FadeIn(b), 0) << "the neighbour's clip is untouched while dragging";
    std::int32_t shownIn = 0, shownOut = 0;
    pane_->GetEditPreview().GetFadeLengths(b, &shownIn, &shownOut);
    EXPECT_EQ(shownIn, kSamplesPerQuarter) << "but shown with the crossfade";
    ReleaseHeld(QPoint(80, Y(0, 30)));
    EXPECT_EQ(EndSamples(a), 8 * kSamplesPerQuarter);
    EXPECT_EQ(FadeOut(a), kSamplesPerQuarter);
    EXPECT_EQ(FadeIn(b), kSamplesPerQuarter);
    EXPECT_EQ(Entries(), before + 1);
    Undo();
    EXPECT_EQ(EndSamples(a), 6 * kSamplesPerQuarter);
    EXPECT_EQ(FadeOut(a), 0);
    EXPECT_EQ(FadeIn(b), 0);
}

// The crossfaded neighbour is itself a follower (Shift: it moves by the same amount): its own
// request carries the crossfade, and nothing hands the command fades of 0 for it.
TEST_F(AudioClipToolTest, AFollowerThatIsTheCrossfadedNeighbourKeepsItsCrossfade) {
    CStream* a = AudioClip(101, 2.0, 4.0);  // x 20 to 61, grabbed
    CStream* b = AudioClip(101, 7.0, 4.0);  // follows
    pane_->SelectClipList(Sel(), {a, b}, TRUE);
    GetQuorvaneApp()->m_bAutoCrossfade = 1;
    Drag(QPoint(58, Y(0, 30)), QPoint(80, Y(0, 30)), Qt::ShiftModifier);
    EXPECT_EQ(EndSamples(a), 8 * kSamplesPerQuarter);
    EXPECT_EQ(EndSamples(b), 13 * kSamplesPerQuarter);
    EXPECT_EQ(FadeOut(a), kSamplesPerQuarter);
    EXPECT_EQ(FadeIn(b), kSamplesPerQuarter) << "the follower's crossfade is not wiped";
    Undo();
    EXPECT_EQ(EndSamples(b), 11 * kSamplesPerQuarter);
    EXPECT_EQ(FadeIn(b), 0);
    EXPECT_EQ(FadeOut(a), 0);
}

// A fade-in handle drag: a first fade takes the default curve; the fade stops at the fade-out;
// one undo step each.
TEST_F(AudioClipToolTest, AFadeInDragSetsTheFadeAndStopsAtTheFadeOut) {
    GetTrackViewFadeSettings().fadeIn = 2;
    CStream* s = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    const std::int32_t before = Entries();
    int row = -1;
    CStream* hit = nullptr;
    ASSERT_TRUE(Fade()->HitFadeInHandle(22, Top(0), &row, &hit));
    EXPECT_FALSE(Fade()->HitFadeInHandle(22, Y(0, 30), &row, &hit)) << "no fade yet: only the top quarter";
    PressHeld(QPoint(22, Top(0)));
    Move(QPoint(26, Top(0)));
    Move(QPoint(30, Top(0)));  // one quarter into the clip
    EXPECT_EQ(FadeIn(s), 0) << "the clip is untouched while dragging";
    ReleaseHeld(QPoint(30, Top(0)));
    EXPECT_EQ(FadeIn(s), kSamplesPerQuarter);
    EXPECT_EQ(Entries(), before + 1);
    std::int32_t inCurve = 0, outCurve = 0;
    s->GetClipPtr()->GetFadeCurves(&inCurve, &outCurve);
    EXPECT_EQ(inCurve, 2) << "the default fade-in curve on a first fade";
    EXPECT_EQ(Entries(), before + 1) << "the curve and the length are one step";
    Undo();
    EXPECT_EQ(FadeIn(s), 0);
    EXPECT_EQ(Curves(s).first, 1) << "undo takes the default curve back with the fade";
    Redo();
    EXPECT_EQ(FadeIn(s), kSamplesPerQuarter);
    EXPECT_EQ(Curves(s).first, 2);

    // With a fade-out of 2 quarters the fade-in cannot pass its start (4 quarters into the clip).
    ASSERT_EQ(s->GetClipPtr()->SetFades(static_cast<std::int32_t>(kSamplesPerQuarter),
                                        static_cast<std::int32_t>(2 * kSamplesPerQuarter)),
              S_OK);
    PressHeld(QPoint(29, Y(0, 30)));
    Move(QPoint(38, Y(0, 30)));  // 1.8 quarters: allowed
    Move(QPoint(46, Y(0, 30)));  // 2.6 quarters: past the fade-out's start, ignored
    ReleaseHeld(QPoint(46, Y(0, 30)));
    EXPECT_EQ(FadeIn(s), 18 * kSamplesPerPixel);
    EXPECT_EQ(FadeOut(s), 2 * kSamplesPerQuarter);
}

TEST_F(AudioClipToolTest, AClickCommitsNothingAndEscapeRestoresTheFades) {
    CStream* s = AudioClip(101, 2.0, 4.0);
    const std::int32_t before = Entries();
    Click(QPoint(22, Top(0)));
    EXPECT_EQ(Entries(), before);
    EXPECT_EQ(FadeIn(s), 0);
    PressHeld(QPoint(22, Top(0)));
    Move(QPoint(40, Top(0)));
    ASSERT_TRUE(pane_->GetEditPreview().Has(s));
    QTest::keyClick(W(), Qt::Key_Escape);
    Pump();
    EXPECT_TRUE(pane_->GetEditPreview().IsEmpty());
    EXPECT_EQ(Fade()->GetDrag(), 0);
    ReleaseHeld(QPoint(40, Top(0)));
    EXPECT_EQ(FadeIn(s), 0);
    EXPECT_EQ(Entries(), before);
}

// With Shift at the press every selected clip's fade-out grows by the same amount, in one step.
TEST_F(AudioClipToolTest, ShiftMovesEverySelectedFadeByTheSameAmount) {
    CStream* a = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    CStream* b = AudioClip(102, 2.0, 4.0);
    ASSERT_EQ(b->GetClipPtr()->SetFades(0, 10000), S_OK);
    pane_->SelectClipList(Sel(), {a, b}, TRUE);
    const std::int32_t before = Entries();
    Drag(QPoint(58, Top(0)), QPoint(48, Top(0)), Qt::ShiftModifier);
    EXPECT_EQ(FadeOut(a), 10 * kSamplesPerPixel);
    EXPECT_EQ(FadeOut(b), 10000 + 10 * kSamplesPerPixel);
    EXPECT_EQ(Entries(), before + 1) << "one command for every target";
    Undo();
    EXPECT_EQ(FadeOut(a), 0);
    EXPECT_EQ(FadeOut(b), 10000);
    Redo();
    EXPECT_EQ(FadeOut(a), 10 * kSamplesPerPixel);
    EXPECT_EQ(FadeOut(b), 10000 + 10 * kSamplesPerPixel);
}

// A right click on a fade handle, with no left press in the pane before it, offers the fade's
// curves; the choice sets the clip's curve (not the program's default curve) as one undo step.
TEST_F(AudioClipToolTest, ACurveChosenFromARightClickGoesToTheClip) {
    CStream* s = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    SetFades(s, kSamplesPerQuarter, 0);     // the fade-in handle spans x 24 to 30
    const std::int32_t before = Entries();
    bool chosen = false;
    RightClick(QPoint(27, Y(0, 20)), [&](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (!chosen && a->data().toUInt() == 33720u) {  // "Fast"
                Q_EMIT menu->triggered(a);
                chosen = true;
            }
        if (!chosen)
            QTest::keyClick(menu, Qt::Key_Escape);
        return true;
    });
    Pump();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(Fade()->GetLastMenu(), 0);
    EXPECT_EQ(Fade()->GetLastMarked(), 33718u);
    EXPECT_EQ(Curves(s), std::make_pair(2, 1));
    ASSERT_EQ(Entries(), before + 1);
    Undo();
    EXPECT_EQ(Curves(s), std::make_pair(1, 1));
    Redo();
    EXPECT_EQ(Curves(s), std::make_pair(2, 1));
}

// The crop tool on the edges of a clip with both fades: the edge columns span the whole height,
// their lower quarter follows the fade, and each place has its cursor while hovering.
TEST_F(AudioClipToolTest, FadedEdgesShowTheFadeAndFollowCursors) {
    CStream* s = AudioClip(101, 2.0, 4.0);  // x 20 to 61; fade handles at 24 to 30 and 50 to 56
    SetFades(s, kSamplesPerQuarter, kSamplesPerQuarter);
    const RECT r = ClipRect(0, s);
    const int top = r.top + 2, mid = (r.top + r.bottom) / 2, low = r.bottom - 2;
    auto* crop = dynamic_cast<CCropTool*>(pane_->GetTool(CMouseTool::kCropTool));
    const struct {
        int x, y, zone;
        bool follow;
        UINT cursor;
    } cases[] = {
        {21, top, 1, false, CCropTool::kCursorStartFade},  // no longer only the lower three quarters
        {21, mid, 1, false, CCropTool::kCursorStartFade},
        {21, low, 1, true, CCropTool::kCursorStartFollow},
        {59, mid, 3, false, CCropTool::kCursorEndFade},
        {59, low, 3, true, CCropTool::kCursorEndFollow},
    };
    for (const auto& c : cases) {
        const CCropTool::PointClass got = crop->ClassifyPoint(c.x, c.y);
        EXPECT_EQ(got.zone, c.zone) << c.x << "," << c.y;
        EXPECT_EQ(got.fadeFollow, c.follow) << c.x << "," << c.y;
        Move(QPoint(c.x, c.y));
        EXPECT_EQ(::GetCursor(), Cursor(c.cursor)) << c.x << "," << c.y;
    }
}

// The fades an edge trim proposes on a clip of 3 quarters with fades of 1 quarter: the end trimmed
// by 1.5 quarters leaves fade-out 0.5 (it would overlap the fade-in) and, in the lower quarter,
// where the fade-out keeps its start, 0; the start trimmed by half a quarter shortens the fade-in
// only in the lower quarter, where it keeps its end. The fade-in stays in every end trim. Each is
// one step that undo takes back.
TEST_F(AudioClipToolTest, TheLowerQuarterKeepsTheFadesInnerEnd) {
    CStream* s = AudioClip(101, 2.0, 3.0);  // x 20 to 51
    SetFades(s, kSamplesPerQuarter, kSamplesPerQuarter);
    const RECT r = ClipRect(0, s);
    const int mid = (r.top + r.bottom) / 2, low = r.bottom - 2;
    const std::int64_t q = kSamplesPerQuarter;
    const struct {
        int from, to, y;
        std::int64_t start, end, fadeIn, fadeOut;
    } cases[] = {
        {49, 35, mid, 2 * q, 7 * q / 2, q, q / 2},
        {49, 35, low, 2 * q, 7 * q / 2, q, 0},
        {21, 25, mid, 5 * q / 2, 5 * q, q, q},
        {21, 25, low, 5 * q / 2, 5 * q, q / 2, q},
    };
    for (const auto& c : cases) {
        const std::int32_t before = Done();
        Drag(QPoint(c.from, c.y), QPoint(c.to, c.y));
        EXPECT_EQ(StartSamples(s), c.start) << c.from << "," << c.y;
        EXPECT_EQ(EndSamples(s), c.end) << c.from << "," << c.y;
        EXPECT_EQ(FadeIn(s), c.fadeIn) << c.from << "," << c.y;
        EXPECT_EQ(FadeOut(s), c.fadeOut) << c.from << "," << c.y;
        ASSERT_EQ(Done(), before + 1);
        Undo();
        EXPECT_EQ(EndSamples(s) - StartSamples(s), 3 * q);
        EXPECT_EQ(FadeIn(s), q);
        EXPECT_EQ(FadeOut(s), q);
    }
}

// With "AutoCrossfade" the clips of a boundary always overlap by 10 ms about the pointer; once
// the later clip is left shorter than that, the overlap gets no crossfade.
TEST_F(AudioClipToolTest, ABoundaryLeavingAClipShorterThan10msHasNoCrossfade) {
    CStream* a = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    CStream* b = AudioClip(101, 6.0, 1.0);  // x 60 to 71
    GetQuorvaneApp()->m_bAutoCrossfade = 1;
    std::int32_t in = 0, out = 0;
    PressHeld(QPoint(60, 2));
    ASSERT_EQ(dynamic_cast<CCropTool*>(pane_->GetTool(CMouseTool::kCropTool))->GetMode(), CCropTool::kTrimBoundary);
    Move(QPoint(65, 2));
    pane_->GetEditPreview().GetFadeLengths(b, &in, &out);
    EXPECT_EQ(in, 441) << "half a quarter long: crossfaded";
    Move(QPoint(70, 2));  // onto the later clip's end
    pane_->GetEditPreview().GetFadeLengths(b, &in, &out);
    EXPECT_EQ(in, 0);
    ReleaseHeld(QPoint(70, 2));
    EXPECT_EQ(EndSamples(b) - StartSamples(b), 220);
    EXPECT_EQ(EndSamples(a) - StartSamples(b), 441);
    EXPECT_EQ(FadeOut(a), 0);
    EXPECT_EQ(FadeIn(b), 0);
}

TEST_F(AudioClipToolTest, ANarrowClipHasNarrowHandles) {
    CStream* s = AudioClip(101, 10.0, 0.9);  // x 100 to 110: 10 pixels
    int row = -1;
    CStream* hit = nullptr;
    EXPECT_EQ(CFadeTool::HandleWidth(10), 2);
    EXPECT_TRUE(Fade()->HitFadeInHandle(101, Top(0), &row, &hit));
    EXPECT_EQ(hit, s);
    EXPECT_FALSE(Fade()->HitFadeInHandle(102, Top(0), &row, &hit));
    EXPECT_TRUE(Fade()->HitFadeOutHandle(108, Top(0), &row, &hit));
    EXPECT_FALSE(Fade()->HitFadeOutHandle(106, Top(0), &row, &hit));
}

// The frame loads the program's fade settings: the stored kinds are what a first fade gets, its
// window state carries them, and a state loaded back gives first fades the kinds it holds.
TEST_F(StoredFadeSettingsTest, TheLoadedKindsAreWhatAFirstFadeGets) {
    CStream* s = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    Drag(QPoint(22, Top(0)), QPoint(30, Top(0)));
    Drag(QPoint(58, Top(0)), QPoint(50, Top(0)));
    ASSERT_EQ(FadeIn(s), kSamplesPerQuarter);
    ASSERT_EQ(FadeOut(s), kSamplesPerQuarter);
    EXPECT_EQ(Curves(s), std::make_pair(-2, 2));

    std::vector<std::uint8_t> state = SavedState();
    EXPECT_EQ(StateKinds(state), (std::array<std::int32_t, 4>{-2, 2, 2, -2}));
    const std::array<std::int32_t, 4> other{2, -2, 1, 1};
    ASSERT_GE(state.size(), 144u);
    std::memcpy(state.data() + 128, other.data(), sizeof(other));
    LoadState(state);
    CStream* t = AudioClip(102, 2.0, 4.0);
    Drag(QPoint(22, Y(1, 4)), QPoint(30, Y(1, 4)));
    Drag(QPoint(58, Y(1, 4)), QPoint(50, Y(1, 4)));
    ASSERT_EQ(FadeIn(t), kSamplesPerQuarter);
    ASSERT_EQ(FadeOut(t), kSamplesPerQuarter);
    EXPECT_EQ(Curves(t), std::make_pair(2, -2));
    EXPECT_EQ(StateKinds(SavedState()), other);
}

// A boundary drag under "AutoCrossfade" gives the earlier clip's fade-out and the later clip's
// fade-in the crossfade kinds: shown while dragging, written only by the release's one step,
// which undo and redo take back and forth; Escape leaves the clips' kinds alone.
TEST_F(StoredFadeSettingsTest, ABoundaryCrossfadeTakesTheCrossfadeKinds) {
    CStream* a = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    CStream* b = AudioClip(101, 6.0, 4.0);  // x 60 to 101
    GetQuorvaneApp()->m_bAutoCrossfade = 1;
    CClipEditPreview& preview = pane_->GetEditPreview();
    const auto shown = [&preview](CStream* s) {
        std::int32_t in = 0, out = 0;
        preview.GetFadeCurves(s, &in, &out);
        return std::make_pair(in, out);
    };

    PressHeld(QPoint(60, 2));
    Move(QPoint(65, 2));
    Move(QPoint(70, 2));
    EXPECT_EQ(shown(a), std::make_pair(1, -2));
    EXPECT_EQ(shown(b), std::make_pair(2, 1));
    EXPECT_EQ(Curves(a), std::make_pair(1, 1)) << "the clips are untouched while dragging";
    EXPECT_EQ(Curves(b), std::make_pair(1, 1));
    QTest::keyClick(W(), Qt::Key_Escape);
    Pump();
    ReleaseHeld(QPoint(70, 2));
    EXPECT_EQ(Curves(a), std::make_pair(1, 1));
    EXPECT_EQ(Curves(b), std::make_pair(1, 1));

    const std::int32_t before = Entries();
    PressHeld(QPoint(60, 2));
    Move(QPoint(65, 2));
    Move(QPoint(70, 2));
    ReleaseHeld(QPoint(70, 2));
    ASSERT_EQ(FadeOut(a), 441);
    ASSERT_EQ(FadeIn(b), 441);
    EXPECT_EQ(Curves(a), std::make_pair(1, -2));
    EXPECT_EQ(Curves(b), std::make_pair(2, 1));
    EXPECT_EQ(Entries(), before + 1) << "edges, fades and curves are one step";
    Undo();
    EXPECT_EQ(FadeOut(a), 0);
    EXPECT_EQ(Curves(a), std::make_pair(1, 1));
    EXPECT_EQ(Curves(b), std::make_pair(1, 1));
    Redo();
    EXPECT_EQ(Curves(a), std::make_pair(1, -2));
    EXPECT_EQ(Curves(b), std::make_pair(2, 1));
}

// An end trimmed into the next clip: the neighbour's new fade-in takes the crossfade kind, while
// the trimmed clip's fade-out, which it had before, keeps its own kind; the drag shows the kinds
// the release writes, and undo takes them back.
TEST_F(StoredFadeSettingsTest, AnEdgeCrossfadeGivesOnlyNewFadesTheCrossfadeKind) {
    CStream* a = AudioClip(101, 2.0, 4.0);  // x 20 to 61
    CStream* b = AudioClip(101, 7.0, 4.0);  // x 70 to 111
    SetFades(a, 0, 2000);
    GetQuorvaneApp()->m_bAutoCrossfade = 1;
    const std::int32_t before = Entries();
    CClipEditPreview& preview = pane_->GetEditPreview();
    PressHeld(QPoint(59, Y(0, 20)));
    Move(QPoint(70, Y(0, 20)));
    Move(QPoint(80, Y(0, 20)));  // one quarter over the next clip
    std::int32_t in = 0, out = 0;
    preview.GetFadeCurves(b, &in, &out);
    EXPECT_EQ(std::make_pair(in, out), std::make_pair(2, 1)) << "the drag shows the new fade's kind";
    preview.GetFadeCurves(a, &in, &out);
    EXPECT_EQ(std::make_pair(in, out), std::make_pair(1, 1));
    EXPECT_EQ(Curves(b), std::make_pair(1, 1)) << "the neighbour is untouched while dragging";
    ReleaseHeld(QPoint(80, Y(0, 20)));
    ASSERT_EQ(EndSamples(a), 8 * kSamplesPerQuarter);
    ASSERT_EQ(FadeIn(b), kSamplesPerQuarter);
    EXPECT_EQ(Curves(a), std::make_pair(1, 1));
    EXPECT_EQ(Curves(b), std::make_pair(2, 1));
    EXPECT_EQ(Entries(), before + 1);
    Undo();
    EXPECT_EQ(FadeIn(b), 0);
    EXPECT_EQ(Curves(b), std::make_pair(1, 1));
    Redo();
    EXPECT_EQ(Curves(b), std::make_pair(2, 1));
}

// The items the curve menus mark: a single fade by its kind (kind 1 for any other), a crossfade
// by the left clip's fade-out and the right clip's fade-in (33725 for any other pair).
TEST(FadeCurveMenus, TheMarkedItems) {
    EXPECT_EQ(CFadeTool::FadeCommandFor(1, FALSE), 33718u);
    EXPECT_EQ(CFadeTool::FadeCommandFor(2, FALSE), 33720u);
    EXPECT_EQ(CFadeTool::FadeCommandFor(-2, FALSE), 33722u);
    EXPECT_EQ(CFadeTool::FadeCommandFor(1, TRUE), 33717u);
    EXPECT_EQ(CFadeTool::FadeCommandFor(2, TRUE), 33721u);
    EXPECT_EQ(CFadeTool::FadeCommandFor(-2, TRUE), 33719u);
    EXPECT_EQ(CFadeTool::FadeCommandFor(7, TRUE), 33717u);
    const std::int32_t kinds[] = {1, 2, -2};
    const UINT table[3][3] = {{33725, 33728, 33729}, {33731, 33723, 33727}, {33730, 33726, 33724}};
    for (int o = 0; o < 3; ++o)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(CFadeTool::CrossfadeCommandFor(kinds[o], kinds[i]), table[o][i]) << o << "," << i;
    EXPECT_EQ(CFadeTool::CrossfadeCommandFor(3, 1), 33725u);
}

// Command 33619 sets the snap offset of the first selected audio clip, in row order, that holds
// the now time, at the now time, as one undo step; other clips keep theirs.
TEST_F(AudioClipToolTest, TheSnapOffsetCommandTakesTheFirstSelectedAudioClipHoldingTheNowTime) {
    CStream* unselected = AudioClip(101, 2, 4);
    CStream* first = AudioClip(102, 3, 4);
    CStream* second = AudioClip(103, 4, 4);
    CStream* elsewhere = AudioClip(103, 10, 2);
    for (CStream* s : {first, second, elsewhere})
        Sel()->SelectClip(s);
    std::vector<std::int64_t> before;
    for (CStream* s : {unselected, first, second, elsewhere})
        before.push_back(s->GetClipPtr()->GetSnapOffset());
    ruler_->now = static_cast<std::int64_t>(4.5 * kQuarter);
    const std::int32_t steps = doc_->GetUndoHistory()->GetCount();
    ::SendMessageW(pane_->m_hWnd, WM_COMMAND, MAKEWPARAM(33619, 0), 0);
    Pump();
    EXPECT_EQ(doc_->GetUndoHistory()->GetCount(), steps + 1);
    EXPECT_EQ(first->GetClipPtr()->GetSnapOffset(), static_cast<std::int64_t>(1.5 * clip_project::kAudioSamplesPerQuarter));
    EXPECT_EQ(unselected->GetClipPtr()->GetSnapOffset(), before[0]);
    EXPECT_EQ(second->GetClipPtr()->GetSnapOffset(), before[2]) << "only the first";
    EXPECT_EQ(elsewhere->GetClipPtr()->GetSnapOffset(), before[3]);
    ASSERT_TRUE(doc_->GetUndoHistory()->Undo());
    EXPECT_EQ(first->GetClipPtr()->GetSnapOffset(), before[1]);
    ASSERT_TRUE(doc_->GetUndoHistory()->Redo());
    EXPECT_EQ(first->GetClipPtr()->GetSnapOffset(), static_cast<std::int64_t>(1.5 * clip_project::kAudioSamplesPerQuarter));
}

}  // namespace
