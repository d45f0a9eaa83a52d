// A window instance stream (a window layout file or a project's window blob) read into a
// document of an MDI main frame with two view types: one in MDI frames, one that also floats.
// Views keep the bytes of their record as their state. When the stream reads, the document's
// views are written out again, and that stream must read into a second document with as many
// views.
#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/window_instances.h"

namespace {

// Feeds arbitrary bytes to LoadWindowInstances and puts an accepted layout through a write and a
// second load. The two factories stand for the two view types and name, through the runtime class
// objects, the frame and view to create. A view registers with its factory for the document on its
// initial update and unregisters when its window is destroyed. Application, registry and template
// are built once and shared by all inputs, while the main frame and the documents are new for each
// input.
constexpr GUID kTypeMdi = platform::com::guidOf("{A0000001-0000-4000-8000-000000000001}");
constexpr GUID kTypeAny = platform::com::guidOf("{B0000002-0000-4000-8000-000000000002}");

class MdiFrame : public CMDIChildWnd, public CBaseAppMDIFrame {
public:
    void CaptureWindowPlacement(WINDOWPLACEMENT* out) override { ::GetWindowPlacement(m_hWnd, out); }
    void CloseFrame() override { DestroyWindow(); }
    void ShowFrame() override {}
    void ActivateAppFrame() override { MDIActivate(); }
};

class FloatFrame : public CFrameWnd, public CBaseAppDockingFrame {
public:
    void CaptureWindowPlacement(WINDOWPLACEMENT* out) override { ::GetWindowPlacement(m_hWnd, out); }
    void CloseFrame() override { DestroyWindow(); }
    void ActivateAppFrame() override {}
};

// Declared ahead of View because the definitions form a circle: View asks for its factory, Factory
// names the view's runtime class, and that class creates a View.
CBaseAppViewFactory* factoryOf(bool mdiOnly);

template <bool MdiOnly>
class View : public CView, public CBaseAppView {
public:
    View() {
        // The cast reaches CBaseDocument because Document inherits both document bases; a document
        // without that base gives null and nothing is unregistered.
        onMessage(WM_DESTROY, [this](WPARAM, LPARAM) -> LRESULT {
            if (auto* doc = dynamic_cast<CBaseDocument*>(GetDocument())) UnregisterFromFactory(doc);
            return Default();
        });
    }
    CBaseAppViewFactory* GetFactory() override { return factoryOf(MdiOnly); }
    int GetViewCommandId() override { return MdiOnly ? 1 : 2; }
    void FormatTitle(CString&) override {}
    CWnd* GetViewWnd() override { return this; }
    void OnInitialUpdate() override {
        if (auto* doc = dynamic_cast<CBaseDocument*>(GetDocument())) RegisterWithFactory(doc);
    }
    BOOL SaveState(CFile* file, int) override {
        return state.empty() || SUCCEEDED(file->Write(state.data(), static_cast<std::uint32_t>(state.size())));
    }
    BOOL LoadState(CFile* file, const GUID*, std::uint32_t length, int) override {
        // The length comes from the record, and the file must hold exactly that much: a short read
        // fails the first check, a byte left over fails the second. A length of 0 skips the first
        // read and leaves the state empty.
        state.resize(length);
        if (length) FUZZ_CHECK(file->Read(state.data(), length) == length);
        std::uint8_t more = 0;
        FUZZ_CHECK(file->Read(&more, 1) == 0);  // nothing beyond the record
        return TRUE;
    }
    fuzz::Image state;
};

const CRuntimeClass kMdiFrameClass("fuzz::MdiFrame", []() -> CWnd* { return new MdiFrame; });
const CRuntimeClass kFloatFrameClass("fuzz::FloatFrame", []() -> CWnd* { return new FloatFrame; });
const CRuntimeClass kMdiViewClass("fuzz::MdiView", []() -> CWnd* { return new View<true>; });
const CRuntimeClass kAnyViewClass("fuzz::AnyView", []() -> CWnd* { return new View<false>; });

template <bool MdiOnly>
class Factory : public CBaseAppViewFactory {
public:
    void GetViewTypeGuid(GUID* out) override { *out = MdiOnly ? kTypeMdi : kTypeAny; }
    const CRuntimeClass* GetFrameClass(const GUID* host) override {
        // Only the type that is not MDI-only can float, and only when the host GUID matches byte
        // for byte. A null host or another GUID gives the MDI frame.
        const bool floating = !MdiOnly && host && std::memcmp(host, &kFloatingHostGuid, sizeof(GUID)) == 0;
        return floating ? &kFloatFrameClass : &kMdiFrameClass;
    }
    const CRuntimeClass* GetViewClass() override { return MdiOnly ? &kMdiViewClass : &kAnyViewClass; }
    void GetSecondGuid(GUID* out) override { *out = kFloatingHostGuid; }
    BOOL IsOneViewPerDocument() override { return MdiOnly ? TRUE : FALSE; }
};

Factory<true> g_mdiFactory;
Factory<false> g_anyFactory;
// The cast gives both branches of the conditional a common type; Factory<true>* and
// Factory<false>* do not convert to each other.
CBaseAppViewFactory* factoryOf(bool mdiOnly) { return mdiOnly ? static_cast<CBaseAppViewFactory*>(&g_mdiFactory) : &g_anyFactory; }

class Document : public CDocument, public CBaseDocument {
public:
    explicit Document(CBaseDocTemplate* t) : m_template(t) { t->AddDocument(this); }
    std::int32_t GetCurrentTrack() override { return current; }
    void SetCurrentTrack(std::int32_t id, BOOL) override { current = id; }
    std::int32_t GetTrackIdAt(std::int32_t index, BOOL) override { return index * 10; }
    // Inverse of GetTrackIdAt for the three tracks: ids 0, 10 and 20 give 0, 1 and 2, while 15, 30
    // and negative ids give -1.
    std::int32_t GetTrackIndex(std::int32_t id) override { return (id >= 0 && id < 30 && id % 10 == 0) ? id / 10 : -1; }
    CDocument* GetDocument() override { return this; }
    CSeq* GetSeq() override { return nullptr; }
    std::int32_t GetTrackCount() override { return 3; }
    CBaseDocTemplate* GetDocTemplate() override { return m_template; }
    std::int32_t current = 0;

private:
    CBaseDocTemplate* m_template;
};

struct WindowInstancesWorld {
    WindowInstancesWorld() {
        // Qt reads this variable when the application starts, so it must be set first; the
        // offscreen platform needs no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FUZZ_CHECK(platform::ui::startApplication());
        registry.Add(1, &g_mdiFactory);
        registry.Add(2, &g_anyFactory);
        LoadAllFactorySettings(&registry);
    }
    CBaseApp app{u"Vexil", u"4.0"};
    CViewFactoryRegistry registry;
    CBaseDocTemplate tmpl{1, &kMdiFrameClass, &kMdiViewClass};
};

BOOL readInto(Document& doc, const fuzz::Image& bytes, int context) {
    auto stream = fuzz::StreamOf(bytes);
    CFile file(stream.Get());
    return LoadWindowInstances(&doc, &file, context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static WindowInstancesWorld* world = new WindowInstancesWorld;
    auto* main = new CMDIFrameWnd;
    FUZZ_CHECK(main->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    world->app.m_pMainWnd = main;
    {
        Document doc(&world->tmpl);
        const fuzz::Image input(data, data + size);
        // The last byte does double duty: it stays in the stream and its low bit picks the
        // context. An input ending in 0x03 loads with context 0, one ending in 0x04 or an empty
        // one with context 1.
        const int context = size > 0 && (data[size - 1] & 1) ? 0 : 1;
        if (readInto(doc, input, context)) {
            const std::size_t views = doc.GetViews().size();
            auto out = fuzz::StreamOf({});
            {
                CFile file(out.Get());
                FUZZ_CHECK(WriteWindowInstances(&doc, &file, 1));
            }
            fuzz::Image written;
            FUZZ_CHECK(platform::com::GetMemoryStreamBytes(out.Get(), &written) == S_OK);
            Document again(&world->tmpl);
            FUZZ_CHECK(readInto(again, written, 1));
            // Views whose state is empty are left out of the stream.
            std::size_t withState = 0;
            // View<true> and View<false> are unrelated types, so both casts are tried and at most
            // one succeeds. Two views with states of 0 and 5 bytes give withState 1, and the
            // second document must then hold one view.
            for (CView* v : doc.GetViews()) {
                auto* a = dynamic_cast<View<true>*>(v);
                auto* b = dynamic_cast<View<false>*>(v);
                withState += ((a && !a->state.empty()) || (b && !b->state.empty())) ? 1 : 0;
            }
            FUZZ_CHECK(again.GetViews().size() <= views);
            FUZZ_CHECK(again.GetViews().size() == withState);
        }
    }
    // Cleared before the windows go, since the application object outlives this input and would
    // otherwise keep a pointer to a destroyed frame.
    world->app.m_pMainWnd = nullptr;
    platform::ui::destroyThreadWindows();
    return 0;
}
