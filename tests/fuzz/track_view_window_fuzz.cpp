// A window instance stream read into a document whose view type is the track view: the stream
// gives the track view frame only the bytes of its record, which it applies to a real frame
// (placement, splitter sizes, zoom, tabs, navigator and video rows). Where the stream reads, the
// document's track view is written out again, and that stream must read into a second document
// and write the same bytes.
#include <cstdlib>

#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "tests/fuzz/fuzz_support.h"
#include "ui/framework/app/base_app.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/window_instances.h"
#include "ui/views/track/tv_track_view_frame.h"

namespace {

class TVWindowDocument : public CDocument, public CBaseDocument {
public:
    explicit TVWindowDocument(CBaseDocTemplate* t) : m_template(t) { t->AddDocument(this); }
    std::int32_t GetCurrentTrack() override { return current; }
    void SetCurrentTrack(std::int32_t id, BOOL) override { current = id; }
    std::int32_t GetTrackIdAt(std::int32_t index, BOOL) override { return index; }
    std::int32_t GetTrackIndex(std::int32_t id) override { return id >= 0 && id < 2 ? id : -1; }
    CDocument* GetDocument() override { return this; }
    CSeq* GetSeq() override { return nullptr; }
    std::int32_t GetTrackCount() override { return 2; }
    CBaseDocTemplate* GetDocTemplate() override { return m_template; }
    std::int32_t current = 0;

private:
    CBaseDocTemplate* m_template;
};

struct TVWindowWorld {
    TVWindowWorld() {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        FUZZ_CHECK(platform::ui::startApplication());
        registry.Add(static_cast<int>(ID_VIEW_TRACK), GetTrackViewFactory());
        LoadAllFactorySettings(&registry);
    }
    CBaseApp app{u"Vexil", u"4.0"};
    CViewFactoryRegistry registry;
    CBaseDocTemplate tmpl{1, GetTrackViewFactory()->GetFrameClass(nullptr), GetTrackViewFactory()->GetViewClass()};
};

BOOL ReadTVWindowStream(TVWindowDocument& doc, const fuzz::Image& bytes) {
    auto stream = fuzz::StreamOf(bytes);
    CFile file(stream.Get());
    return LoadWindowInstances(&doc, &file, 1);
}

fuzz::Image WriteTVWindowStream(TVWindowDocument& doc) {
    auto out = fuzz::StreamOf({});
    {
        CFile file(out.Get());
        FUZZ_CHECK(WriteWindowInstances(&doc, &file, 1));
    }
    return fuzz::BytesOf(out.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TVWindowWorld* world = new TVWindowWorld;
    auto* main = new CMDIFrameWnd;
    FUZZ_CHECK(main->LoadFrame(0, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    world->app.m_pMainWnd = main;
    {
        TVWindowDocument doc(&world->tmpl);
        if (ReadTVWindowStream(doc, fuzz::Image(data, data + size)) && !doc.GetViews().empty()) {
            const fuzz::Image first = WriteTVWindowStream(doc);
            TVWindowDocument again(&world->tmpl);
            FUZZ_CHECK(ReadTVWindowStream(again, first));
            FUZZ_CHECK(!again.GetViews().empty());
            FUZZ_CHECK(WriteTVWindowStream(again) == first);
        }
    }
    world->app.m_pMainWnd = nullptr;
    platform::ui::destroyThreadWindows();
    return 0;
}
