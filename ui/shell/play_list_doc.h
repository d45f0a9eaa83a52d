// The play list document: a series of project files played one after another, each with an
// optional pause before it. Read from a text file and edited in memory only; it never writes its
// file. Its template keeps one list open at a time and opens none while the transport runs.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "foundation/containers/warray.h"
#include "platform/ui/doc_view.h"
#include "ui/framework/views/base_document.h"
#include "ui/shell/play_list_reader.h"

class CQuorvaneDoc;

class CPlayListDoc : public CDocument {
public:
    // One entry of the list.
    class CSong {
    public:
        using EDelayMode = play_list::EDelayMode;

        CSong() = default;
        CSong(const CString& path, EDelayMode mode, std::int32_t delay) : m_path(path), m_mode(mode), m_delay(delay) {}

        const CString& GetPath() const { return m_path; }
        EDelayMode GetDelayMode() const { return m_mode; }
        std::int32_t GetDelay() const { return m_delay; }
        void SetDelay(EDelayMode mode, std::int32_t delay) {
            m_mode = mode;
            m_delay = mode == play_list::kSeconds ? delay : 0;
        }

        // A bare file name lies in the configured projects folder; any other path is kept.
        CString GetFullPath() const;
        // The project document of the full path when it is open, else null.
        CQuorvaneDoc* FindOpenDocument() const;
        // Opens (or activates) the project, from its start; with bring to front its frames come
        // above the others. Null when it cannot be opened or is no project.
        CQuorvaneDoc* Open(BOOL bringToFront) const;
        // Closes the project when it is open and not modified, unless it is the one playing.
        void Close() const;

    private:
        CString m_path;
        EDelayMode m_mode = play_list::kNoDelay;
        std::int32_t m_delay = 0;
    };

    CPlayListDoc();
    ~CPlayListDoc() override;

    std::int32_t GetCount() const { return m_songs.GetCount(); }
    CSong* GetSong(std::int32_t index) const;
    BOOL InsertSong(std::int32_t index, const CSong& song);
    void RemoveSong(std::int32_t index);
    void RemoveAllSongs();
    // One entry on (with loop on, past the last wraps to the first); answers the entry count.
    std::int32_t AdvanceCurrent();
    BOOL FindSongContaining(const CString& text, std::int32_t* index) const;
    // Opens the next entry behind the playing one, whose windows stay on top.
    void PreloadCurrentSong();

    BOOL IsInUse() const { return m_inUse; }
    BOOL IsLoop() const { return m_loop; }
    std::int32_t m_current = 0;  // the next entry to play; the count at the end
    std::int32_t m_playing = 0;  // the entry playing or started last

    // Reads the file's entries; any earlier entries go first.
    void Serialize(CArchive& ar) override;
    void DeleteContents() override { RemoveAllSongs(); }
    // The list is never written and never asks to be.
    BOOL OnSaveDocument(LPCWSTR) override { return TRUE; }
    BOOL SaveModified() override { return TRUE; }

    void OnUsePlayList();
    void OnLoop();
    void OnNextSong();

private:
    BOOL m_inUse = TRUE;
    BOOL m_loop = FALSE;
    CWArray<CSong*> m_songs{16};
};

// Command ids of the list.
inline constexpr UINT ID_PLAYLIST_USE = 33038;
inline constexpr UINT ID_PLAYLIST_ADD = 33039;
inline constexpr UINT ID_PLAYLIST_REMOVE = 33040;
inline constexpr UINT ID_PLAYLIST_SET_DELAY = 33041;
inline constexpr UINT ID_PLAYLIST_NEXT = 33042;
inline constexpr UINT ID_PLAYLIST_FULL_PATH = 33043;
inline constexpr UINT ID_PLAYLIST_LOOP = 33044;
inline constexpr UINT ID_PLAYLIST_STAY_ON_TOP = 33412;

class CPlayListDocTemplate : public CBaseDocTemplate {
public:
    static constexpr UINT kResourceId = 373;
    CPlayListDocTemplate();
    // Nothing while the transport runs; else closes the open list first.
    CDocument* OpenDocumentFile(LPCWSTR lpszPathName, BOOL bMakeVisible = TRUE) override;
};

// The template, made at the first call and kept for the life of the process.
CPlayListDocTemplate* GetPlayListDocTemplate();

// Whether the application's transport runs (its playing flag).
BOOL IsTransportRunning();
