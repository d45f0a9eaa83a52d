// The program's own application and main frame with the track view's view type and the clips
// pane's class registered, for tests of the clips pane and its neighbours in the real track view.
#pragma once

#include "tests/ui/shell/program_frame_fixture.h"

#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/views/clips/clips_view.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace clip_project {

class ClipsViewFrameTest : public shell_doc_test::ProgramFrameTest {
protected:
    CQuorvaneAppParts Parts() override { return {}; }
    void SetUp() override {
        ProgramFrameTest::SetUp();
        ASSERT_TRUE(RegisterTrackViewType());
        ASSERT_TRUE(RegisterAppViewFactories());
        ASSERT_TRUE(RegisterClipsViewClass());
    }
    void TearDown() override {
        ProgramFrameTest::TearDown();
        ClearAppViewFactories();
    }
};

}  // namespace clip_project
