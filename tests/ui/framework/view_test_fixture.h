// Test helpers of the view framework: two view types with their factories (type A keeps one view
// per document and always allows restoring; type B keeps any number), MDI child and floating
// frames as the shell would build them, a document with tracks, and a fixture that starts the
// UI with an MDI main frame. Each view's saved state is a byte string it is given; what it loads
// is recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/memory_stream.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/window.h"
#include "tests/support/ui_app_fixture.h"
#include "ui/framework/app/app_hosts.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/window_instances.h"

namespace view_test {

// Supplies a small shell around the view framework. A test opens a view through the factory of its
// kind, whose frame and view classes carry the callbacks that allocate the objects; the view
// registers with its factory on its initial update and unregisters when its window is destroyed.
// The factories, the creation log and the load-failure switch are function-level statics shared by
// the whole process, so the fixture resets the log and the switch before each test. The helpers at
// the end turn what a function writes to a CFile into bytes, and bytes into a CFile that can be
// read.
inline constexpr GUID kViewTypeA = platform::com::guidOf("{A0000001-0000-4000-8000-000000000001}");
inline constexpr GUID kViewTypeB = platform::com::guidOf("{B0000002-0000-4000-8000-000000000002}");

class TestMdiFrame : public CMDIChildWnd, public CBaseAppMDIFrame {
public:
    void CaptureWindowPlacement(WINDOWPLACEMENT* out) override { ::GetWindowPlacement(m_hWnd, out); }
    void SetSavedPlacement(const WINDOWPLACEMENT* wp) override {
        CBaseAppMDIFrame::SetSavedPlacement(wp);
        ::SetWindowPlacement(m_hWnd, wp);
    }
    void CloseFrame() override { DestroyWindow(); }
    // SW_SHOWNA shows the window without activating it, so showing a frame does not by itself
    // change which one is active.
    void ShowFrame() override {
        if (!IsWindowVisible()) ::ShowWindow(m_hWnd, SW_SHOWNA);
    }
    void ActivateAppFrame() override { MDIActivate(); }
};

class TestFloatingFrame : public CFrameWnd, public CBaseAppDockingFrame {
public:
    // The style passed in is ignored: WS_POPUP makes this a top-level window of its own instead of
    // a child inside the MDI client.
    BOOL LoadFrame(UINT id, DWORD, CWnd* parent, CCreateContext* context) override {
        return CFrameWnd::LoadFrame(id, WS_POPUP | WS_THICKFRAME, parent, context);
    }
    // The rectangle holds edges but SetWindowPos wants a size, so {10, 20, 310, 220} becomes 300 x
    // 200 at (10, 20). The flags show the window while leaving the stacking order and the
    // activation alone.
    void FloatAt(const RECT* r) override {
        CBaseAppDockingFrame::FloatAt(r);
        ::SetWindowPos(m_hWnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    }
    void CaptureWindowPlacement(WINDOWPLACEMENT* out) override { ::GetWindowPlacement(m_hWnd, out); }
    void CloseFrame() override { DestroyWindow(); }
    void ActivateAppFrame() override {}
};

// The order in which views of both types were made, as "A:<n>" and "B:<n>".
inline std::vector<std::string>& creationLog() {
    static std::vector<std::string> log;
    return log;
}

// The letter is a template argument, so the two kinds are distinct C++ types and a dynamic_cast
// can tell a view of one kind from a view of the other.
template <char Kind>
class TestView : public CView, public CBaseAppView {
public:
    TestView() {
        // The cast goes across from CDocument to CBaseDocument, which works for a document that
        // derives from both, and gives null for a view without a document. Default() then lets the
        // normal handling of the message go on.
        onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
            if (auto* doc = dynamic_cast<CBaseDocument*>(GetDocument())) UnregisterFromFactory(doc);
            return Default();
        });
    }
    CBaseAppViewFactory* GetFactory() override;
    // These ids must match the ones under which SetUp adds the two factories to the registry.
    int GetViewCommandId() override { return Kind == 'A' ? 100 : 200; }
    void FormatTitle(CString&) override {}
    CWnd* GetViewWnd() override { return this; }
    BOOL IsClosable() override { return closable ? TRUE : FALSE; }
    void OnInitialUpdate() override {
        if (auto* doc = dynamic_cast<CBaseDocument*>(GetDocument())) RegisterWithFactory(doc);
        // The number is the length of the log before this entry, so it runs on over both kinds: an
        // A view followed by a B view gives "A:0", "B:1".
        creationLog().push_back(std::string(1, Kind) + ":" + std::to_string(creationLog().size()));
    }
    // The context is noted before the refusal, so a failed save leaves its trace too. An empty
    // state counts as success without touching the file.
    BOOL SaveState(CFile* file, int context) override {
        savedContexts.push_back(context);
        if (failSave) return FALSE;
        return state.empty() || SUCCEEDED(file->Write(state.data(), static_cast<std::uint32_t>(state.size()))) ? TRUE
                                                                                                               : FALSE;
    }
    BOOL LoadState(CFile* file, const GUID*, std::uint32_t length, int context) override {
        loadContext = context;
        loadLength = length;
        // Without a limit the view asks for 64 bytes more than its record holds, so for a record
        // of 2 bytes it asks for 66. Since loaded keeps just the bytes that were delivered, it
        // shows whether the file stopped at the end of the record.
        std::vector<std::uint8_t> buffer(readLimit ? readLimit : length + 64);
        const std::uint32_t got = file->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        loaded.assign(buffer.begin(), buffer.begin() + got);
        return failLoad ? FALSE : TRUE;
    }

    std::vector<std::uint8_t> state;
    std::vector<std::uint8_t> loaded;
    std::vector<int> savedContexts;
    // Stays -1 until LoadState runs; the tests load with contexts 0 and 1.
    int loadContext = -1;
    std::uint32_t loadLength = 0;
    std::uint32_t readLimit = 0;  // 0: try to read more than the record holds
    bool closable = true;
    bool failSave = false;
    bool failLoad = false;
};
using TestViewA = TestView<'A'>;
using TestViewB = TestView<'B'>;

// The next view's load refuses its state (for the failure path).
inline bool& failNextLoad() {
    // Read by the creator of type A views and not cleared by it, so each type A view made while
    // this is set refuses its state, until SetUp resets it.
    static bool fail = false;
    return fail;
}

// The object is a static, so the pointers that GetFrameClass hands out stay valid from one test to
// the next.
inline const CRuntimeClass& mdiFrameClass() {
    static const CRuntimeClass cls("view_test::TestMdiFrame", []() -> CWnd* { return new TestMdiFrame; });
    return cls;
}
inline const CRuntimeClass& floatingFrameClass() {
    static const CRuntimeClass cls("view_test::TestFloatingFrame", []() -> CWnd* { return new TestFloatingFrame; });
    return cls;
}
inline const CRuntimeClass& viewClassA() {
    static const CRuntimeClass cls("view_test::TestViewA", []() -> CWnd* {
        auto* v = new TestViewA;
        // Sampled when the view is made, not when it loads, so a test has to set the switch before
        // the load that creates the view.
        v->failLoad = failNextLoad();
        return v;
    });
    return cls;
}
inline const CRuntimeClass& viewClassB() {
    static const CRuntimeClass cls("view_test::TestViewB", []() -> CWnd* { return new TestViewB; });
    return cls;
}

template <char Kind>
class TestFactory : public CBaseAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = Kind == 'A' ? kViewTypeA : kViewTypeB; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override {
        // No host, or a host other than the floating one, leads to the MDI child frame.
        const bool floating = host && std::memcmp(host, &kFloatingHostGuid, sizeof(GUID)) == 0;
        return floating ? &floatingFrameClass() : &mdiFrameClass();
    }
    const CRuntimeClass* GetViewClass() override { return Kind == 'A' ? &viewClassA() : &viewClassB(); }
    void GetSecondGuid(GUID* out) override { *out = kFloatingHostGuid; }
    BOOL IsOneViewPerDocument() override { return Kind == 'A' ? TRUE : FALSE; }
    // Type A stands for the view types that always allow restoring.
    BOOL CanRestore(int source) override { return Kind == 'A' ? TRUE : CBaseAppViewFactory::CanRestore(source); }
};

inline TestFactory<'A'>& factoryA() {
    static TestFactory<'A'> f;
    return f;
}
inline TestFactory<'B'>& factoryB() {
    static TestFactory<'B'> f;
    return f;
}
template <char Kind>
CBaseAppViewFactory* TestView<Kind>::GetFactory() {
    // Defined down here because it needs both factories, which in turn need the view template. The
    // cast gives the two branches a common type, as the two factory classes are unrelated to each
    // other.
    return Kind == 'A' ? static_cast<CBaseAppViewFactory*>(&factoryA()) : &factoryB();
}

class TestDocument : public CDocument, public CBaseDocument {
public:
    explicit TestDocument(CBaseDocTemplate* tmpl) : m_template(tmpl) { tmpl->AddDocument(this); }
    std::int32_t GetCurrentTrack() override { return current; }
    void SetCurrentTrack(std::int32_t id, BOOL) override { current = id; }
    // An index outside the list gives -1, the same value that stands for no current track.
    std::int32_t GetTrackIdAt(std::int32_t index, BOOL) override {
        return (index >= 0 && index < static_cast<int>(tracks.size())) ? tracks[static_cast<std::size_t>(index)] : -1;
    }
    // An id that is not in the list gives -1, which a window stream holds as 0xFFFFFFFF.
    std::int32_t GetTrackIndex(std::int32_t id) override {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            if (tracks[i] == id) return static_cast<std::int32_t>(i);
        }
        return -1;
    }
    CDocument* GetDocument() override { return this; }
    // Without a sequence the document has no project data behind it; a test that needs some
    // derives a document that overrides this.
    CSeq* GetSeq() override { return nullptr; }
    std::int32_t GetTrackCount() override { return static_cast<std::int32_t>(tracks.size()); }
    CBaseDocTemplate* GetDocTemplate() override { return m_template; }

    std::vector<std::int32_t> tracks;
    std::int32_t current = -1;

private:
    CBaseDocTemplate* m_template;
};

class TestMainFrame : public CMDIFrameWnd {};

// The application, an MDI main frame of 800 x 600 with its client, both factories registered.
class ViewFrameworkTest : public vexil_test::UiAppTest {
protected:
    void SetUp() override {
        creationLog().clear();
        failNextLoad() = false;
        ResetFloatCascade();
        SetPlacementCascade(TRUE);
        registry.Add(100, &factoryA());
        registry.Add(200, &factoryB());
        // Comes after both factories have been added. A test that replaces one of them in the
        // registry has to call it again.
        ASSERT_TRUE(LoadAllFactorySettings(&registry));
        main = new TestMainFrame;
        ASSERT_TRUE(main->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
        ::MoveWindow(main->m_hWnd, 0, 0, 800, 600, TRUE);
        app.m_pMainWnd = main;
    }
    void TearDown() override {
        app.m_pMainWnd = nullptr;
        vexil_test::UiAppTest::TearDown();
        // The registry is a member of the fixture and is destroyed with it, so it is withdrawn
        // here while it still exists.
        LoadAllFactorySettings(nullptr);
    }

    // Without a host the view sits in an MDI child; with kFloatingHostGuid it sits in a floating
    // frame. The result is null when no view of this kind was made, so callers check it before
    // use.
    template <char Kind>
    TestView<Kind>* open(TestDocument& doc, const GUID* host = nullptr) {
        CBaseAppViewFactory& f = Kind == 'A' ? static_cast<CBaseAppViewFactory&>(factoryA()) : factoryB();
        auto* view = dynamic_cast<TestView<Kind>*>(f.CreateView(&doc, host));
        if (view && view->GetOwnerFrame()) {
            view->SetFrameState(0);
            view->GetOwnerFrame()->ShowFrame();
        }
        return view;
    }

    // MDI children of the client, topmost first.
    std::vector<HWND> mdiChildren() const {
        std::vector<HWND> out;
        // GW_CHILD gives the child at the top of the stacking order and GW_HWNDNEXT the one below
        // it, so the list can be compared directly with an expected stacking.
        for (HWND c = ::GetWindow(main->m_hWndMDIClient, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
        return out;
    }

    CBaseApp app{u"Vexil", u"4.0"};
    CViewFactoryRegistry registry;
    CBaseDocTemplate tmpl{1, &mdiFrameClass(), &viewClassA()};
    TestMainFrame* main = nullptr;
};

// Bytes written into a memory stream by fn(CFile*).
template <typename Fn>
std::vector<std::uint8_t> bytesOf(Fn fn) {
    IStream* stream = nullptr;
    platform::com::CreateMemoryStream(&stream);
    {
        // The inner scope destroys the CFile before the bytes are fetched, so nothing is still
        // held in it at that point.
        CFile file(stream);
        fn(&file);
    }
    std::vector<std::uint8_t> bytes;
    platform::com::GetMemoryStreamBytes(stream, &bytes);
    stream->Release();
    return bytes;
}

// A memory stream over bytes, with its file.
struct ByteFile {
    explicit ByteFile(const std::vector<std::uint8_t>& bytes) {
        platform::com::CreateMemoryStream(bytes, &stream);
        file = new CFile(stream);
    }
    ~ByteFile() {
        // The CFile works on the stream, so it goes first and the reference to the stream is given
        // back after it.
        delete file;
        stream->Release();
    }
    // A copy would delete the same CFile and release the same stream a second time.
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;
    std::int64_t position() { return file->Seek(0); }
    IStream* stream = nullptr;
    CFile* file = nullptr;
};

}  // namespace view_test
