// The program's parts load the media runtime built beside the program and
// free it again: between the two its writer can be made, after them not.
#include <gtest/gtest.h>

#include <string>

#include "app/wiring.h"
#include "audio/media/graph/wm_runtime_loader.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/startup.h"

namespace {

class MrwQuietLog final : public shell::StartupLog {
public:
    void done(const char*, const std::string&) override {}
    void notYet(const char*) override {}
    void failed(const std::string&) override {}
};

TEST(MediaRuntimeWiringTest, TheProgramsPartsLoadAndFreeTheRuntimeBesideIt) {
    MrwQuietLog log;
    CQuorvaneAppParts parts = app::ProgramAppParts(log, "test");
    ASSERT_TRUE(parts.loadMediaRuntime);
    ASSERT_TRUE(parts.unloadMediaRuntime);
    parts.loadMediaRuntime();
    {
        platform::com::ComPtr<IWMWriter> writer;
        EXPECT_EQ(CallWMCreateWriter(writer.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_TRUE(writer);
    }
    parts.unloadMediaRuntime();
    IWMWriter* none = nullptr;
    EXPECT_EQ(CallWMCreateWriter(&none), E_ACCESSDENIED);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
