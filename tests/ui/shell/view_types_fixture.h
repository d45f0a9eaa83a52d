// Test view types for the shell's view registry and frames, over real project documents: type
// 'P' keeps any number of views per document and has both frame kinds, 'C' keeps one view per
// document, 'N' keeps one per document and has no floating frame class. Their frames float and
// dock through the shell's frame classes, as the program's view types do. A view records how
// often it saved and loaded its "View Data", was asked to show its current content and was
// pressed with the left button.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "platform/ui/window.h"
#include "tests/ui/shell/project_doc_fixture.h"
#include "tests/ui/shell/ui_pump.h"
#include "ui/framework/views/view_factory_registry.h"
#include "ui/shell/app_view.h"
#include "ui/shell/view_frames.h"

namespace view_types_test {

inline constexpr GUID kTypeP = platform::com::guidOf("{7E570001-0000-4000-8000-000000000001}");
inline constexpr GUID kTypeC = platform::com::guidOf("{7E570002-0000-4000-8000-000000000002}");
inline constexpr GUID kTypeN = platform::com::guidOf("{7E570003-0000-4000-8000-000000000003}");
inline constexpr UINT kCommandP = ID_VIEW_EVENT_LIST;
inline constexpr UINT kIconC = 423;
inline constexpr UINT kHelpC = 5123;
inline constexpr UINT kCommandC = ID_VIEW_CONSOLE;
inline constexpr UINT kCommandN = ID_VIEW_MARKERS;

// Commands only a view, only a child frame of the test types answers.
inline constexpr UINT kViewProbe = 50001;
inline constexpr UINT kFrameProbe = 50002;

inline bool IsGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// Whether the test views take their keys themselves (they answer HandlesKeys with it).
inline bool& ViewsHandleKeys() {
    static bool handles = false;
    return handles;
}

// Whether the test views take every key press offered to their pre-translation.
inline bool& ViewsTakeKeys() {
    static bool take = false;
    return take;
}

// The next frame of any test type refuses to be made (its view fails WM_CREATE).
inline bool& FailNextView() {
    static bool fail = false;
    return fail;
}

CBaseAppViewFactory* FactoryOf(char kind);

template <char Kind>
class TestView : public CView, public CAppView {
public:
    TestView() {
        onMessage(WM_CREATE, [this](WPARAM, LPARAM lParam) -> LRESULT {
            if (FailNextView()) {
                FailNextView() = false;
                return -1;
            }
            // The framework's view joins the document here.
            auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
            auto* context = cs ? static_cast<CCreateContext*>(cs->lpCreateParams) : nullptr;
            if (context && context->m_pCurrentDoc) context->m_pCurrentDoc->AddView(this);
            return Default();
        });
        onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
            if (auto* doc = dynamic_cast<CBaseDocument*>(GetDocument())) UnregisterFromFactory(doc);
            return Default();
        });
        onMessage(WM_LBUTTONDOWN, [this](WPARAM, LPARAM) -> LRESULT {
            ++presses;
            return Default();
        });
        onUpdateCommandUI(kViewProbe, [](CCmdUI* ui) { ui->Enable(TRUE); });
    }
    CBaseAppViewFactory* GetFactory() override { return FactoryOf(Kind); }
    int GetViewCommandId() override {
        return static_cast<int>(Kind == 'P' ? kCommandP : Kind == 'C' ? kCommandC : kCommandN);
    }
    // The view type's caption: the document's title and the type's letter.
    void FormatTitle(CString& title) override { title += Kind == 'P' ? u" - P" : Kind == 'C' ? u" - C" : u" - N"; }
    CWnd* GetViewWnd() override { return this; }
    BOOL HandlesKeys() override { return ViewsHandleKeys() ? TRUE : FALSE; }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (ViewsTakeKeys() && msg->message == WM_KEYDOWN) {
            ++keysTaken;
            return TRUE;
        }
        return CView::PreTranslateMessage(msg);
    }
    void OnInitialUpdate() override {
        if (auto* doc = dynamic_cast<CBaseDocument*>(GetDocument())) RegisterWithFactory(doc);
    }
    BOOL SaveState(CFile* file, int) override {
        ++saves;
        const std::uint8_t b = 1;
        return SUCCEEDED(file->Write(&b, 1)) ? TRUE : FALSE;
    }
    BOOL LoadState(CFile*, const GUID*, std::uint32_t, int) override {
        ++loads;
        return TRUE;
    }
    void ShowCurrentContent() override { ++shows; }
    // The tracks the view shows.
    BOOL CollectTracks(CSet<std::int32_t>* ids, BOOL) override {
        for (const std::int32_t id : shownTracks)
            if (ids) ids->Add(id);
        return TRUE;
    }
    std::vector<std::int32_t> shownTracks;
    int saves = 0;
    int loads = 0;
    int shows = 0;
    int presses = 0;
    int keysTaken = 0;
};

// The frames of the view types, as a view subsystem derives them: floating goes through the
// shell's FloatView, docking through DockView after fitting the rectangle to the MDI client.
class TestChildFrame : public CChildFrame {
public:
    TestChildFrame() {
        onUpdateCommandUI(kFrameProbe, [](CCmdUI* ui) { ui->Enable(TRUE); });
    }
    void FloatAt(const RECT* rect) override {
        if (CBaseAppView* view = GetActiveView() ? FindAppViewOfWindow(GetActiveView()) : nullptr)
            FloatView(view->GetFactory(), rect, kFloatingHostGuid);
    }
};

class TestFloatFrame : public CFloatingFrame {
public:
    void AttachToHost(const GUID* host) override {
        CBaseAppView* view = GetActiveView() ? FindAppViewOfWindow(GetActiveView()) : nullptr;
        if (!view || !host || !IsGuid(*host, kMdiMainHostGuid)) return CFloatingFrame::AttachToHost(host);
        RECT r{};
        ::GetWindowRect(m_hWnd, &r);
        FitFloatingRectToMDIClient(&r);
        DockView(view->GetFactory(), &r, kMdiHostGuid);
    }
};

inline const CRuntimeClass& ChildFrameClass() {
    static const CRuntimeClass cls("view_types_test::TestChildFrame", []() -> CWnd* { return new TestChildFrame; });
    return cls;
}
inline const CRuntimeClass& FloatFrameClass() {
    static const CRuntimeClass cls("view_types_test::TestFloatFrame", []() -> CWnd* { return new TestFloatFrame; });
    return cls;
}
template <char Kind>
const CRuntimeClass& ViewClass() {
    static constexpr char kName[] = {'v', 't', 'V', 'i', 'e', 'w', Kind, 0};
    static const CRuntimeClass cls(kName, []() -> CWnd* { return new TestView<Kind>; });
    return cls;
}

template <char Kind>
class TestFactory : public CAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = Kind == 'P' ? kTypeP : Kind == 'C' ? kTypeC : kTypeN; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override {
        if (host && IsGuid(*host, kFloatingHostGuid)) return Kind == 'N' ? nullptr : &FloatFrameClass();
        return &ChildFrameClass();
    }
    const CRuntimeClass* GetViewClass() override { return &ViewClass<Kind>(); }
    void GetSecondGuid(GUID* out) override { *out = kFloatingHostGuid; }
    BOOL IsOneViewPerDocument() override { return Kind == 'P' ? FALSE : TRUE; }
    // Type 'C' has an icon (a picture of the resources) and a help identifier.
    UINT GetMenuId() override { return Kind == 'C' ? kIconC : 0; }
    UINT GetAcceleratorId() override { return Kind == 'C' ? kHelpC : 0; }
};

inline TestFactory<'P'>& FactoryP() {
    static TestFactory<'P'> f;
    return f;
}
inline TestFactory<'C'>& FactoryC() {
    static TestFactory<'C'> f;
    return f;
}
inline TestFactory<'N'>& FactoryN() {
    static TestFactory<'N'> f;
    return f;
}
inline CBaseAppViewFactory* FactoryOf(char kind) {
    if (kind == 'P') return &FactoryP();
    if (kind == 'C') return &FactoryC();
    return &FactoryN();
}

class ViewTypesTest : public shell_doc_test::ProjectDocTest {
protected:
    void SetUp() override {
        ProjectDocTest::SetUp();
        FailNextView() = false;
        ViewsHandleKeys() = false;
        ViewsTakeKeys() = false;
        CAppRegKey views(u"Views", 1, kRegRootCurrentUser, FALSE);
        for (char k : {'P', 'C', 'N'}) {
            GUID type{};
            FactoryOf(k)->GetViewTypeGuid(&type);
            views.SetString(GuidToString(type).GetString(), u"");
            FactoryOf(k)->SetDefaultHost(GUID_NULL);
        }
        ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(kCommandP), &FactoryP()));
        ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(kCommandC), &FactoryC()));
        ASSERT_TRUE(RegisterAppViewFactory(static_cast<int>(kCommandN), &FactoryN()));
        ASSERT_TRUE(RegisterAppViewFactories());
        ::MoveWindow(main_->m_hWnd, 0, 0, 900, 700, TRUE);
        main_->ShowWindow(SW_SHOWNORMAL);
    }
    void TearDown() override {
        ProjectDocTest::TearDown();
        ClearAppViewFactories();
    }

    // A new project that stays open when the next one opens (an untouched new project gives way).
    static CQuorvaneMFCDoc* NewDoc() {
        CQuorvaneMFCDoc* doc = New();
        if (doc) doc->SetModifiedFlag(TRUE);
        return doc;
    }

    // The app views of a document, in its view order.
    static std::vector<CAppView*> ViewsOf(CDocument* doc) {
        std::vector<CAppView*> out;
        for (CView* v : doc->GetViews()) {
            if (auto* app = dynamic_cast<CAppView*>(v)) out.push_back(app);
        }
        return out;
    }
    static CFrameWnd* FrameOf(CAppView* view) { return view ? view->GetViewWnd()->GetParentFrame() : nullptr; }
    static bool IsLocked(CAppView* view) {
        return view && view->GetOwnerFrame() && view->GetOwnerFrame()->GetLockState() != 0;
    }
};

}  // namespace view_types_test
