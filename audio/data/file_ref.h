// CFileRef: the one counted record of a wave file in the process. It owns the
// open file object, knows the file's canonical path, whether the program made
// the file and whether a saved project names it, and holds the regions of the
// file that are kept in page-locked memory. All records stand in one list,
// shared by every open project; a record whose last reference goes deletes a
// file that the program made and no saved project names.
//
// Threads: the user-interface thread opens, creates, renames and releases
// records; the engine's play thread walks the list (OpenClosedFiles). One
// mutex guards the list and the counts. Regions change only on the
// user-interface thread, inside the active document's topology edit bracket,
// so a render round never reads a buffer being freed.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/containers/range_set.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/media/wave_format.h"
#include "platform/system/text.h"

class CAudDocument;
class CLockedMemBuf;
struct IFile;
struct IFileSys;
struct IStream;

// Status of a record whose file could not be opened.
inline constexpr HRESULT AUD_E_FILE_MISSING = static_cast<HRESULT>(0x8CA00101);

// What a project's file list is read from.
struct FileListReader {
    IStream* stream = nullptr;
    CAudDocument* document = nullptr;
};

class CFileRef {
public:
    CFileRef(const CFileRef&) = delete;
    CFileRef& operator=(const CFileRef&) = delete;

    // The record of a wave file with one more reference, opening the file
    // when it is not listed yet. "*1," + path names the file's own wave,
    // "*2," + path the wave appended inside it. A file that cannot be opened
    // gives a record without a file (last status 0x8CA00101). The document
    // must accept the file's bit depth and sample rate, else null.
    static CFileRef* Open(CAudDocument* document, const WCHAR* name, bool created);
    // A new file with one reference, pre-allocated to bytesPerUnit × units;
    // it goes with the last release unless saved. Null, with the disk left
    // alone, when the name is listed already.
    static CFileRef* CreateNew(const WCHAR* name, std::int32_t bytesPerUnit,
                               std::int32_t unitCount, bool buffered);
    // The same on a given file system, without the list check.
    static CFileRef* CreateNewOn(IFileSys* fileSys, const WCHAR* name,
                                 std::int32_t bytesPerUnit, std::int32_t unitCount,
                                 bool buffered);
    // The listed record of a name (no reference added). With a buffer the
    // name is first resolved to its canonical path, which is copied out
    // (null when it cannot be resolved or does not fit); without one the name
    // is compared as given. Paths compare exactly: file names are
    // case-sensitive.
    static CFileRef* Find(const WCHAR* name, WCHAR* fullPath = nullptr,
                          std::int32_t capacity = 0);
    // Closes every open file of the list; a failing close only sets the
    // last status.
    static void CloseAllFiles();
    // Opens every closed file of the list for reading (the engine does so
    // before it plays); the first failure is returned, the walk goes on.
    static HRESULT OpenClosedFiles();
    // Destroys every record, whatever its count.
    static void FreeAll();
    static std::int32_t GetListCount();
    // The 128 KB scratch buffer shared by the records; null while the list is
    // empty.
    static void* GetScratchBuffer();

    ULONG AddRef();
    // Destroys the record at 0.
    ULONG Release();
    // Gives a reference back but keeps the record listed at 0.
    ULONG ReleaseKeep();
    ULONG GetRefCount() const;
    // Opens a closed file again for reading (the appended wave for "*2,"
    // records); S_OK when it is open.
    HRESULT ReopenForReading();
    // Reads frames at a file frame, reopening a closed file first; reads of
    // one record are serialised, so any thread may call. The frames read, or
    // -1 with the status in *status when the file cannot be opened.
    std::int32_t ReadFrames(std::int32_t frame, void* buffer, std::int32_t frames,
                            HRESULT* status);

    // Renames the file when this is the only reference: 1, or 0 with the old
    // path reopened when the rename fails.
    int Rename(const WCHAR* newPath);

    // The record's file-list entry: "*" + the full path for an external file,
    // else the file name alone; then an empty string.
    HRESULT WriteListName(IStream* stream) const;
    // One entry of a project's file list: the record (kept listed without a
    // reference) or null. Missing files go to the missing-file handler; the
    // first entry of a list sets `first`.
    static CFileRef* ReadListEntry(const FileListReader& reader, bool first);
    // Forgets every record's place in a saved file list.
    static void ClearSavedIndexes();

    const std::u16string& GetPath() const { return m_path; }
    IFile* GetFile() const { return m_file.Get(); }
    bool IsEmbedded() const { return m_embedded; }
    bool IsExternal() const { return m_external; }
    bool IsSaved() const { return m_saved; }
    bool IsCreated() const { return m_created; }
    void SetSaved(bool saved) { m_saved = saved; }
    void SetExternal(bool external) { m_external = external; }
    // A created file goes with its last reference unless it was saved.
    void SetCreated(bool created) { m_created = created; }
    std::int32_t GetSavedIndex() const { return m_savedIndex; }
    void SetSavedIndex(std::int32_t index) { m_savedIndex = index; }

    // --- Audio held in memory (user-interface thread) -----------------------

    // True when one loaded range holds [start, end].
    bool IsRegionLoaded(std::int32_t start, std::int32_t end) const;
    // The buffer of the loaded range that holds the frame, with that range's
    // start and length; null (0, 0) when none.
    void* GetLoadedRegion(std::int32_t position, std::int32_t* length,
                          std::int32_t* start) const;
    // Loads [start, end) (cut at the file's end) into memory, merging it with
    // the loaded ranges it overlaps or touches into one buffer. 1 loaded (or
    // already held), 0 on failure with the loaded state unchanged.
    int LoadRegion(std::int32_t start, std::int32_t end);
    // Frees the buffer of the loaded range at an index.
    void UnloadRegion(int index);
    const CRangeSet& GetLoadedRegions() const { return m_loadedRegions; }

    // --- Waveform pictures (views; see wave_picture.h) ----------------------
    class CRenderer;
    // The one background builder of picture files.
    static CRenderer& GetRenderer();
    // Peak entries (8 bytes each) of [start, end) at `framesPerEntry`,
    // written at *output, which advances by `count` entries (the output holds
    // at least max(count, 1)). 0 done; 1 the picture is still being built;
    // negative on failure.
    HRESULT GetPeaks(std::int32_t start, std::int32_t end, double framesPerEntry, void** output,
                     std::int32_t count);
    // The same straight from the audio, never waiting for a picture.
    HRESULT GetPeaksDirect(std::int32_t start, std::int32_t end, void* output,
                           std::int32_t count);
    // 1 when a picture file is present; 0 when not (its building may have
    // been queued); negative on failure.
    HRESULT EnsurePicture();
    // Reduces the frames [start, end) of `source` into n entries at `out`,
    // which must hold n + 1 (the last takes the unfinished remainder). With
    // `mark` the first entry starts empty, else it is extended.
    static HRESULT ReadPeaks(IFile* source, std::int32_t start, std::int32_t end, void* out,
                             std::int32_t n, bool mark);
    HRESULT CreatePictureFile();
    // 0 more to do, 1 done, negative on failure.
    HRESULT RenderStep();
    HRESULT ClosePicture(bool deleteFile);
    HRESULT DiscardPicture();
    HRESULT MakePictureName();
    // True when the picture was named for an earlier write of the audio file
    // (the file has been rewritten since); false without a picture.
    bool IsPictureStale() const;
    HRESULT TrimPictureCache();
    // The picture file's path (empty until named) and entry count.
    std::u16string GetPicturePath() const;
    std::int32_t GetPictureLength() const;

private:
    CFileRef(std::u16string path, bool embedded, bool created, IFile* file);
    ~CFileRef();

    static CFileRef* FindLocked(const std::u16string& path, bool embedded);
    void UnlinkLocked();
    static CFileRef* CreateOn(IFileSys& fileSys, const std::u16string& path,
                              std::int32_t bytesPerUnit, std::int32_t unitCount, bool buffered);
    // Frees every buffer (inside the edit bracket).
    void FreeRegions();
    // Replaces the covered ranges' buffers by one block for `merged`.
    void CommitRegion(const CRangeSet& after, std::int32_t mergedStart,
                      std::unique_ptr<CLockedMemBuf> block);

    std::uint32_t m_refCount = 0;  // guarded by the list mutex
    std::u16string m_path;
    platform::com::ComPtr<IFile> m_file;
    std::int32_t m_savedIndex = 0;
    CFileRef* m_next = nullptr;
    bool m_linked = false;
    bool m_embedded = false;
    bool m_external = false;
    bool m_saved = false;
    bool m_created = false;
    std::mutex m_readLock;
    CRangeSet m_loadedRegions;
    std::map<std::int32_t, std::unique_ptr<CLockedMemBuf>> m_regionBuffers;
    // Picture state, zoom levels and files; null until a picture is asked for.
    struct PictureData;
    PictureData* m_picture = nullptr;
    void FreePicture();
};

// Reads the frames [start, end) of a file into `destination`: 24-bit data as
// floats scaled by 1/8388608 (through `scratch`, which holds the raw frames),
// anything else as it is stored. With `extraFrame` the first frame is copied
// behind the last. True when every frame was read.
bool ReadFramesToMemory(IFile* file, std::int32_t start, std::int32_t end, void* destination,
                        const WAVEFORMATEX& format, void* scratch, bool extraFrame);

// A preload batch collects regions of many records and loads them together.
int BeginPreloadBatch();
int AddPreloadRange(CFileRef* ref, std::int32_t start, std::int32_t end);
// 1 when every wanted region is loaded; the first failure cancels the rest.
int CommitPreloadBatch();
int CancelPreloadBatch();

// Windows-form names met in files written elsewhere ("C:\Audio\take.wav"):
// backslashes become '/', and a drive letter the folder set here ("/" until
// set). Other names pass unchanged.
void SetWindowsDriveFolder(const std::u16string& folder);
std::u16string ConvertWindowsPath(std::u16string_view name);

// Where the audio of an older bundle was extracted to, for the list entries
// "**Stereo Data" and "**..." (mono); `embedded` keeps that audio inside the
// bundle, so the records are not the program's own files.
// The full path a stored file-list name stands for: "**" names the extracted
// bundle audio, "*" + path an external file, anything else the file-name part
// inside `folder` (the file system's data folder when empty).
HRESULT ResolveFileListName(std::u16string_view stored, const std::u16string& folder,
                            std::u16string* path);

void SetBundleAudioPaths(const std::u16string& stereo, const std::u16string& mono,
                         bool embedded);
