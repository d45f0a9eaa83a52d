/*
 * Writes a document's open views to a stream of tagged records and rebuilds them from it.
 * WriteWindowInstances and LoadWindowInstances do the work; the load and save functions after them
 * choose the carrier, a layout file or a named bag of the project. A view is stored as a host
 * record, a record tagged with its view type, and its frame's state, and the loader relies on that
 * order. Both directions move a single CFile position, so a step that skips or takes back a record
 * must leave it exactly where the next record starts.
 */
#include "ui/framework/views/window_instances.h"

#include <algorithm>
#include <vector>

#include "foundation/settings/reg_key.h"
#include "model/project/seq_bag.h"
#include "model/seq/seq.h"
#include "platform/com/file_stream.h"
#include "platform/com/memory_stream.h"
#include "platform/system/config_folder.h"
#include "platform/ui/message_loop.h"
#include "platform/ui/paint.h"
#include "platform/ui/win_app.h"
#include "platform/ui/window.h"
#include "ui/framework/views/base_app_frame.h"
#include "ui/framework/views/base_app_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/framework/views/stream_io.h"

namespace io = ui::framework::io;

namespace {

constexpr std::uint32_t kHeaderBytes = 20;
// The host record's body: a zero word (4 bytes) and the host GUID (16).
constexpr std::uint32_t kHostBodyBytes = 20;

bool writeHeader(CFile* file, const GUID& tag, std::uint32_t length) {
    return io::writeGuid(file, tag) && io::writeU32(file, length);
}

bool isKnownHost(const GUID& g) { return io::sameGuid(g, kMdiHostGuid) || io::sameGuid(g, kFloatingHostGuid); }

// Writes one view's host, view and frame records. A view that writes no state leaves nothing.
bool writeView(CBaseAppView* view, CFile* file, int context) {
    CBaseAppFrame* frame = view->GetOwnerFrame();
    // Kept so that the whole attempt can be taken back when the view fails or writes nothing.
    const std::int64_t start = io::tell(file);
    if (start < 0 || !writeHeader(file, kHostRecordTag, kHostBodyBytes) || !io::writeU32(file, 0) ||
        !io::writeGuid(file, frame->GetHostGuid())) {
        return false;
    }
    const std::int64_t header = io::tell(file);
    // A placeholder, since the body's length is known only after SaveState. With start at 100, the
    // host record fills 100 to 139, this header 140 to 159, and the body begins at 160; if it ends
    // at 210, a length of 50 is written back here.
    if (!writeHeader(file, GUID_NULL, 0)) return false;
    const std::int64_t body = io::tell(file);
    if (!view->SaveState(file, context)) {
        io::seekTo(file, start);
        return false;
    }
    const std::int64_t end = io::tell(file);
    // Having nothing to store is a success: the next record overwrites this one from start, and
    // any bytes left beyond it stay until truncateHere runs.
    if (end == body) {
        io::seekTo(file, start);
        return true;
    }
    GUID type{};
    view->GetFactory()->GetViewTypeGuid(&type);
    // Goes back to end after filling in the header, because the frame state must follow the body.
    if (!io::seekTo(file, header) || !writeHeader(file, type, static_cast<std::uint32_t>(end - body)) ||
        !io::seekTo(file, end)) {
        return false;
    }
    return frame->SaveFrameState(file) != FALSE;
}

// Skips a frame state record that follows a skipped view record, so that the next record is
// found; a stream without one is left where it is.
void skipFrameRecord(CFile* file) {
    // A throwaway frame whose empty overrides touch no window; it is here only so that
    // LoadFrameState consumes the record.
    struct Reader : CBaseAppMDIFrame {
        void CaptureWindowPlacement(WINDOWPLACEMENT*) override {}
        void CloseFrame() override {}
        void ShowFrame() override {}
        void ActivateAppFrame() override {}
    } reader;
    reader.LoadFrameState(file);
}

// Skips a body; false when it would reach or pass the end of the stream.
bool skipBody(CFile* file, std::uint32_t length) {
    const std::int64_t here = io::tell(file);
    const std::int64_t end = io::length(file);
    // Reaching the end counts as failure because the end record must still follow: from 160, a
    // length of 50 needs a stream longer than 210. The sum is 64-bit, so a huge length cannot
    // wrap.
    if (here < 0 || end < 0 || here + static_cast<std::int64_t>(length) >= end) return false;
    return io::seekTo(file, here + length);
}

// The body of a record as a stream of its own, so that the view cannot read past it.
IStream* copyBody(CFile* file, std::uint32_t length) {
    std::vector<std::uint8_t> bytes(length);
    // A zero length is valid and gives an empty stream, while a short read gives null. The caller
    // releases the stream it gets.
    if (length && file->Read(bytes.data(), length) != length) return nullptr;
    IStream* stream = nullptr;
    return SUCCEEDED(platform::com::CreateMemoryStream(bytes, &stream)) ? stream : nullptr;
}

// Cuts the stream at the current position. If the end record stops at 300 and a withdrawn view had
// written up to 340, the last 40 bytes go.
void truncateHere(CFile* file) {
    const std::int64_t here = io::tell(file);
    if (here < 0 || !file->GetStream()) return;
    ULARGE_INTEGER size{};
    size.QuadPart = static_cast<std::uint64_t>(here);
    file->GetStream()->SetSize(size);
}

std::vector<std::uint8_t> streamBytes(IStream* stream) {
    std::vector<std::uint8_t> bytes;
    platform::com::GetMemoryStreamBytes(stream, &bytes);
    return bytes;
}

}  // namespace

BOOL GetLoadFromWrkFiles() {
    CAppRegKey key(u"Window Layouts", 0, kRegRootCurrentUser, FALSE);
    // Read again on every call, so a changed option applies from the next view record that is
    // loaded.
    return key.GetDWord(u"LoadFromWrkFiles", 1) != 0 ? TRUE : FALSE;
}

BOOL WriteWindowInstances(CBaseDocument* doc, CFile* file, int context) {
    if (!doc || !file) return FALSE;
    const std::int32_t index = doc->GetTrackIndex(doc->GetCurrentTrack());
    if (!io::writeGuid(file, kWindowStreamHeadTag) || !writeHeader(file, kCurrentTrackTag, 4) ||
        !io::writeU32(file, static_cast<std::uint32_t>(index))) {
        return FALSE;
    }
    std::vector<CBaseAppView*> views;
    if (CDocument* d = doc->GetDocument()) {
        for (CView* v : d->GetViews()) {
            CBaseAppView* app = FindAppViewOfWindow(v);
            // Several windows can lead to the same app view; listing it once keeps it from being
            // written twice.
            if (app && std::find(views.begin(), views.end(), app) == views.end()) views.push_back(app);
        }
    }
    std::vector<CBaseAppFrame*> frames;  // topmost first
    if (auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd()); main && main->m_hWndMDIClient) {
        // GW_CHILD gives the topmost child and GW_HWNDNEXT goes down from there, hence the reverse
        // walk below. With A above B above C, the stream holds C, B, A, and loading shows A last.
        for (HWND c = ::GetWindow(main->m_hWndMDIClient, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            if (auto* f = dynamic_cast<CBaseAppFrame*>(CWnd::FromHandlePermanent(c))) frames.push_back(f);
        }
    }
    for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
        auto v = std::find_if(views.begin(), views.end(), [&](CBaseAppView* x) { return x->GetOwnerFrame() == *it; });
        if (v == views.end()) continue;
        if ((*v)->IsPersistent() && !writeView(*v, file, context)) return FALSE;
        // Erased even when it is not persistent, so that the next loop sees only the views this
        // walk did not match to a frame.
        views.erase(v);
    }
    for (CBaseAppView* v : views) {
        if (v->GetOwnerFrame() && v->IsPersistent() && !writeView(v, file, context)) return FALSE;
    }
    if (!writeHeader(file, kWindowStreamEndTag, 0)) return FALSE;
    truncateHere(file);  // drop what a view that wrote nothing left behind
    return TRUE;
}

BOOL LoadWindowInstances(CBaseDocument* doc, CFile* file, int context) {
    if (!doc || !file) return FALSE;
    GUID tag{};
    // The head tag stands alone, with no length after it, unlike the records read in the loop.
    if (!io::readGuid(file, &tag) || !io::sameGuid(tag, kWindowStreamHeadTag)) return FALSE;
    for (;;) {
        GUID host = GUID_NULL;
        std::uint32_t length = 0;
        if (!io::readGuid(file, &tag) || !io::readU32(file, &length)) return FALSE;
        // The only way to succeed: a stream that stops before its end tag fails, even if its views
        // were all created.
        if (io::sameGuid(tag, kWindowStreamEndTag)) return TRUE;
        if (io::sameGuid(tag, kCurrentTrackTag)) {
            std::uint32_t raw = 0;
            if (length != 4 || !io::readU32(file, &raw)) return FALSE;
            // A layout file leaves the current track alone. For project data an index out of range
            // falls back to the first track: 0xFFFFFFFF becomes -1 and then 0. A document without
            // tracks is left as it is.
            if (context == 0) {
                const std::int32_t count = doc->GetTrackCount();
                std::int32_t index = static_cast<std::int32_t>(raw);
                if (index < 0 || index >= count) index = 0;
                if (count > 0) doc->SetCurrentTrack(doc->GetTrackIdAt(index, FALSE), FALSE);
            }
            continue;
        }
        // A host record only introduces a view. Its body is read here, and the tag and length of
        // the view record that follows replace its own.
        if (io::sameGuid(tag, kHostRecordTag)) {
            std::uint32_t zero = 0;
            if (!io::readU32(file, &zero) || !io::readGuid(file, &host)) return FALSE;
            if (!io::readGuid(file, &tag) || !io::readU32(file, &length)) return FALSE;
        }
        // From here on the tag is taken as a view type, so an unknown record is treated like a
        // view without a factory.
        CBaseAppViewFactory* factory = FindFactoryOfViewType(&tag);
        const int source = context == 1 ? kRestoreLayoutFile
                                        : (GetLoadFromWrkFiles() ? kRestoreProjectLoadFromWrk : kRestoreProjectNoWrk);
        if (!factory || !factory->CanRestore(source)) {
            // A view that cannot be restored from this source does not fail the load: its body and
            // frame record are passed over and the next record is read.
            if (!skipBody(file, length)) return FALSE;
            skipFrameRecord(file);
            continue;
        }
        const std::int64_t bodyStart = io::tell(file);
        const std::int64_t streamEnd = io::length(file);
        // Checked before a view is created or a buffer of this length is allocated, so a damaged
        // length fails without side effects for this record.
        if (bodyStart < 0 || streamEnd < 0 || bodyStart + static_cast<std::int64_t>(length) > streamEnd) return FALSE;
        std::uint32_t bodyLength = length;
        // Without a recognised host record, the body itself may begin with the host GUID. It is
        // then taken off: a length of 66 leaves 50 bytes for the view. Otherwise the position
        // returns to bodyStart, so that the view gets those 16 bytes as its own data.
        if (!isKnownHost(host)) {
            host = GUID_NULL;
            GUID leading{};
            if (length >= 16 && io::readGuid(file, &leading) && isKnownHost(leading)) {
                host = leading;
                bodyLength -= 16;
            } else {
                io::seekTo(file, bodyStart);
            }
        }
        CBaseAppView* view = factory->CreateView(doc, io::sameGuid(host, GUID_NULL) ? nullptr : &host);
        if (!view) return FALSE;
        IStream* body = copyBody(file, bodyLength);
        if (!body) return FALSE;
        BOOL loaded;
        {
            // The view reads from a copy of its body, and the inner block ends this CFile before
            // the stream is released.
            CFile window(body);
            loaded = view->LoadState(&window, &tag, bodyLength, context);
        }
        body->Release();
        // Counts the full length, including a leading host GUID, so that the frame record is found
        // however much the view read.
        io::seekTo(file, bodyStart + length);
        if (!loaded) {
            // Destroys just the frame of the view that failed; those restored before it remain
            // open.
            if (CFrameWnd* frame = view->GetAppParentFrame()) frame->DestroyWindow();
            return FALSE;
        }
        CBaseAppFrame* frame = view->GetOwnerFrame();
        // The saved state is loaded before ShowFrame, so the frame does not first appear without
        // it.
        if (frame) frame->LoadFrameState(file);
        view->SetFrameState(0);
        if (frame) frame->ShowFrame();
        if (CMDIChildWnd* child = view->GetMDIChildFrame()) doc->AddChildFrame(child);
    }
}

BOOL SaveWindowLayout(CBaseDocument* doc, const CString& path, int context) {
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(&stream))) return FALSE;
    BOOL ok;
    {
        CFile file(stream);
        // Built in memory first, so a failure while writing the views returns before the target
        // file is touched.
        ok = WriteWindowInstances(doc, &file, context);
    }
    const std::vector<std::uint8_t> bytes = streamBytes(stream);
    stream->Release();
    if (!ok) return FALSE;
    const std::filesystem::path target(std::u16string(path.GetString()));
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The call's result is true on an error, hence the reversed values.
    return platform::writeFileAtomically(target, view) ? FALSE : TRUE;
}

BOOL LoadWindowLayout(CBaseDocument* doc, const CString& path) {
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateFileStream(std::filesystem::path(std::u16string(path.GetString())), STGM_READ,
                                               &stream))) {
        return FALSE;
    }
    BOOL ok;
    {
        CFile file(stream);
        ok = LoadWindowInstances(doc, &file, 1);
    }
    stream->Release();
    return ok;
}

BOOL LoadViewsFromBagSet(CBaseDocument* doc, CSeqBagSet* bags) {
    CSeqBag* bag = nullptr;
    if (!bags || !bags->FindBag(kWindowInstanceBlobName, &bag) || !bag) return FALSE;
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(std::span<const std::uint8_t>(bag->GetData(), bag->GetSize()),
                                                 &stream))) {
        return FALSE;
    }
    const BOOL cascade = GetPlacementCascade();
    // Switched off while the views are created, and put back below whether or not the load
    // succeeds. A return added in between would leave the setting changed.
    SetPlacementCascade(FALSE);
    BOOL ok;
    {
        CFile file(stream);
        ok = LoadWindowInstances(doc, &file, 0);
    }
    SetPlacementCascade(cascade);
    stream->Release();
    return ok;
}

BOOL SaveViewsToBagSet(CBaseDocument* doc, CSeqBagSet* bags) {
    if (!bags) return FALSE;
    IStream* stream = nullptr;
    if (FAILED(platform::com::CreateMemoryStream(&stream))) return FALSE;
    BOOL ok;
    {
        CFile file(stream);
        ok = WriteWindowInstances(doc, &file, 0);
    }
    const std::vector<std::uint8_t> bytes = streamBytes(stream);
    stream->Release();
    // A failed write returns here, before the older bag is removed, so the project keeps its
    // previous views.
    if (!ok) return FALSE;
    CSeqBag* bag = CSeqBag::Create();
    if (!bag) return FALSE;
    bag->SetName(kWindowInstanceBlobName);
    if (!bag->SetData(bytes.data(), static_cast<std::uint32_t>(bytes.size()))) {
        CSeqBag::Delete(bag);
        return FALSE;
    }
    bags->RemoveBag(kWindowInstanceBlobName, TRUE);
    // Until the set accepts the bag it belongs to this function, which must delete it on failure;
    // after success it must not.
    if (!bags->AddBag(bag)) {
        CSeqBag::Delete(bag);
        return FALSE;
    }
    return TRUE;
}

BOOL LoadViewsFromDocument(CBaseDocument* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? LoadViewsFromBagSet(doc, seq->GetBagSet()) : FALSE;
}

BOOL SaveViewsToDocument(CBaseDocument* doc) {
    CSeq* seq = doc ? doc->GetSeq() : nullptr;
    return seq ? SaveViewsToBagSet(doc, seq->GetBagSet()) : FALSE;
}

// Nothing is saved first, so view changes made since the project data was last stored are lost.
// The load's result is not looked at: without stored data the document ends up with no views from
// it, and tracking and drawing are still switched back on.
void ReloadDocumentViews(CBaseDocument* doc) {
    if (!doc) return;
    auto* main = dynamic_cast<CMDIFrameWnd*>(AfxGetMainWnd());
    HWND client = main ? main->m_hWndMDIClient : nullptr;
    if (client) ::SendMessageW(client, WM_SETREDRAW, FALSE, 0);
    // Tracking stays off across both the closing and the rebuilding, so the two steps run as one
    // change.
    doc->SetTrackingViews(FALSE);
    CloseViewsOfDocument(doc);
    LoadViewsFromDocument(doc);
    doc->SetTrackingViews(TRUE);
    if (client) {
        ::SendMessageW(client, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(client, nullptr, TRUE);
        // Each direct child is invalidated as well, since invalidating the client need not repaint
        // the windows on top of it.
        for (HWND c = ::GetWindow(client, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) ::InvalidateRect(c, nullptr, TRUE);
    }
}
