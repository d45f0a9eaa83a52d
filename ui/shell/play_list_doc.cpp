/*
 * Holds the list's entries as owned pointers and steers which project is opened, rewound or closed
 * around the running transport. Two positions carry the state: m_playing names the entry started
 * last and m_current the one to follow, where a value equal to the count means that nothing
 * follows. The view and the transport's events move these positions, while the commands here
 * re-aim m_current when use or loop is switched during playback. An entry finds its project
 * through the project template by full path, so it keeps no pointer to an open document. The
 * template at the end closes the former list before it opens another.
 */
#include "ui/shell/play_list_doc.h"

#include <fstream>
#include <iterator>
#include <new>
#include <vector>

#include "interfaces/engine_state.h"
#include "midi/engine/transport_control.h"
#include "midi/engine/seq_engine.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "foundation/text/string_helpers.h"
#include "platform/ui/input.h"
#include "platform/ui/mdi.h"
#include "platform/ui/win_app.h"
#include "ui/shell/play_list_view.h"
#include "ui/shell/quorvane_app.h"
#include "ui/shell/quorvane_doc.h"
#include "ui/shell/quorvane_doc_template.h"

namespace {

// A failed allocation while the file is read: the open fails.
class CPlayListMemoryException : public CException {};

const CRuntimeClass kPlayListFrameClass("CPlayListViewFrame", []() -> CWnd* { return new CPlayListViewFrame; });
const CRuntimeClass kPlayListViewClass("CPlayListView", []() -> CWnd* { return new CPlayListView; });

CDocument* MakePlayListDocument() { return new CPlayListDoc; }

// A single '/' anywhere is enough, so a relative path such as "live/a.wrk" counts as having a
// folder and is later used as it stands.
bool HasFolder(const CString& path) {
    return path.Find(u'/') >= 0;
}

}  // namespace

// A missing application object counts as not running, so callers need no check of their own.
BOOL IsTransportRunning() {
    CQuorvaneApp* app = GetQuorvaneApp();
    return app && app->m_bPlaying.load() ? TRUE : FALSE;
}

// -- entries -------------------------------------------------------------------------------

CString CPlayListDoc::CSong::GetFullPath() const {
    // With the folder "/songs", "a.wrk" becomes "/songs/a.wrk", while "live/a.wrk" is returned
    // unchanged.
    if (HasFolder(m_path))
        return m_path;
    CQuorvaneApp* app = GetQuorvaneApp();
    if (!app)
        return m_path;
    CString folder = app->GetUserFolder(CQuorvaneApp::kWrkFolder).GetPath();
    // The separator is added only where the folder lacks one. An empty folder gets none, because
    // "/a.wrk" would name a file at the root instead of the bare name.
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != u'/')
        folder += u'/';
    return folder + m_path;
}

// Asks the project template for a document already open under the full path. The cast turns a
// match of another document type into null, so callers test one result for both cases.
CQuorvaneDoc* CPlayListDoc::CSong::FindOpenDocument() const {
    CDocument* match = nullptr;
    const CString full = GetFullPath();
    if (GetProjectDocTemplate()->MatchDocType(full.GetString(), match) != CDocTemplate::yesAlreadyOpen)
        return nullptr;
    return dynamic_cast<CQuorvaneDoc*>(match);
}

CQuorvaneDoc* CPlayListDoc::CSong::Open(BOOL bringToFront) const {
    CQuorvaneApp* app = GetQuorvaneApp();
    if (!app)
        return nullptr;
    const CString full = GetFullPath();
    CDocument* doc = app->OpenDocumentFile(full.GetString());
    if (!doc)
        return nullptr;
    // The frames come bottom first and are raised one by one, so a project with several windows
    // keeps their order among themselves while all of them rise above the others.
    if (bringToFront) {
        std::vector<CMDIChildWnd*> frames;
        CollectDocFramesInZOrder(doc, frames);
        RestoreFrameOrder(frames);
    }
    auto* project = dynamic_cast<CQuorvaneDoc*>(doc);
    if (!project)
        return nullptr;
    // An already open project may stand anywhere in its music, so it is rewound at each opening.
    // The sequence may be null and is tested first.
    if (CSeq* seq = project->GetSeq())
        seq->SetNowTicks(0);
    // A listed project plays unattended: its automatic banks go out without a question.
    project->SetSysxAutoSendState(2);
    return project;
}

// Modified projects stay open so that the user's edits are not lost. Callers may therefore ask for
// a close without checking first, but must not count on the document being gone afterwards.
void CPlayListDoc::CSong::Close() const {
    CQuorvaneDoc* project = FindOpenDocument();
    if (!project || project->IsModified())
        return;
    // The engine can still name its last sequence after a stop, so the comparison counts only
    // while the transport runs. Closing the sequence being played would take it away under the
    // engine.
    if (IsTransportRunning()) {
        ISeqEngineState* engine = GetSeqEngineState();
        if (engine && engine->GetCurrentSeq() == project->GetSeq())
            return;
    }
    // The focus moves to the main frame first, so that it does not sit in a window that the next
    // call destroys.
    if (CQuorvaneApp* app = GetQuorvaneApp())
        if (CFrameWnd* main = app->GetMainFrame())
            ::SetFocus(main->m_hWnd);
    project->OnCloseDocument();
}

// -- the document --------------------------------------------------------------------------

CPlayListDoc::CPlayListDoc() {
    // The check marks read the members each time the interface is updated, so the handlers change
    // the flags without touching menus or buttons themselves.
    onCommand(ID_PLAYLIST_USE, [this] { OnUsePlayList(); });
    onUpdateCommandUI(ID_PLAYLIST_USE, [this](CCmdUI* ui) { ui->SetCheck(m_inUse ? 1 : 0); });
    onCommand(ID_PLAYLIST_LOOP, [this] { OnLoop(); });
    onUpdateCommandUI(ID_PLAYLIST_LOOP, [this](CCmdUI* ui) { ui->SetCheck(m_loop ? 1 : 0); });
    onCommand(ID_PLAYLIST_NEXT, [this] { OnNextSong(); });
    // With m_current at the count nothing follows and the command is greyed. In a list of 3 it is
    // enabled for 0 to 2.
    onUpdateCommandUI(ID_PLAYLIST_NEXT, [this](CCmdUI* ui) { ui->Enable(m_current < GetCount()); });
    // The list is never saved.
    onUpdateCommandUI(ID_FILE_SAVE, [](CCmdUI* ui) { ui->Enable(FALSE); });
}

CPlayListDoc::~CPlayListDoc() { RemoveAllSongs(); }

// The range check is part of the design: m_current may equal the count, and the null returned then
// is how callers learn that no entry follows.
CPlayListDoc::CSong* CPlayListDoc::GetSong(std::int32_t index) const {
    return index >= 0 && index < GetCount() ? m_songs[index] : nullptr;
}

// Stores a copy of its own, which RemoveSong, RemoveAllSongs or the destructor deletes. An index
// outside 0 to the count appends. The two positions are left alone here, so a caller inserting
// into a list in use must shift them, as the view's InsertSongAtSelection does.
BOOL CPlayListDoc::InsertSong(std::int32_t index, const CSong& song) {
    auto* copy = new (std::nothrow) CSong(song);
    if (!copy)
        return FALSE;
    if (index < 0 || index > GetCount())
        index = GetCount();
    // Until the array has taken the pointer the copy belongs to this method and is freed on
    // failure.
    if (!m_songs.InsertAt(index, copy)) {
        delete copy;
        return FALSE;
    }
    return TRUE;
}

// Unlike insertion, this keeps the positions in step itself. With 4 entries, m_playing 2 and
// m_current 3, removing entry 1 gives 1 and 2. An m_current at the end stays at the end: 4 of 4
// becomes 3 of 3. An index without an entry changes nothing.
void CPlayListDoc::RemoveSong(std::int32_t index) {
    CSong* song = GetSong(index);
    if (!song)
        return;
    m_songs.RemoveAt(index);
    delete song;
    // The positions stay on their entries: one before them went, so they move down; the entry
    // at a position going hands that position to the entry after it.
    const std::int32_t count = GetCount();
    if (index < m_playing)
        --m_playing;
    if (index < m_current)
        --m_current;
    if (m_playing > count)
        m_playing = count;
    if (m_current > count)
        m_current = count;
}

void CPlayListDoc::RemoveAllSongs() {
    // Running from the back, each removal takes the last element and the indexes still to come
    // stay valid.
    for (std::int32_t i = GetCount() - 1; i >= 0; --i) {
        delete m_songs[i];
        m_songs.RemoveAt(i);
    }
    m_current = 0;
    m_playing = 0;
}

// With 3 entries, 1 becomes 2, and 2 becomes 3 (the end) or, with loop on, 0. A position already
// at the end stays there unless loop is on, and an empty list stays at 0. Callers need not test
// for the end beforehand.
std::int32_t CPlayListDoc::AdvanceCurrent() {
    const std::int32_t count = GetCount();
    if (m_current < count)
        ++m_current;
    if (m_loop && m_current == count)
        m_current = 0;
    return count;
}

// A substring search in list order where the first hit wins: "song" also matches an earlier
// "mysong.wrk". The index pointer may be null, and the value behind it is untouched when nothing
// matches.
BOOL CPlayListDoc::FindSongContaining(const CString& text, std::int32_t* index) const {
    for (std::int32_t i = 0; i < GetCount(); ++i) {
        if (m_songs[i]->GetPath().Find(text) >= 0) {
            if (index)
                *index = i;
            return TRUE;
        }
    }
    return FALSE;
}

// Does nothing at the end of the list, or when the playing entry's project is not open, since
// there would be no windows to keep in front.
void CPlayListDoc::PreloadCurrentSong() {
    CSong* next = GetSong(m_current);
    CSong* playing = GetSong(m_playing);
    CQuorvaneDoc* playingDoc = playing ? playing->FindOpenDocument() : nullptr;
    if (!next || !playingDoc)
        return;
    std::vector<CMDIChildWnd*> frames;
    // The order has to be recorded before the opening, which may put the new project's windows on
    // top, and is put back afterwards.
    CollectDocFramesInZOrder(playingDoc, frames);
    next->Open(FALSE);
    RestoreFrameOrder(frames);
    UpdateAllViews(nullptr, 0, nullptr);
}

void CPlayListDoc::Serialize(CArchive& ar) {
    if (!ar.IsLoading())
        return;  // the list is never written
    // The file is read again through its path as raw bytes rather than through the archive, and
    // binary mode leaves the line ends for the reader to split.
    std::ifstream in(platform::text::toUtf8(ar.GetPathName().str()), std::ios::binary);
    if (!in)
        throw CFileException(CFileException::fileNotFound, ar.GetPathName().GetString());
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const play_list::ParsedSong& s : play_list::ReadSongs(bytes)) {
        // Inserting at the current count keeps the order of the file. A failed insertion ends the
        // whole load by exception instead of leaving out an entry silently.
        if (!InsertSong(GetCount(), CSong(s.path, s.mode, s.delay)))
            throw CPlayListMemoryException();
    }
}

// While stopped only the flag changes. During playback, switching off closes the project waiting
// next and sets m_current to the end, so nothing follows the present entry. Switching on works
// m_current out again from m_playing: with entry 2 of 5 playing it becomes 3, and that project is
// opened in advance.
void CPlayListDoc::OnUsePlayList() {
    m_inUse = !m_inUse;
    if (IsTransportRunning()) {
        if (!m_inUse) {
            if (CSong* next = GetSong(m_current))
                next->Close();
            m_current = GetCount();
        } else {
            m_current = m_playing;
            AdvanceCurrent();
            PreloadCurrentSong();
        }
        UpdateAllViews(nullptr, 0, nullptr);
    }
}

void CPlayListDoc::OnLoop() {
    m_loop = !m_loop;
    if (IsTransportRunning()) {
        // An m_current of 0 during playback is taken as the wrap back to the first entry. With
        // loop off that wrap no longer applies, so the project is closed and the end is set
        // instead.
        if (!m_loop && m_current == 0) {
            if (CSong* first = GetSong(0))
                first->Close();
            m_current = GetCount();
        } else if (m_loop && m_current == GetCount()) {
            // The last entry is playing and nothing was due to follow, so the first entry now
            // becomes the next one and is opened ahead.
            m_current = 0;
            PreloadCurrentSong();
        }
        UpdateAllViews(nullptr, 0, nullptr);
    }
}

// Only asks the transport to stop. The positions are not moved here, because NextEntry moves them
// when the transport's event arrives.
void CPlayListDoc::OnNextSong() {
    if (!IsTransportRunning() || !m_inUse)
        return;
    if (CTransportControl* transport = GetTransportControl())
        transport->StopPlaybackForNext();
}

// -- the template --------------------------------------------------------------------------

CPlayListDocTemplate::CPlayListDocTemplate() : CBaseDocTemplate(kResourceId, &kPlayListFrameClass, &kPlayListViewClass) {
    SetDocStrings(LoadResString(kResourceId));
    SetDocumentFactory(&MakePlayListDocument);
}

// A null result means refused: the transport runs, or an open list declined to close.
CDocument* CPlayListDocTemplate::OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible) {
    if (IsTransportRunning())
        return nullptr;
    // Closing a document takes it off the template's list, which is why the loop looks at the
    // front each time instead of iterating.
    while (!GetDocuments().empty()) {
        CDocument* open = GetDocuments().front();
        if (!open->SaveModified())
            return nullptr;
        open->OnCloseDocument();
    }
    return CBaseDocTemplate::OpenDocumentFile(lpszPathName, bMakeVisible);
}

CPlayListDocTemplate* GetPlayListDocTemplate() {
    static CPlayListDocTemplate* t = new CPlayListDocTemplate;
    return t;
}
