// The centred parameters' default height asks the active project's surround configuration: a
// project whose speaker format has more than two channels rests a centred envelope at its wrap
// angle; without an active project it rests in the middle.
#include <gtest/gtest.h>

#include <vector>

#include "audio/graph/surround_config.h"
#include "interfaces/topology_manager.h"
#include "tests/support/fake_topology_graph.h"
#include "model/seq/seq.h"
#include "platform/com/guid.h"
#include "tests/ui/commands/doc_commands_window.h"
#include "ui/commands/shape_cache.h"

namespace {

class ShapeCacheWindowTest : public doc_window_test::DocWindowTest {};

TEST_F(ShapeCacheWindowTest, ACentredEnvelopeRestsAtTheActiveProjectsWrapAngle) {
    SetShapeCacheSurroundWrapQuery(nullptr);
    CShapeCache centred;
    centred.param.paramGuid = platform::com::guidOf("0FCDC3B1-07F6-4820-BA83-AFF83EDCFC88");
    IProjectDocument* active = app_->GetActiveProjectDocument();
    ASSERT_NE(active, nullptr);
    CSeq* seq = active->GetSeq();
    ASSERT_NE(seq, nullptr);
    // The project's graph without a surround configuration, then with a new one (5.1).
    ASSERT_FALSE(audioDocs_.graphs.empty());
    ASSERT_EQ(seq->GetTopology(), audioDocs_.graphs.back().get());
    EXPECT_DOUBLE_EQ(centred.GetDefaultNormalizedValue(), 0.5);
    CSurroundConfig config;
    audioDocs_.graphs.back()->surroundConfig = &config;
    std::vector<std::uint32_t> channels;
    ASSERT_EQ(config.GetChannelOrder(&channels), S_OK);
    ASSERT_GT(channels.size(), 2u);
    const double angle = config.GetWrapAngle();
    ASSERT_NE(angle / 360.0, 0.5) << "the wrap angle tells itself apart from the middle";
    EXPECT_DOUBLE_EQ(centred.GetDefaultNormalizedValue(), angle / 360.0);

    // Without an active project there is no surround to ask.
    CMainFrame* frame = frame_;
    app_->m_pMainWnd = nullptr;
    EXPECT_EQ(app_->GetActiveProjectDocument(), nullptr);
    EXPECT_DOUBLE_EQ(centred.GetDefaultNormalizedValue(), 0.5);
    app_->m_pMainWnd = frame;
    audioDocs_.graphs.back()->surroundConfig = nullptr;
}

}  // namespace
