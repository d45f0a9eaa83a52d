// The file dialog that keeps the typed name and the type list in step: typing an extension
// selects its type and refreshes the list, choosing a type rewrites the name's extension, and a
// name confirmed without one gets the selected type's. The dialog runs modally and the steps
// act on it as a user would.
#include <gtest/gtest.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ui/dialogs/file_dlg_edit_hook.h"
#include "platform/system/text.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/qt/bridge.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "tests/support/ui_modal_driver.h"

namespace file_dlg_edit_hook_test {

namespace fs = std::filesystem;

constexpr const char16_t* kFilter = u"Wave files (*.wav)|*.wav|MP3 files (*.mp3)|*.mp3||";

// Notes the file-name box as confirmation leaves it.
class FdeRecordingDialog : public CFileDlgWithEditHook {
public:
    using CFileDlgWithEditHook::CFileDlgWithEditHook;
    std::u16string boxAtConfirm;
    BOOL OnFileNameOK() override {
        const BOOL refused = CFileDlgWithEditHook::OnFileNameOK();
        if (CWnd* edit = GetFileNameEdit()) boxAtConfirm = platform::ui::windowText(edit->GetSafeHwnd());
        return refused;
    }
};

HWND fdeOuter(const CFileDlgWithEditHook& d) { return d.m_hWnd ? ::GetParent(d.m_hWnd) : nullptr; }
std::u16string fdeBox(const CFileDlgWithEditHook& d) { return platform::ui::windowText(GetDlgItem(fdeOuter(d), edt1)); }
int fdeSelectedType(const CFileDlgWithEditHook& d) {
    return static_cast<int>(SendDlgItemMessageW(fdeOuter(d), cmb1, CB_GETCURSEL, 0, 0));
}

std::vector<std::u16string> fdeListed(const CFileDlgWithEditHook& d) {
    const HWND list = GetDlgItem(fdeOuter(d), lst1);
    std::vector<std::u16string> out;
    const LRESULT n = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        WCHAR buffer[260] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer));
        out.emplace_back(buffer);
    }
    return out;
}

// Waits for the dialog to be ready, then runs the action.
vexil_test::ModalStep fdeWhenReady(CFileDlgWithEditHook& d, std::function<void()> action) {
    return [&d, action] {
        if (!d.m_hWnd) return false;
        action();
        return true;
    };
}

vexil_test::ModalStep fdePress(CFileDlgWithEditHook& d, int id) {
    return [&d, id] {
        PostMessageW(fdeOuter(d), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return true;
    };
}

class FileDlgEditHookTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        UiAppTest::SetUp();
        const char* tmp = std::getenv("VEXIL_TEST_TMP");
        folder_ = fs::path(tmp ? tmp : testing::TempDir()) /
                  (std::string("edit_hook_") + testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(folder_ / "a.wav") << "w";
        std::ofstream(folder_ / "b.mp3") << "m";
        folderText_ = platform::text::fromUtf8(folder_.string());
    }
    void prepare(CFileDlgWithEditHook& d) {
        ASSERT_TRUE(d.InsertTypeExtension(u"wav", 0, 1));
        ASSERT_TRUE(d.InsertTypeExtension(u".mp3", 1, 2));
        d.m_ofn.lpstrInitialDir = folderText_.c_str();
    }
    fs::path folder_;
    std::u16string folderText_;
};

TEST_F(FileDlgEditHookTest, TypeTableStoresDottedExtensionsAndRefusesIndexesBeyondTheEnd) {
    CFileDlgWithEditHook d(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kFilter);
    EXPECT_TRUE(d.InsertTypeExtension(u"wav", 0, 7));
    EXPECT_FALSE(d.InsertTypeExtension(u"mp3", 2, 8));
    EXPECT_TRUE(d.InsertTypeExtension(u".aif", 0, 9));  // before the first
    EXPECT_TRUE(d.InsertTypeExtension(u"", 2, 10));
    ASSERT_EQ(d.GetTypes().size(), 3u);
    EXPECT_EQ(d.GetTypes()[0].extension.str(), u".aif");
    EXPECT_EQ(d.GetTypes()[1].extension.str(), u".wav");
    EXPECT_EQ(d.GetTypes()[1].userValue, 7u);
    EXPECT_EQ(d.GetTypes()[2].extension.str(), u"");
    EXPECT_EQ(d.SelectType(1), -1) << "no dialog, no type combo";
}

TEST_F(FileDlgEditHookTest, TypingAnotherTypesExtensionSelectsItAndRefreshesTheList) {
    CFileDlgWithEditHook d(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kFilter);
    prepare(d);
    int typeBefore = -1, typeAfterPlainName = -1, typeAfterMp3 = -1;
    DWORD filterIndex = 0;
    std::vector<std::u16string> listBefore, listAfter;
    vexil_test::whenModal({
        fdeWhenReady(d,
                     [&] {
                         typeBefore = fdeSelectedType(d);
                         listBefore = fdeListed(d);
                         const HWND edit = GetDlgItem(fdeOuter(d), edt1);
                         SetFocus(edit);
                         QTest::keyClicks(platform::ui::qt::widgetOf(edit), QStringLiteral("song"));
                     }),
        [&] {
            typeAfterPlainName = fdeSelectedType(d);
            const HWND edit = GetDlgItem(fdeOuter(d), edt1);
            QTest::keyClicks(platform::ui::qt::widgetOf(edit), QStringLiteral(".MP3"));
            return true;
        },
        [&] {
            typeAfterMp3 = fdeSelectedType(d);
            filterIndex = d.m_ofn.nFilterIndex;
            listAfter = fdeListed(d);
            return true;
        },
        fdePress(d, IDCANCEL),
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(typeBefore, 0);
    EXPECT_EQ(typeAfterPlainName, 0) << "a name without an extension changes nothing";
    EXPECT_EQ(typeAfterMp3, 1) << "the extension is matched without regard to case";
    EXPECT_EQ(filterIndex, 2u);
    EXPECT_EQ(listBefore, (std::vector<std::u16string>{u"../", u"a.wav"}));
    EXPECT_EQ(listAfter, (std::vector<std::u16string>{u"../", u"b.mp3"}));
}

TEST_F(FileDlgEditHookTest, ChoosingATypeRewritesTheExtensionOfTheName) {
    CFileDlgWithEditHook d(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, kFilter);
    prepare(d);
    std::vector<std::u16string> seen;
    std::vector<int> types;
    vexil_test::whenModal({
        fdeWhenReady(d,
                     [&] {
                         const HWND outer = fdeOuter(d);
                         // From code: a dot in a folder's name is no extension.
                         SetDlgItemTextW(outer, edt1, u"/x.y/song");
                         d.SelectType(1);
                         seen.push_back(fdeBox(d));
                         SetDlgItemTextW(outer, edt1, u"");
                         d.SelectType(1);
                         seen.push_back(fdeBox(d));
                         // As the user chooses it in the list.
                         SetDlgItemTextW(outer, edt1, u"take.mp3");
                         SendDlgItemMessageW(outer, cmb1, CB_SETCURSEL, 0, 0);
                         SendMessageW(outer, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE),
                                      reinterpret_cast<LPARAM>(GetDlgItem(outer, cmb1)));
                         seen.push_back(fdeBox(d));
                         types.push_back(fdeSelectedType(d));
                         types.push_back(static_cast<int>(d.m_ofn.nFilterIndex));
                     }),
        fdePress(d, IDCANCEL),
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"/x.y/song.mp3", u"*.mp3", u"take.wav"}));
    EXPECT_EQ(types, (std::vector<int>{0, 1}));
}

TEST_F(FileDlgEditHookTest, ConfirmingANameWithoutExtensionAddsTheSelectedTypes) {
    struct Case {
        const char16_t* typed;
        int type;
        const char16_t* box;
        const char* file;
    };
    const std::vector<Case> cases = {
        {u"take1", 0, u"take1.wav", "take1.wav"},
        {u"take1.txt", 0, u"take1.txt", "take1.txt"},
        {u"take2", 1, u"take2.mp3", "take2.mp3"},
    };
    for (const Case& c : cases) {
        FdeRecordingDialog d(FALSE, nullptr, nullptr, OFN_HIDEREADONLY, kFilter);
        prepare(d);
        d.m_ofn.nFilterIndex = static_cast<DWORD>(c.type + 1);
        vexil_test::whenModal({
            fdeWhenReady(d, [&] { SetDlgItemTextW(fdeOuter(d), edt1, c.typed); }),
            fdePress(d, IDOK),
        });
        ASSERT_EQ(d.DoModal(), IDOK) << platform::text::toUtf8(c.typed);
        EXPECT_EQ(d.boxAtConfirm, std::u16string(c.box));
        EXPECT_EQ(platform::text::toUtf8(d.GetPathName().str()), (folder_ / c.file).string());
    }
}

}  // namespace file_dlg_edit_hook_test
