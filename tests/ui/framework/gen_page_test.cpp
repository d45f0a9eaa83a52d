/*
 * Exercises property pages that keep their values in a stream, and the sheets that show such
 * pages. A page writes its bound properties in binding order, a type word before each value;
 * loading walks the same list and stops at the first value that is missing, unknown or refused,
 * keeping those already taken. Bytes written by hand are the reference, and the damaged streams
 * are made by changing them at known offsets. Sheet tests queue a step before DoModal, since it
 * blocks; the step waits for the sheet's window, copies what it needs and posts the closing
 * command.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/com/memory_stream.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "tests/support/ui_modal_driver.h"
#include "tests/ui/framework/dialogs_fixture.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/dialogs/gen_property_sheet.h"
#include "ui/framework/dialogs/variant_archive.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

platform::com::ComPtr<IStream> streamOf(const Bytes& bytes) {
    platform::com::ComPtr<IStream> s;
    EXPECT_EQ(platform::com::CreateMemoryStream(bytes, s.ReleaseAndGetAddressOf()), S_OK);
    return s;
}

// Saving leaves the stream at its end, so it is rewound before reading; the read leaves it at the
// end again. STATFLAG_NONAME spares a name that the caller would have to free.
Bytes bytesOf(IStream* stream) {
    STATSTG st{};
    stream->Stat(&st, STATFLAG_NONAME);
    Bytes out(static_cast<std::size_t>(st.cbSize.QuadPart));
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    stream->Read(out.data(), static_cast<ULONG>(out.size()), &got);
    return out;
}

// A seek by zero from the current place reports the position without moving it.
std::uint64_t positionOf(IStream* stream) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER pos{};
    stream->Seek(zero, STREAM_SEEK_CUR, &pos);
    return pos.QuadPart;
}

// A page whose values are only saved (id -1): a bool, an int, a double and a text.
class SavedOnlyPage : public CGenPropertyPage {
public:
    SavedOnlyPage() : CGenPropertyPage(0, 0) {
        // The order of binding is the order in the stream. An id of -1 ties the value to no
        // control, so the page can save and load without a window.
        BindProperty(-1, &flag);
        BindProperty(-1, &count);
        BindProperty(-1, &gain);
        BindProperty(-1, &name);
    }
    CPropBool flag{TRUE};
    CPropInt count{-2, -10, 10};
    CPropDouble gain{0.5, 0.0, 1.0};
    CPropText name{CString(u"Ab"), 16};
};

// The values of SavedOnlyPage, written by hand from the page stream's form.
const Bytes kGolden = {
    0x0B, 0x00, 0xFF, 0xFF,                          // VT_BOOL, true
    0x03, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,              // VT_I4, -2
    0x05, 0x00, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F,        // VT_R8, 0.5
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 'A', 0, 'b', 0,  // VT_BSTR, 2 units
};

class GenPageTest : public vexil_test::DialogsTest {};

TEST_F(GenPageTest, SavedOnlyValuesWriteTheGoldenBytesWithoutAnyControl) {
    SavedOnlyPage page;
    platform::com::ComPtr<IStream> out;
    ASSERT_EQ(platform::com::CreateMemoryStream(out.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(page.Save(out.Get(), TRUE), S_OK);
    // The values take 4 + 6 + 10 + 10 = 30 bytes and start at offsets 0, 4, 10 and 20; the altered
    // streams further down rely on these places.
    EXPECT_EQ(bytesOf(out.Get()), kGolden);
    ULARGE_INTEGER size{};
    ASSERT_EQ(page.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, kGolden.size());

    SavedOnlyPage other;
    VARIANT v;
    VariantInit(&v);
    // Set away from -2 first, so the -2 read back has to come from the stream.
    vexil_props::PutI4(&v, 9);
    other.count.SetValue(v);
    ASSERT_EQ(other.Load(streamOf(kGolden).Get()), S_OK);
    EXPECT_EQ(other.count.Get(), -2);
    EXPECT_EQ(other.name.Format().str(), u"Ab");
}

TEST_F(GenPageTest, ALongerStreamIsReadOnlyAsFarAsThePageHasValues) {
    Bytes longer = kGolden;
    // One more int, complete and valid, is left unread: the position stays at 30, where another
    // reader could go on.
    longer.insert(longer.end(), {0x03, 0x00, 0x07, 0, 0, 0});
    SavedOnlyPage page;
    auto stream = streamOf(longer);
    ASSERT_EQ(page.Load(stream.Get()), S_OK);
    EXPECT_EQ(positionOf(stream.Get()), kGolden.size());
}

TEST_F(GenPageTest, EveryCutAndOversizedCountFailsCleanly) {
    // Cuts at 0 to 29 include the ends of whole values, so a stream that stops neatly after the
    // int at 10 is refused as well: the page needs a value for its full list.
    for (std::size_t cut = 0; cut < kGolden.size(); ++cut) {
        SCOPED_TRACE(cut);
        SavedOnlyPage page;
        EXPECT_EQ(page.Load(streamOf(Bytes(kGolden.begin(), kGolden.begin() + cut)).Get()), E_FAIL);
    }
    // The text's unit count claims more than the stream holds, up to the largest count.
    for (std::uint32_t count : {3u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        Bytes forged = kGolden;
        // Offset 22 is the text's count, after its type word at 20, written low byte first. A
        // count of 3 asks for 6 bytes where 4 are left, and 0xFFFFFFFF units do not fit in 32 bits
        // when turned into bytes.
        for (int i = 0; i < 4; ++i) forged[22 + i] = static_cast<std::uint8_t>(count >> (8 * i));
        SavedOnlyPage page;
        EXPECT_EQ(page.Load(streamOf(forged).Get()), E_FAIL);
        EXPECT_EQ(page.count.Get(), -2);  // the values before the refusal stay set
    }
    // An unknown type word.
    Bytes unknown = kGolden;
    // Offset 4 is the low byte of the int's type word, which changes from 3 to 0x40.
    unknown[4] = 0x40;
    SavedOnlyPage page;
    EXPECT_EQ(page.Load(streamOf(unknown).Get()), E_FAIL);
}

TEST_F(GenPageTest, APropertyThatRefusesItsValueStopsLoading) {
    Bytes outOfRange = kGolden;
    // Offset 6 is the low byte of -2, so 0xFFFFFFFE becomes 0xFFFFFF20, which is -224.
    outOfRange[6] = 0x20;  // the int becomes 0xFFFFFF20: below -10
    SavedOnlyPage page;
    VARIANT v;
    VariantInit(&v);
    vexil_props::PutI4(&v, 3);
    page.count.SetValue(v);
    page.flag.Parse(u"0");
    EXPECT_EQ(page.Load(streamOf(outOfRange).Get()), E_FAIL);
    EXPECT_EQ(page.flag.Get(), TRUE);  // taken before the refusal
    EXPECT_EQ(page.count.Get(), 3);
}

TEST_F(GenPageTest, PersistInterfaceAnswersAsAPartOfThePage) {
    SavedOnlyPage page;
    void* out = nullptr;
    EXPECT_EQ(page.QueryInterface(IID_IPersistStream, &out), S_OK);
    EXPECT_EQ(out, static_cast<IPersistStream*>(&page));
    // IPersist is refused even though IPersistStream derives from it, and the pointer is cleared.
    EXPECT_EQ(page.QueryInterface(IID_IPersist, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    // Releasing does not delete: the page lives on the stack and is still used after the count
    // came back as 0.
    EXPECT_EQ(page.Release(), 0u);
    CLSID clsid{};
    EXPECT_EQ(page.GetClassID(&clsid), E_FAIL);
    EXPECT_EQ(page.IsDirty(), S_OK);
}

// ---- sheets ----------------------------------------------------------------------------------

const char* kPageTemplate =
    "DIALOG 0 0 120 60\n"
    "STYLE 0x40000000\n"
    "CAPTION \"%s\"\n"
    "CONTROL 10 \"EDIT\" \"\" 0x50810080 4 4 60 12\n";

class EditPage : public CGenPropertyPage {
public:
    EditPage(const resources::DialogTemplate* t) : CGenPropertyPage(0, 0) {
        m_lpDialogTemplate = t;
        m_strCaption = t->caption.c_str();
        // Control 10 is the edit box in kPageTemplate; OK or Apply carries its text into value,
        // which starts at 4 and has the range 0 to 100.
        BindProperty(10, &value);
    }
    CPropInt value{4, 0, 100};
};

class GenSheetTest : public vexil_test::DialogsTest {
protected:
    std::unique_ptr<EditPage> page(const char* caption) {
        char text[512];
        std::snprintf(text, sizeof text, kPageTemplate, caption);
        return std::make_unique<EditPage>(dialogTemplate(text));
    }
    static RECT clientRectOf(HWND parent, HWND child) {
        RECT r{};
        GetWindowRect(child, &r);
        // Both corners are mapped from the screen into the parent's client area, so rectangles of
        // different children can be compared.
        POINT p[2] = {{r.left, r.top}, {r.right, r.bottom}};
        MapWindowPoints(nullptr, parent, p, 2);
        return RECT{p[0].x, p[0].y, p[1].x, p[1].y};
    }
};

TEST_F(GenSheetTest, OnePageWithoutCaptionTakesThePagesCaptionAndHidesTheTab) {
    auto only = page("Metronome");
    CGenPropertySheet sheet(nullptr, nullptr, 0);
    sheet.AddPage(only.get());
    std::u16string title;
    bool tabVisible = true, helpExists = false;
    RECT okRect{}, cancelRect{}, pageRect{};
    vexil_test::whenModal({[&] {
        if (!sheet.m_hWnd) return false;
        title = platform::ui::windowText(sheet.m_hWnd);
        tabVisible = IsWindowVisible(GetDlgItem(sheet.m_hWnd, AFX_IDC_TAB_CONTROL));
        helpExists = GetDlgItem(sheet.m_hWnd, IDHELP) != nullptr;
        okRect = clientRectOf(sheet.m_hWnd, GetDlgItem(sheet.m_hWnd, IDOK));
        cancelRect = clientRectOf(sheet.m_hWnd, GetDlgItem(sheet.m_hWnd, IDCANCEL));
        pageRect = clientRectOf(sheet.m_hWnd, only->m_hWnd);
        PostMessageW(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(title, u"Metronome");
    EXPECT_FALSE(tabVisible);
    EXPECT_TRUE(helpExists);  // the generic sheet asks for Help
    // The buttons stand in a column to the right of the page, 4 dialog units apart.
    const LONG units = GetDialogBaseUnits();
    EXPECT_EQ(okRect.left, pageRect.right + LOWORD(units));
    EXPECT_EQ(okRect.top, pageRect.top);
    EXPECT_EQ(cancelRect.left, okRect.left);
    EXPECT_EQ(cancelRect.top, okRect.bottom + HIWORD(units) / 2);
}

TEST_F(GenSheetTest, WithoutHelpOnlyOKAndCancelAreStackedAtComputedPositions) {
    auto a = page("One"), b = page("Two");
    CGenPropertySheet sheet(u"Options", nullptr, 0);
    sheet.m_psh.dwFlags &= ~PSH_HASHELP;
    sheet.AddPage(a.get());
    sheet.AddPage(b.get());
    RECT ok{}, cancel{}, tab{}, pageRect{}, sheetWindow{}, sheetClient{};
    bool help = true;
    vexil_test::whenModal({[&] {
        if (!sheet.m_hWnd) return false;
        const HWND s = sheet.m_hWnd;
        ok = clientRectOf(s, GetDlgItem(s, IDOK));
        cancel = clientRectOf(s, GetDlgItem(s, IDCANCEL));
        tab = clientRectOf(s, GetDlgItem(s, AFX_IDC_TAB_CONTROL));
        pageRect = clientRectOf(s, a->m_hWnd);
        help = GetDlgItem(s, IDHELP) != nullptr;
        GetWindowRect(s, &sheetWindow);
        POINT origin{0, 0};
        ClientToScreen(s, &origin);
        sheetClient.left = origin.x - sheetWindow.left;
        PostMessageW(s, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_FALSE(help);
    const LONG units = GetDialogBaseUnits();
    const int hSpace = LOWORD(units), vSpace = HIWORD(units) / 2;
    // With two pages the tab control counts as well: the button column starts beyond whichever of
    // page and tab reaches further right, and lines up with the higher of their tops.
    const int right = std::max(pageRect.right, tab.right);
    const int top = std::min(pageRect.top, tab.top);
    EXPECT_EQ(ok.left, right + hSpace);
    EXPECT_EQ(ok.top, top);
    EXPECT_EQ(cancel.left, right + hSpace);
    EXPECT_EQ(cancel.top, top + (ok.bottom - ok.top) + vSpace);
    // The sheet ends at its left + the page's left + the rightmost button's right side.
    EXPECT_EQ(sheetWindow.right - sheetWindow.left, pageRect.left + cancel.right);
}

TEST_F(GenSheetTest, ClosedOnTheThirdPageReopensThereAndOKAppliesValidatedValues) {
    auto a = page("One"), b = page("Two"), c = page("Three");
    CGenPropertySheet sheet(u"Options", nullptr, 0);
    sheet.AddPage(a.get());
    sheet.AddPage(b.get());
    sheet.AddPage(c.get());
    vexil_test::whenModal({[&] {
        if (!sheet.m_hWnd) return false;
        EXPECT_EQ(sheet.GetActiveIndex(), 0);
        // The page index outlives the window: the second DoModal below starts on page 2. The 42
        // typed here is dropped by Cancel, so value is still 4 and the text has to be typed again.
        EXPECT_TRUE(sheet.SetActivePage(2));
        SetDlgItemTextW(c->m_hWnd, 10, u"42");
        PostMessageW(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(c->value.Get(), 4);

    int reopenedOn = -1;
    vexil_test::whenModal({[&] {
        if (!sheet.m_hWnd) return false;
        reopenedOn = sheet.GetActiveIndex();
        SetDlgItemTextW(c->m_hWnd, 10, u"42");
        PostMessageW(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return true;
    }});
    EXPECT_EQ(sheet.DoModal(), IDOK);
    EXPECT_EQ(reopenedOn, 2);
    EXPECT_EQ(c->value.Get(), 42);
}

TEST_F(GenSheetTest, CancelAfterApplyRestoresTheValueFromBeforeThePageOpened) {
    auto a = page("One");
    CGenPropertySheet sheet(u"Options", nullptr, 0);
    sheet.m_psh.dwFlags &= ~PSH_NOAPPLYNOW;  // a sheet with an Apply button
    sheet.AddPage(a.get());
    int afterApply = 0;
    vexil_test::whenModal({[&] {
        if (!sheet.m_hWnd) return false;
        SetDlgItemTextW(a->m_hWnd, 10, u"17");
        // Sent, not posted, so that Apply has finished before the value is read on the next line.
        SendMessageW(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(ID_APPLY_NOW, BN_CLICKED), 0);
        afterApply = a->value.Get();
        PostMessageW(sheet.m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }});
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_EQ(afterApply, 17);
    // Cancel goes back to the 4 held when the page opened, not to the applied 17.
    EXPECT_EQ(a->value.Get(), 4);
}

}  // namespace
