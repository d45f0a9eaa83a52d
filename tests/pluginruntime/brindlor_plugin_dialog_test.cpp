// The test module's gain in the program's plug-in dialog: its property page, made by the
// plug-in runtime from the module's own template, shows in the dialog with the gain; typing a
// new gain makes the page dirty, and OK applies it to the plug-in. Applying from the dialog
// (its Audition button) clears the page's dirty state; the page's next change sets it again.
#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QTest>
#include <QPixmap>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <set>
#include <vector>

#include "audio/plugins/ui/audition.h"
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

// Real keys into the edit: focus, to its end, `erase` characters back, then `keys`.
void BdRetype(HWND edit, int erase, std::initializer_list<Qt::Key> keys) {
    SetFocus(edit);
    vexil_test::typeKey(edit, Qt::Key_End);
    for (int i = 0; i < erase; ++i)
        vexil_test::typeKey(edit, Qt::Key_Backspace);
    for (Qt::Key key : keys)
        vexil_test::typeKey(edit, key);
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

// An audition that is offered but plays nothing, so pressing Audition only applies the page.
struct BdSilentAudition final : IAuditionCommand {
    BOOL CanAudition() override { return TRUE; }
    BOOL Audition(CPlugInDlg*, CPresetAuditionPropertySheet*, IProjectDocument*) override {
        ++runs;
        return FALSE;
    }
    int runs = 0;
};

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
            BdRetype(edit, 4, {Qt::Key_0, Qt::Key_Period, Qt::Key_5});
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

// What the dialog's page reports as dirty: true, false, or nothing without a page.
std::optional<bool> BdPageDirty(const CPlugInDlg& dlg) {
    IPropertyPage* page = dlg.GetPage(dlg.GetCurrentPage());
    if (!page)
        return std::nullopt;
    return page->IsPageDirty() == S_OK;
}

TEST_F(BrindlorPlugInDialogTest, ApplyingClearsThePagesDirtyStateAndItsNextChangeSetsItAgain) {
    BdSilentAudition audition;
    CPlugInDlg dlg(nullptr, CLSID_BrindlorTestGain, filter.Get(), u"Gain", &audition, nullptr);
    std::vector<std::optional<bool>> dirty;
    std::vector<float> gains;
    const auto pressAudition = [&] {
        HWND button = GetDlgItem(dlg.m_hWnd, CPlugInDlg::kAudition);
        ASSERT_TRUE(button && IsWindowVisible(button));
        QTest::mouseClick(platform::ui::qt::widgetOf(button), Qt::LeftButton, {}, QPoint(5, 5));
    };
    // The button's click reaches the dialog through its message queue: each step acts, and
    // the next one looks at what came of it.
    const auto observe = [&] {
        dirty.push_back(BdPageDirty(dlg));
        gains.push_back(BdSavedGain(filter.Get()));
    };
    vexil_test::whenModal({
        [&] {
            if (!dlg.m_hWnd || !IsWindowVisible(dlg.m_hWnd) ||
                !BdFindControl(dlg.m_hWnd, kBrindlorGainPageEdit).second)
                return false;
            observe();  // a new page counts as changed
            pressAudition();
            return true;
        },
        [&] {
            observe();
            // Typing changes the edit; the page tells its host it is dirty again.
            BdRetype(BdFindControl(dlg.m_hWnd, kBrindlorGainPageEdit).second, 2, {Qt::Key_7});
            return true;
        },
        [&] {
            observe();
            pressAudition();
            return true;
        },
        [&] {
            observe();
            PostMessageW(dlg.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return true;
        },
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(audition.runs, 2);
    EXPECT_EQ(dirty, (std::vector<std::optional<bool>>{true, false, true, false}));
    // Nothing reaches the plug-in until the page is applied.
    EXPECT_EQ(gains,
              (std::vector<float>{kBrindlorTestGain, kBrindlorTestGain, kBrindlorTestGain, 0.7f}));
}

}  // namespace
