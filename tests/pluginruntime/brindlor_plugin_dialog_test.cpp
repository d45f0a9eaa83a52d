// The test module's gain in the program's plug-in dialog: its property page, made by the
// plug-in runtime from the module's own template, shows in the dialog with the gain; typing a
// new gain makes the page dirty, and OK applies it to the plug-in.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "audio/plugins/ui/plugin_dlg.h"
#include "platform/com/class_registry.h"
#include "platform/com/memory_stream.h"
#include "platform/system/dynlib.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/plugins/brindlor_test_plugins.h"
#include "platform/ui/qt/bridge.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"

namespace {

using platform::com::ComPtr;

// The window below `dialog` that holds a control of id `id`, and that control.
std::pair<HWND, HWND> BdFindControl(HWND dialog, int id) {
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (HWND control = GetDlgItem(child, id))
            return {child, control};
        if (auto deeper = BdFindControl(child, id); deeper.second)
            return deeper;
    }
    return {nullptr, nullptr};
}

float BdSavedGain(IBaseFilter* filter) {
    ComPtr<IPersistStream> persist;
    filter->QueryInterface(platform::com::uuidof<IPersistStream>(),
                           platform::com::ppvArg(persist.GetAddressOf()));
    ComPtr<IStream> stream;
    platform::com::CreateMemoryStream(stream.GetAddressOf());
    if (!persist || FAILED(persist->Save(stream.Get(), TRUE)))
        return -1.0f;
    std::vector<std::uint8_t> bytes;
    platform::com::GetMemoryStreamBytes(stream.Get(), &bytes);
    float gain = -1.0f;
    if (bytes.size() == 28)
        std::memcpy(&gain, bytes.data() + 24, 4);
    return gain;
}

class BrindlorPlugInDialogTest : public vexil_test::DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        ASSERT_TRUE(module.load(std::filesystem::absolute(VEXIL_BRINDLOR_PLUGINS_LIBRARY)))
            << module.error();
        auto reg = module.function<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg && reg() == S_OK);
        ASSERT_EQ(CoCreateInstance(CLSID_BrindlorTestGain, nullptr, CLSCTX_INPROC_SERVER,
                                   platform::com::uuidof<IBaseFilter>(),
                                   platform::com::ppvArg(filter.GetAddressOf())),
                  S_OK);
    }
    void TearDown() override {
        filter.Reset();
        if (auto unreg = module.function<HRESULT (*)()>("DllUnregisterServer"))
            unreg();
        DialogsTest::TearDown();
    }
    platform::DynamicLibrary module;
    ComPtr<IBaseFilter> filter;
};

TEST_F(BrindlorPlugInDialogTest, ThePageShowsTheGainAndOkAppliesTheGainTyped) {
    ASSERT_EQ(BdSavedGain(filter.Get()), kBrindlorTestGain);
    CPlugInDlg dlg(nullptr, CLSID_BrindlorTestGain, filter.Get(), u"Gain", nullptr, nullptr);
    std::u16string shown;
    std::size_t labelColours = 0;
    bool typed = false;
    vexil_test::whenModal({
        [&] {
            if (!dlg.m_hWnd || !IsWindowVisible(dlg.m_hWnd))
                return false;
            const auto [pageWindow, edit] = BdFindControl(dlg.m_hWnd, kBrindlorGainPageEdit);
            if (!edit)
                return false;
            shown = platform::ui::windowText(edit);
            // The label is painted on the page: its rows hold more than the background.
            HWND label = GetDlgItem(pageWindow, 1001);
            // The label is a toolkit control: its pixels are the toolkit's rendering of it.
            const QImage image = platform::ui::qt::widgetOf(label)->grab().toImage();
            std::set<QRgb> colours;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    colours.insert(image.pixel(x, y));
            labelColours = colours.size();
            SetFocus(edit);
            vexil_test::typeKey(edit, Qt::Key_End);
            for (int i = 0; i < 4; ++i)
                vexil_test::typeKey(edit, Qt::Key_Backspace);
            vexil_test::typeKey(edit, Qt::Key_0);
            vexil_test::typeKey(edit, Qt::Key_Period);
            vexil_test::typeKey(edit, Qt::Key_5);
            return true;
        },
        [&] {
            const auto [pageWindow, edit] = BdFindControl(dlg.m_hWnd, kBrindlorGainPageEdit);
            typed = edit && platform::ui::windowText(edit) == u"0.5";
            PostMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return true;
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shown, u"0.25");
    EXPECT_GT(labelColours, 1u);
    EXPECT_TRUE(typed);
    EXPECT_EQ(BdSavedGain(filter.Get()), 0.5f);
}

}  // namespace
