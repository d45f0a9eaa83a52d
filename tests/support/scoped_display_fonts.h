// Test helper: the shared display fonts made as the program makes them at start-up (a point
// size, the program's character set and bold weight, the default faces), for the life of the
// object. Windows created meanwhile measure their line height and average character width from
// these fonts. On destruction the fonts made here are deleted and the set that was there before
// is back, "none made yet" included, so that the tests that follow, in any order, measure what
// they would have measured without this one. Destroy it after the windows that use the fonts.
#pragma once

#include "platform/ui/gdi.h"
#include "ui/framework/app/base_app.h"

namespace vexil_test {

class ScopedDisplayFonts {
public:
    ScopedDisplayFonts(CBaseApp& app, int points) : saved_(GetDisplayFonts()) {
        app.CreateDisplayFonts(points, 1, 600, nullptr, nullptr);
    }
    ~ScopedDisplayFonts() {
        // The set is the process's one object, which only start-up writes; nothing in the
        // program puts an earlier set back, so this helper writes it itself.
        auto& shared = const_cast<DisplayFonts&>(GetDisplayFonts());
        for (HFONT made : {shared.normal, shared.bold, shared.italic, shared.small, shared.normal96, shared.bold96})
            if (made && !wasSaved(made))
                ::DeleteObject(made);
        shared = saved_;
    }
    ScopedDisplayFonts(const ScopedDisplayFonts&) = delete;
    ScopedDisplayFonts& operator=(const ScopedDisplayFonts&) = delete;

private:
    bool wasSaved(HFONT font) const {
        for (HFONT kept : {saved_.normal, saved_.bold, saved_.italic, saved_.small, saved_.normal96, saved_.bold96})
            if (kept == font)
                return true;
        return false;
    }

    const DisplayFonts saved_;
};

}  // namespace vexil_test
