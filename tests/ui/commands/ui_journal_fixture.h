// The journal fixture's project on the offscreen user interface, with an
// application object that has the display fonts, for tests that open dialogs
// over a project.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/ui/application.h"
#include "tests/ui/commands/journal_fixture.h"
#include "ui/framework/app/base_app.h"

namespace vexil_test {

class UiJournalFixture : public JournalFixture {
protected:
    static void SetUpTestSuite() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_TRUE(platform::ui::startApplication());
    }
    void SetUp() override {
        JournalFixture::SetUp();
        app_ = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    }
    void TearDown() override {
        platform::ui::destroyThreadWindows();
        JournalFixture::TearDown();
        app_.reset();
    }

    std::unique_ptr<CBaseApp> app_;
};

}  // namespace vexil_test
