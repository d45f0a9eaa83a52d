// Test helper for the property-bound dialogs: an application object with the shared display
// fonts (the edits and spins measure with them), and dialogs made modeless from template text.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/cdialog.h"
#include "platform/ui/window.h"
#include "resources/templates.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/app/base_app.h"

namespace vexil_test {

class DialogsTest : public UiAppTest {
protected:
    void SetUp() override {
        UiAppTest::SetUp();
        app_ = std::make_unique<CBaseApp>(u"Vexil", u"4.0");
        app_->CreateDisplayFonts(8, 1, 600, nullptr, nullptr);
    }
    void TearDown() override {
        UiAppTest::TearDown();
        app_.reset();
    }
    // Parses a template; the fixture keeps it alive for the test.
    const resources::DialogTemplate* dialogTemplate(const char* text) {
        templates_.push_back(std::make_unique<resources::DialogTemplate>(*resources::parseDialog(text)));
        return templates_.back().get();
    }
    static std::u16string textOf(HWND dialog, int id) { return platform::ui::windowText(GetDlgItem(dialog, id)); }

    std::unique_ptr<CBaseApp> app_;
    std::vector<std::unique_ptr<resources::DialogTemplate>> templates_;
};

}  // namespace vexil_test
