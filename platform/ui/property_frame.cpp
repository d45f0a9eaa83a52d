#include "platform/ui/property_frame.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/com/class_registry.h"
#include "platform/com/task_mem.h"
#include "platform/ui/cdialog.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/property_page.h"
#include "platform/ui/window.h"
#include "resources/templates.h"

namespace {

constexpr int kFrameButtonW = 75, kFrameButtonH = 23, kFrameGap = 6, kFrameMargin = 7, kFramePad = 2;
constexpr std::uint32_t kUserDefaultLocale = 0x0400;

class CPropertyFrame;

// The site the frame gives one page: a change the page reports enables Apply.
class FrameSite final : public IPropertyPageSite {
public:
    explicit FrameSite(CPropertyFrame* frame) : frame_(frame) {}
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IPropertyPageSite::iid) return E_NOINTERFACE;
        *out = static_cast<IPropertyPageSite*>(this);
        AddRef();
        return S_OK;
    }
    // The frame owns its sites and deletes each once its page let go of it: the count never does.
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return --refs_; }
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(std::uint32_t* locale) override {
        if (!locale) return E_INVALIDARG;
        *locale = kUserDefaultLocale;
        return S_OK;
    }
    HRESULT GetPageContainer(IUnknown** container) override {
        if (container) *container = nullptr;
        return E_NOTIMPL;
    }
    HRESULT TranslateAccelerator(MSG*) override { return S_FALSE; }
    // The frame a change is shown in; none before the frame exists and after it closed.
    void SetFrame(CPropertyFrame* frame) { frame_ = frame; }

private:
    CPropertyFrame* frame_;
    ULONG refs_ = 1;
};

struct PageEntry {
    IPropertyPage* page = nullptr;
    FrameSite* site = nullptr;
    std::u16string title;
    SIZE size{};
};

class CPropertyFrame final : public CDialog {
public:
    CPropertyFrame(std::vector<PageEntry>* pages, HWND owner, POINT at, std::u16string caption)
        : CDialog(static_cast<const resources::DialogTemplate*>(nullptr), owner ? CWnd::FromHandle(owner) : nullptr),
          pages_(pages), owner_(owner), at_(at), caption_(std::move(caption)) {
        buildTemplate();
        m_lpDialogTemplate = &template_;
    }

    void PageChanged() {
        if (m_hWnd) ::EnableWindow(::GetDlgItem(m_hWnd, kPropertyFrameApply), TRUE);
    }

    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetWindowText(caption_.c_str());
        const HWND tabs = ::GetDlgItem(m_hWnd, kPropertyFrameTabs);
        for (std::size_t i = 0; i < pages_->size(); ++i) {
            std::u16string title = (*pages_)[i].title;
            // Every tab needs a name to be told apart.
            if (title.empty()) {
                const std::string number = std::to_string(i + 1);
                title = u"Page " + std::u16string(number.begin(), number.end());
            }
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = title.data();
            SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        }
        layOut();
        ::EnableWindow(::GetDlgItem(m_hWnd, kPropertyFrameApply), FALSE);
        SendMessageW(tabs, TCM_SETCURSEL, 0, 0);
        activate(0);
        return TRUE;
    }

    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->idFrom == static_cast<UINT_PTR>(kPropertyFrameTabs) && header->code == TCN_SELCHANGE) {
            const HWND tabs = ::GetDlgItem(m_hWnd, kPropertyFrameTabs);
            const int chosen = static_cast<int>(SendMessageW(tabs, TCM_GETCURSEL, 0, 0));
            if (chosen != current_ && chosen >= 0 && chosen < count()) {
                if (current_ < 0 || SUCCEEDED(page(current_)->Deactivate())) {
                    activate(chosen);
                } else {
                    // A page whose values do not hold keeps its tab.
                    SendMessageW(tabs, TCM_SETCURSEL, static_cast<WPARAM>(current_), 0);
                }
            }
            *result = 0;
            return TRUE;
        }
        return CDialog::OnNotify(wParam, lParam, result);
    }

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kPropertyFrameApply && HIWORD(wParam) == BN_CLICKED) {
            applyDirty();
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }

    void OnOK() override {
        if (!applyDirty()) return;
        if (current_ >= 0) page(current_)->Deactivate();
        current_ = -1;
        EndDialog(IDOK);
    }

    void OnCancel() override {
        if (current_ >= 0) page(current_)->Deactivate();
        current_ = -1;
        EndDialog(IDCANCEL);
    }

private:
    int count() const { return static_cast<int>(pages_->size()); }
    IPropertyPage* page(int i) const { return (*pages_)[static_cast<std::size_t>(i)].page; }

    void buildTemplate() {
        template_.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        template_.caption = caption_;
        template_.cx = 200;
        template_.cy = 120;
        resources::DialogItem tab;
        tab.id = kPropertyFrameTabs;
        tab.className = u"SysTabControl32";
        tab.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS;
        tab.cx = 190;
        tab.cy = 90;
        template_.items.push_back(tab);
        const struct {
            int id;
            const char16_t* text;
        } buttons[] = {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}, {kPropertyFrameApply, u"&Apply"}};
        for (const auto& b : buttons) {
            resources::DialogItem item;
            item.id = b.id;
            item.className = u"BUTTON";
            item.text = b.text;
            item.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (b.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
            item.cx = 50;
            item.cy = 14;
            template_.items.push_back(item);
        }
    }

    // The tab control holds the largest page; the buttons stand below it on the right.
    void layOut() {
        LONG width = 0, height = 0;
        for (const PageEntry& e : *pages_) {
            width = std::max(width, e.size.cx);
            height = std::max(height, e.size.cy);
        }
        const int header = HIWORD(GetDialogBaseUnits()) * 12 / 8 + kFramePad;
        const RECT tab{kFrameMargin, kFrameMargin, kFrameMargin + width + 2 * kFramePad, kFrameMargin + header + height + kFramePad};
        pageRect_ = RECT{tab.left + kFramePad, tab.top + header, tab.left + kFramePad + width, tab.top + header + height};
        ::SetWindowPos(::GetDlgItem(m_hWnd, kPropertyFrameTabs), nullptr, tab.left, tab.top, tab.right - tab.left,
                       tab.bottom - tab.top, SWP_NOZORDER | SWP_NOACTIVATE);
        const int clientW = std::max<int>(tab.right + kFrameMargin, 3 * kFrameButtonW + 2 * kFrameGap + 2 * kFrameMargin);
        const int buttonsTop = tab.bottom + kFrameGap;
        int x = clientW - kFrameMargin - 3 * kFrameButtonW - 2 * kFrameGap;
        for (int id : {IDOK, IDCANCEL, kPropertyFrameApply}) {
            ::SetWindowPos(::GetDlgItem(m_hWnd, id), nullptr, x, buttonsTop, kFrameButtonW, kFrameButtonH,
                           SWP_NOZORDER | SWP_NOACTIVATE);
            x += kFrameButtonW + kFrameGap;
        }
        const int clientH = buttonsTop + kFrameButtonH + kFrameMargin;
        RECT window{}, client{};
        ::GetWindowRect(m_hWnd, &window);
        ::GetClientRect(m_hWnd, &client);
        const int frameX = (window.right - window.left) - (client.right - client.left);
        const int frameY = (window.bottom - window.top) - (client.bottom - client.top);
        POINT corner = at_;
        if (owner_) ::ClientToScreen(owner_, &corner);
        ::SetWindowPos(m_hWnd, nullptr, corner.x, corner.y, clientW + frameX, clientH + frameY,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void activate(int index) {
        if (index < 0 || index >= count()) return;
        current_ = index;
        page(index)->Activate(m_hWnd, &pageRect_, TRUE);
        page(index)->Show(SW_SHOW);
    }

    // Applies every page that holds changes; false when one refuses its values (the frame then
    // stays open, Apply still enabled).
    bool applyDirty() {
        for (int i = 0; i < count(); ++i) {
            if (page(i)->IsPageDirty() == S_OK && page(i)->Apply() != S_OK) return false;
        }
        ::EnableWindow(::GetDlgItem(m_hWnd, kPropertyFrameApply), FALSE);
        return true;
    }

    std::vector<PageEntry>* pages_;
    HWND owner_;
    POINT at_;
    std::u16string caption_;
    resources::DialogTemplate template_;
    RECT pageRect_{};
    int current_ = -1;
};

HRESULT FrameSite::OnStatusChange(DWORD flags) {
    if ((flags & PROPPAGESTATUS_DIRTY) && frame_) frame_->PageChanged();
    return S_OK;
}

void releasePages(std::vector<PageEntry>& pages) {
    for (PageEntry& e : pages) {
        e.page->SetObjects(0, nullptr);
        e.page->SetPageSite(nullptr);
        e.page->Release();
        delete e.site;
    }
    pages.clear();
}

}  // namespace

HRESULT OleCreatePropertyFrame(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objectCount, IUnknown** objects,
                               ULONG pageCount, const CLSID* pages) {
    if (pageCount > 0 && !pages) return E_POINTER;
    if (objectCount > 0 && !objects) return E_POINTER;
    if (pageCount == 0) return S_OK;
    std::vector<PageEntry> made;
    made.reserve(pageCount);
    for (ULONG i = 0; i < pageCount; ++i) {
        IPropertyPage* page = nullptr;
        HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IPropertyPage::iid,
                                      reinterpret_cast<void**>(&page));
        if (SUCCEEDED(hr) && !page) hr = E_NOINTERFACE;
        if (FAILED(hr)) {
            releasePages(made);
            return hr;
        }
        made.push_back(PageEntry{page, new FrameSite(nullptr), {}, {}});
        PROPPAGEINFO info{};
        info.cb = sizeof info;
        if (FAILED(hr = page->SetPageSite(made.back().site)) || FAILED(hr = page->SetObjects(objectCount, objects)) ||
            FAILED(hr = page->GetPageInfo(&info))) {
            releasePages(made);
            return hr;
        }
        if (info.pszTitle) made.back().title = info.pszTitle;
        made.back().size = info.size;
        CoTaskMemFree(info.pszTitle);
        CoTaskMemFree(info.pszDocString);
        CoTaskMemFree(info.pszHelpFile);
    }
    {
        CPropertyFrame frame(&made, owner, POINT{static_cast<LONG>(x), static_cast<LONG>(y)},
                             caption ? std::u16string(caption) : std::u16string());
        for (PageEntry& e : made) e.site->SetFrame(&frame);
        const LONG_PTR ended = frame.DoModal();
        for (PageEntry& e : made) e.site->SetFrame(nullptr);
        if (ended == -1) {
            releasePages(made);
            return E_FAIL;
        }
    }
    releasePages(made);
    return S_OK;
}
