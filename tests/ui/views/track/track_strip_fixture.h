// The track strips under test in a test pane: the strip view fixture's project, pane and engine
// state, with the pane's own strips hidden, an audio transport with two inputs, a settings file
// for the widget orders, and strips of any kind made as children of the pane.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/fake_clock_neighbours.h"
#include "tests/ui/views/track/strip_view_fixture.h"
#include "ui/framework/app/base_app.h"
#include "ui/views/track/tv_track_strip.h"

namespace track_strip_test {

class TrackStripTest : public strip_test::StripViewTest {
protected:
    void SetUp() override {
        strip_test::StripViewTest::SetUp();
        for (auto* s : Strips())
            s->ShowWindow(SW_HIDE);
        transport.audioInputChannels = 2;
        app = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app->SetIniFile(u"TRACKSTRIPS.INI", u"Options");
        SetWidgets(u"Audio Widgets", 8, {});
        SetWidgets(u"Midi Widgets", 13, {});
    }
    void TearDown() override {
        for (auto& s : strips)
            s->DestroyWindow();
        strips.clear();
        SetWidgets(u"Audio Widgets", 8, {});
        SetWidgets(u"Midi Widgets", 13, {});
        app.reset();
        strip_test::StripViewTest::TearDown();
    }
    // Keys W0.. of a section; those past the names are removed.
    void SetWidgets(LPCWSTR section, int count, const std::vector<const char16_t*>& names) {
        for (int i = 0; i < count; ++i) {
            CString key;
            key.Format(u"W%d", i);
            app->WriteIniString(key.GetString(), i < static_cast<int>(names.size()) ? names[i] : nullptr, section);
        }
    }
    // A strip of the kind for a track, as a child of the pane, laid out to its size.
    template <class Strip>
    Strip* MakeStrip(std::int32_t trackId, int width = 280, int height = 120, int y = 0) {
        auto strip = std::make_unique<Strip>(trackId, view, doc.get());
        Strip* raw = strip.get();
        strips.push_back(std::move(strip));
        EXPECT_TRUE(raw->Create(nullptr, u"track strip", WS_CHILD | WS_VISIBLE, RECT{0, y, width, y + height}, view,
                                static_cast<UINT>(950 + strips.size())));
        raw->SetStripSizeState(SIZE{width, height}, kStripUserSized);
        raw->RecalcLayout();
        raw->UpdateAll();
        strip_test::stripPump();
        return raw;
    }
    // A real click in the middle of a control of a strip.
    void Click(CTVStripBase* strip, CNWControl* control, Qt::KeyboardModifiers mods = {}) {
        const RECT& r = control->GetRect();
        const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Press(strip, at, mods);
        Release(strip, at, mods);
    }
    CTrack* Track(std::int32_t id) { return doc->GetTrackById(id); }

    vexil_test::ClockJournal clockJournal;
    vexil_test::FakeAudioTransport transport{&clockJournal};
    std::unique_ptr<CBaseApp> app;
    std::vector<std::unique_ptr<CTVTrackStrip>> strips;
};

}  // namespace track_strip_test
