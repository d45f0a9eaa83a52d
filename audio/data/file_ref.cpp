/*
 * Turns names into wave file records that are shared through one process-wide linked list, so
 * equal canonical paths with the same embedded flag meet in one record. Open and the create
 * functions resolve a name, link a record and return it with a reference; Release unlinks it at 0
 * and the destructor closes the file and may delete it. Project loading runs through
 * ReadListEntry, which resolves the stored name, settles missing files, calls Open and then sets
 * the ownership flags. List, counts, bundle paths and the drive folder share one recursive mutex.
 * SetBundleAudioPaths and SetWindowsDriveFolder must run before the lists that depend on them are
 * read.
 */
#include "audio/data/file_ref.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "audio/data/aud_document.h"
#include "audio/data/aud_layer.h"
#include "audio/data/aud_stream_string.h"
#include "audio/data/file_sys.h"
#include "audio/data/last_audio_error.h"
#include "audio/data/riff_wave_file.h"
#include "audio/data/samples/locked_mem_buf.h"
#include "interfaces/aud_missing_file.h"

namespace {

// 131072 bytes, allocated when a record is linked and freed once the list is empty.
constexpr std::size_t kScratchBytes = 0x20000;
// Reading, with the cache settings deciding about uncached transfers.
constexpr std::int32_t kOpenForReading = kWaveRead | kWaveUnbuffered;
// Counts UTF-16 units with the terminator, so the longest path accepted is one unit shorter.
constexpr std::int32_t kPathCapacity = PATH_MAX;

// The lock is recursive because walks such as OpenClosedFiles hold it while calling
// ReopenForReading, which takes it again.
struct FileRefList {
    std::recursive_mutex lock;
    // Newest record first, chained through each record's m_next; the list itself holds no
    // references.
    CFileRef* head = nullptr;
    std::int32_t count = 0;
    std::unique_ptr<unsigned char[]> scratch;
    // The reader's answer to skip every later missing file of a list.
    bool skipMissing = false;
    std::u16string driveFolder = u"/";
    std::u16string bundleStereo;
    std::u16string bundleMono;
    bool bundleEmbedded = false;
};

// Built on first use, so the list exists however early the first record is made.
FileRefList& Refs() {
    static FileRefList list;
    return list;
}

// Splits off a "*1," or "*2," prefix; true for the appended wave.
std::u16string_view FileRefStripPrefix(std::u16string_view name, bool* embedded,
                                       bool* prefixed) {
    *embedded = false;
    *prefixed = false;
    // "*1,/a.wav" gives "/a.wav" with embedded false, "*2,/a.wav" the same path with embedded
    // true; "*3,/a.wav" passes unchanged as an ordinary name. The result is a view into the
    // argument, which must outlive it.
    if (name.size() >= 3 && name[0] == u'*' && (name[1] == u'1' || name[1] == u'2') &&
        name[2] == u',') {
        *embedded = name[1] == u'2';
        *prefixed = true;
        return name.substr(3);
    }
    return name;
}

// The identity of a path: absolute and normalised through the file system,
// with links resolved as far as the path exists. Empty when it cannot be had.
std::u16string FileRefCanonical(IFileSys& fileSys, std::u16string_view path) {
    const std::u16string given(path);
    std::vector<WCHAR> buffer(kPathCapacity, 0);
    if (FAILED(fileSys.GetFullPath(given.c_str(), buffer.data(), kPathCapacity))) {
        return {};
    }
    const std::u16string full(buffer.data());
    std::error_code ec;
    const std::filesystem::path resolved =
        std::filesystem::weakly_canonical(std::filesystem::path(platform::text::toUtf8(full)), ec);
    // A path whose links cannot be resolved still gets an identity: the absolute form, with its
    // links left in.
    if (ec) {
        return full;
    }
    return platform::text::fromUtf8(resolved.string());
}

std::u16string FileRefFolderOf(const std::u16string& path) {
    const std::size_t slash = path.rfind(u'/');
    if (slash == std::u16string::npos) {
        return {};
    }
    // A file directly under the root keeps "/" as its folder: "/a.wav" gives "/", "/x/a.wav" gives
    // "/x".
    return slash == 0 ? u"/" : path.substr(0, slash);
}

// The caller holds the list lock. The scratch buffer is tried again at each link while it is null,
// so a failed allocation does not stop the record from being made.
void FileRefLink(CFileRef* ref, CFileRef*& next) {
    FileRefList& list = Refs();
    next = list.head;
    list.head = ref;
    ++list.count;
    if (!list.scratch) {
        list.scratch.reset(new (std::nothrow) unsigned char[kScratchBytes]);
    }
}

}  // namespace

// The record is listed with a count of 0; whoever constructs it must call AddRef before handing it
// out.
CFileRef::CFileRef(std::u16string path, bool embedded, bool created, IFile* file)
    : m_path(std::move(path)), m_file(file), m_embedded(embedded), m_created(created) {
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    FileRefLink(this, m_next);
    m_linked = true;
}

CFileRef::~CFileRef() {
    FreePicture();
    FileRefList& list = Refs();
    {
        // Does nothing when Release or FreeAll has unlinked the record already.
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        UnlinkLocked();
    }
    FreeRegions();
    // Gives up the file object before the file is deleted below.
    m_file.Reset();
    // All three conditions guard the user's audio: a file is removed only when the program made
    // it, it is not external and no saved project names it.
    if (m_created && !m_external && !m_saved) {
        GetAudFileSysOrProcess().RemoveFile(m_path.c_str());
    }
    // The last record out takes the scratch buffer with it, so a pointer from GetScratchBuffer
    // must not be kept beyond the records.
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    if (list.head == nullptr) {
        list.scratch.reset();
    }
}

ULONG CFileRef::AddRef() {
    std::lock_guard<std::recursive_mutex> guard(Refs().lock);
    return ++m_refCount;
}

ULONG CFileRef::Release() {
    {
        // Unlinked in the same hold that reaches 0, so that no lookup can
        // hand the record out again while it is being destroyed.
        std::lock_guard<std::recursive_mutex> guard(Refs().lock);
        // A record parked at 0 by ReleaseKeep does not wrap around here; releasing it destroys it.
        if (m_refCount > 0) {
            --m_refCount;
        }
        if (m_refCount > 0) {
            return m_refCount;
        }
        UnlinkLocked();
    }
    // The lock is dropped first, so closing and deleting the file does not hold up other users of
    // the list.
    delete this;
    return 0;
}

// Unlike Release, leaves the record listed at 0. A later Open or AddRef takes it up again; a
// Release or FreeAll destroys it.
ULONG CFileRef::ReleaseKeep() {
    std::lock_guard<std::recursive_mutex> guard(Refs().lock);
    if (m_refCount > 0) {
        --m_refCount;
    }
    return m_refCount;
}

ULONG CFileRef::GetRefCount() const {
    std::lock_guard<std::recursive_mutex> guard(Refs().lock);
    return m_refCount;
}

CFileRef* CFileRef::Find(const WCHAR* name, WCHAR* fullPath, std::int32_t capacity) {
    if (name == nullptr) {
        return nullptr;
    }
    bool embedded = false;
    bool prefixed = false;
    std::u16string path(FileRefStripPrefix(name, &embedded, &prefixed));
    if (fullPath != nullptr) {
        path = FileRefCanonical(GetAudFileSysOrProcess(), path);
        // Room for the terminator is required: with a capacity of 10, a path of 9 units fits and
        // one of 10 gives null. A negative capacity counts as 0.
        if (path.empty() || path.size() >= static_cast<std::size_t>(std::max(capacity, 0))) {
            return nullptr;
        }
        std::memcpy(fullPath, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
    }
    std::lock_guard<std::recursive_mutex> guard(Refs().lock);
    // The lock ends with this return and no reference was added, so the pointer is good only while
    // something else keeps the record alive.
    return FindLocked(path, embedded);
}

CFileRef* CFileRef::FindLocked(const std::u16string& path, bool embedded) {
    for (CFileRef* ref = Refs().head; ref != nullptr; ref = ref->m_next) {
        // A file's own wave and the wave appended inside it share a path but are two records;
        // "*1," and a plain name lead to the same one.
        if (ref->m_embedded == embedded && ref->m_path == path) {
            return ref;
        }
    }
    return nullptr;
}

void CFileRef::UnlinkLocked() {
    FileRefList& list = Refs();
    if (!m_linked) {
        return;
    }
    // Walks the links rather than the records, so removing the head needs no case of its own.
    for (CFileRef** at = &list.head; *at != nullptr; at = &(*at)->m_next) {
        if (*at == this) {
            *at = m_next;
            --list.count;
            break;
        }
    }
    // Makes a second call harmless: the count drops once per record.
    m_linked = false;
}

// The `created` flag counts only when a new record is made; a record already listed keeps its own.
// A null or empty name gives null.
CFileRef* CFileRef::Open(CAudDocument* document, const WCHAR* name, bool created) {
    if (name == nullptr || *name == 0) {
        return nullptr;
    }
    IFileSys& fileSys = GetAudFileSysOrProcess();
    bool embedded = false;
    bool prefixed = false;
    const std::u16string_view bare = FileRefStripPrefix(name, &embedded, &prefixed);
    const std::u16string path = FileRefCanonical(fileSys, bare);
    if (path.empty()) {
        SetLastAudioError(E_FAIL);
        return nullptr;
    }
    CFileRef* ref = nullptr;
    {
        FileRefList& list = Refs();
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        ref = FindLocked(path, embedded);
        if (ref != nullptr) {
            // Counted in the same hold as the lookup; otherwise a Release on another thread could
            // destroy the record between the two.
            ++ref->m_refCount;
        }
    }
    if (ref == nullptr) {
        IFile* file = nullptr;
        // A failed open is not an error yet: `file` stays null and the record is still made, so a
        // project can refer to a missing file.
        if (SUCCEEDED(fileSys.OpenFile(path.c_str(), kOpenForReading, 0, 0, &file)) &&
            embedded) {
            auto* wave = dynamic_cast<CRiffWaveFile*>(file);
            // A "*2," record must never read the outer wave in place of the appended one, so the
            // file is dropped when the appended wave cannot be opened.
            if (wave == nullptr || !wave->OpenEmbeddedWave(path.c_str())) {
                file->Release();
                file = nullptr;
            }
        }
        // A prefixed name never counts as created, so releasing its record does not delete the
        // file.
        ref = new (std::nothrow) CFileRef(path, embedded, created && !prefixed, file);
        if (file != nullptr) {
            file->Release();  // the record holds its own reference
        }
        if (ref == nullptr) {
            SetLastAudioError(E_OUTOFMEMORY);
            return nullptr;
        }
        ref->AddRef();
    }
    // The caller receives a counted record whose GetFile() is null; the format and document checks
    // are passed over.
    if (!ref->m_file) {
        SetLastAudioError(AUD_E_FILE_MISSING);
        return ref;
    }
    WAVEFORMATEX format{};
    HRESULT formatRead = E_FAIL;
    {
        // The engine's walk may be reopening this file object.
        std::lock_guard<std::recursive_mutex> guard(Refs().lock);
        // 18 bytes are the packed WAVEFORMATEX including cbSize: 2+2+4+4+2+2+2.
        formatRead = ref->m_file->CopyFormat(&format, 18);
    }
    if (FAILED(formatRead)) {
        ref->Release();
        return nullptr;
    }
    // Without a document any readable format is accepted. On refusal the Release gives back the
    // reference taken above, which destroys the record unless others hold it; a newly made one
    // with `created` set takes its file with it.
    if (document != nullptr &&
        !document->AcceptFileFormat(format.wBitsPerSample,
                                    static_cast<std::int32_t>(format.nSamplesPerSec))) {
        ref->Release();
        return nullptr;
    }
    return ref;
}

// Common end of CreateNew and CreateNewOn; `path` is already canonical. The result has one
// reference and is marked created, so its last release deletes the file unless it was saved or
// made external.
CFileRef* CFileRef::CreateOn(IFileSys& fileSys, const std::u16string& path,
                             std::int32_t bytesPerUnit, std::int32_t unitCount, bool buffered) {
    IFile* file = nullptr;
    const std::int32_t mode = buffered ? (kWaveCreate | kWaveUnbuffered) : kWaveCreate;
    const HRESULT hr = fileSys.OpenFile(path.c_str(), mode, bytesPerUnit, unitCount, &file);
    if (FAILED(hr) || file == nullptr) {
        SetLastAudioError(FAILED(hr) ? hr : E_FAIL);
        return nullptr;
    }
    // Resolved again now that the file exists, so that links count.
    std::u16string identity = FileRefCanonical(fileSys, path);
    auto* ref = new (std::nothrow)
        CFileRef(identity.empty() ? path : std::move(identity), false, true, file);
    // The record holds its own reference, so this gives back the one from OpenFile.
    file->Release();
    if (ref == nullptr) {
        SetLastAudioError(E_OUTOFMEMORY);
        return nullptr;
    }
    ref->AddRef();
    return ref;
}

CFileRef* CFileRef::CreateNew(const WCHAR* name, std::int32_t bytesPerUnit,
                              std::int32_t unitCount, bool buffered) {
    if (name == nullptr || *name == 0) {
        return nullptr;
    }
    std::vector<WCHAR> full(kPathCapacity, 0);
    // Does two jobs: it refuses a name that is already listed, and it leaves the canonical path in
    // `full`.
    if (Find(name, full.data(), kPathCapacity) != nullptr) {
        return nullptr;
    }
    // Find also returns null for a path it cannot resolve or fit; the untouched zero buffer tells
    // that apart from a path that is simply not listed.
    if (full[0] == 0) {
        SetLastAudioError(E_FAIL);
        return nullptr;
    }
    return CreateOn(GetAudFileSysOrProcess(), std::u16string(full.data()), bytesPerUnit,
                    unitCount, buffered);
}

CFileRef* CFileRef::CreateNewOn(IFileSys* fileSys, const WCHAR* name,
                                std::int32_t bytesPerUnit, std::int32_t unitCount,
                                bool buffered) {
    if (fileSys == nullptr || name == nullptr || *name == 0) {
        return nullptr;
    }
    const std::u16string path = FileRefCanonical(*fileSys, name);
    if (path.empty()) {
        SetLastAudioError(E_FAIL);
        return nullptr;
    }
    return CreateOn(*fileSys, path, bytesPerUnit, unitCount, buffered);
}

// Works as close, rename, reopen. The list lock is held throughout, so OpenClosedFiles cannot open
// the old path halfway. A record whose file was closed beforehand ends up open.
int CFileRef::Rename(const WCHAR* newPath) {
    if (newPath == nullptr || GetRefCount() != 1) {
        return 0;
    }
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    if (m_file && m_file->IsOpen()) {
        const HRESULT closed = m_file->Close();
        if (FAILED(closed)) {
            SetLastAudioError(closed);
        }
    }
    IFileSys& fileSys = GetAudFileSysOrProcess();
    const bool renamed = SUCCEEDED(fileSys.RenameFile(m_path.c_str(), newPath));
    if (renamed) {
        std::u16string identity = FileRefCanonical(fileSys, newPath);
        // Later lookups compare against m_path, so it takes the canonical form of the new name, or
        // the name as given when that cannot be had.
        m_path = identity.empty() ? std::u16string(newPath) : std::move(identity);
    }
    if (m_file && !m_file->IsOpen()) {
        // m_path changes only after a successful rename, so this opens whichever path is now
        // valid. A failure here returns 0 even if the rename went through; m_path then names the
        // new file.
        const HRESULT opened = ReopenForReading();
        if (FAILED(opened)) {
            SetLastAudioError(opened);
            return 0;
        }
    }
    return renamed ? 1 : 0;
}

HRESULT CFileRef::ReopenForReading() {
    std::lock_guard<std::recursive_mutex> guard(Refs().lock);
    if (!m_file) {
        return E_FAIL;
    }
    if (m_file->IsOpen()) {
        return S_OK;
    }
    HRESULT hr = m_file->Open(m_path.c_str(), kOpenForReading, 0, 0);
    if (SUCCEEDED(hr) && m_embedded) {
        auto* wave = dynamic_cast<CRiffWaveFile*>(m_file.Get());
        if (wave == nullptr || !wave->OpenEmbeddedWave(m_path.c_str())) {
            // Closed again so that the record does not count as open while positioned on the outer
            // wave; later reads would return the wrong audio.
            m_file->Close();
            hr = WAVE_E_OPEN;
        }
    }
    return hr;
}

std::int32_t CFileRef::ReadFrames(std::int32_t frame, void* buffer, std::int32_t frames,
                                  HRESULT* status) {
    // Lock order is the read lock first, then the list mutex inside ReopenForReading. Calling this
    // with the list mutex held would reverse it and could deadlock.
    std::lock_guard<std::mutex> guard(m_readLock);
    if (!m_file || !m_file->IsOpen()) {
        const HRESULT opened = ReopenForReading();
        if (FAILED(opened)) {
            *status = opened;
            return -1;
        }
    }
    // Passes on what Read returns; *status is written only when opening fails.
    return m_file->Read(frame, 0, buffer, frames);
}

// The records and their file objects stay, so OpenClosedFiles or the next ReadFrames can open them
// again.
void CFileRef::CloseAllFiles() {
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    for (CFileRef* ref = list.head; ref != nullptr; ref = ref->m_next) {
        if (ref->m_file && ref->m_file->IsOpen()) {
            const HRESULT hr = ref->m_file->Close();
            if (FAILED(hr)) {
                SetLastAudioError(hr);
            }
        }
    }
}

HRESULT CFileRef::OpenClosedFiles() {
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    HRESULT first = S_OK;
    for (CFileRef* ref = list.head; ref != nullptr; ref = ref->m_next) {
        // Records without a file object are passed over, so missing files do not make the walk
        // fail.
        if (!ref->m_file || ref->m_file->IsOpen()) {
            continue;
        }
        const HRESULT hr = ref->ReopenForReading();
        if (FAILED(hr) && SUCCEEDED(first)) {
            first = hr;
        }
    }
    return first;
}

void CFileRef::FreeAll() {
    FileRefList& list = Refs();
    for (;;) {
        CFileRef* ref = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(list.lock);
            // Takes the head afresh on each pass, because the lock is dropped for the delete and
            // the list may change meanwhile. Pointers still held elsewhere dangle afterwards,
            // while the destructor's rule for deleting files still applies.
            ref = list.head;
            if (ref == nullptr) {
                break;
            }
            ref->m_refCount = 0;
            ref->UnlinkLocked();
        }
        delete ref;
    }
}

// Includes records kept at a count of 0.
std::int32_t CFileRef::GetListCount() {
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    return list.count;
}

void* CFileRef::GetScratchBuffer() {
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    // The lock covers fetching the pointer, not the contents; users of the buffer must keep out of
    // each other's way. Also null when the allocation failed.
    return list.scratch.get();
}

HRESULT CFileRef::WriteListName(IStream* stream) const {
    std::u16string name;
    if (m_external) {
        name = u"*" + m_path;
    } else {
        std::vector<WCHAR> folder(kPathCapacity, 0);
        std::vector<WCHAR> leaf(kPathCapacity, 0);
        const HRESULT hr = GetAudFileSysOrProcess().SplitPath(
            m_path.c_str(), folder.data(), kPathCapacity, leaf.data(), kPathCapacity);
        if (FAILED(hr)) {
            return hr;
        }
        name = leaf.data();
    }
    HRESULT hr = WriteAudString(stream, name);
    if (SUCCEEDED(hr)) {
        // ReadListEntry reads two strings per entry, so this one must be written to keep the
        // following entries aligned.
        hr = WriteAudString(stream, u"");
    }
    return hr;
}

CFileRef* CFileRef::ReadListEntry(const FileListReader& reader, bool first) {
    FileRefList& list = Refs();
    // A "skip all" answer lasts for one list; the first entry of the next list asks again.
    if (first) {
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        list.skipMissing = false;
    }
    CAudDocument* document = reader.document;
    if (document == nullptr) {
        return nullptr;
    }
    std::u16string stored;
    std::u16string ignored;
    // Both strings are read before the name is judged, so an entry rejected later still leaves the
    // stream at the next one.
    if (FAILED(ReadAudString(reader.stream, &stored)) ||
        FAILED(ReadAudString(reader.stream, &ignored))) {
        return nullptr;
    }
    IFileSys& fileSys = GetAudFileSysOrProcess();
    const bool bundled = stored.size() >= 2 && stored[0] == u'*' && stored[1] == u'*';
    const bool named = !bundled && !stored.empty() && stored[0] == u'*';
    bool bundleEmbedded = false;
    if (bundled) {
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        bundleEmbedded = list.bundleEmbedded;
    }
    std::u16string path;
    const HRESULT resolved = ResolveFileListName(stored, document->GetAudioFolder(), &path);
    if (FAILED(resolved)) {
        SetLastAudioError(resolved);
        return nullptr;
    }
    if (path.empty() || path.size() >= static_cast<std::size_t>(kPathCapacity)) {
        return nullptr;
    }
    bool external = false;
    bool skipMissing = false;
    {
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        skipMissing = list.skipMissing;
    }
    // Bundle audio never goes to the handler. After "skip all", a missing file goes straight to
    // Open, which lists it without a file.
    if (!bundled && !fileSys.FileExists(path.c_str()) && !skipMissing) {
        IAudMissingFile* handler = nullptr;
        GetMissingFileHandler(&handler);
        if (handler == nullptr) {
            return nullptr;
        }
        std::vector<WCHAR> chosen(kPathCapacity, 0);
        std::int32_t action = AUD_MISSING_CANCELLED;
        const HRESULT result = handler->LocateMissingFile(document, path.c_str(), chosen.data(),
                                                          kPathCapacity, &action, first);
        // Result 1 keeps the missing path, so the entry becomes a record without a file. With any
        // other result the chosen path replaces it, and an empty choice makes Open return null.
        if (result == 1) {
            if (action == AUD_MISSING_SKIP_ALL) {
                std::lock_guard<std::recursive_mutex> guard(list.lock);
                list.skipMissing = true;
            }
        } else {
            // Guarantees an end to the string, whatever the handler wrote.
            chosen[kPathCapacity - 1] = 0;
            path = chosen.data();
            external = action == AUD_MISSING_IN_PLACE;
        }
    }
    CFileRef* ref = Open(document, path.c_str(), false);
    if (ref == nullptr) {
        return nullptr;
    }
    // The project names this file, so the last release must not delete it.
    ref->m_saved = true;
    if (external) {
        ref->m_external = true;
    }
    if (bundled) {
        // Bundle audio extracted to files of its own is temporary: created and not saved, it is
        // deleted with the last reference. Audio still inside the bundle is not marked created and
        // stays.
        ref->m_created = !bundleEmbedded;
        ref->m_saved = false;
    } else if (named) {
        // Brought to the same canonical form as m_path; otherwise a link or relative folder would
        // make equal folders compare as different.
        const std::u16string audioFolder =
            FileRefCanonical(fileSys, document->GetAudioFolder().empty()
                                          ? std::u16string_view(u".")
                                          : std::u16string_view(document->GetAudioFolder()));
        if (document->GetAudioFolder().empty() || FileRefFolderOf(ref->m_path) != audioFolder) {
            ref->m_external = true;
        }
    }
    // Gives back the reference from Open but keeps the record listed, so reading a list leaves no
    // count behind; whoever uses the record adds its own.
    ref->ReleaseKeep();
    return ref;
}

void CFileRef::ClearSavedIndexes() {
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    for (CFileRef* ref = list.head; ref != nullptr; ref = ref->m_next) {
        ref->m_savedIndex = 0;
    }
}

// Only builds the path and does not check that the file exists. Bundle names fail with E_FAIL
// until SetBundleAudioPaths has supplied a path.
HRESULT ResolveFileListName(std::u16string_view stored, const std::u16string& folder,
                            std::u16string* path) {
    if (path == nullptr) {
        return E_POINTER;
    }
    const bool bundled = stored.size() >= 2 && stored[0] == u'*' && stored[1] == u'*';
    if (bundled) {
        FileRefList& list = Refs();
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        *path = stored == u"**Stereo Data" ? list.bundleStereo : list.bundleMono;
    } else if (!stored.empty() && stored[0] == u'*') {
        *path = ConvertWindowsPath(stored.substr(1));
    } else {
        // The stored folder is thrown away: "C:\Songs\kick.wav" with the folder "/proj/Audio"
        // gives "/proj/Audio/kick.wav". Converting first matters, since the search below looks
        // only for '/'.
        const std::u16string converted = ConvertWindowsPath(stored);
        const std::size_t slash = converted.rfind(u'/');
        const std::u16string leaf =
            slash == std::u16string::npos ? converted : converted.substr(slash + 1);
        std::u16string base = folder;
        if (base.empty()) {
            std::vector<WCHAR> buffer(kPathCapacity, 0);
            // One unit less than the zeroed buffer holds, so the last stays 0 and ends the string.
            const HRESULT hr = GetAudFileSysOrProcess().GetDataFolder(buffer.data(), kPathCapacity - 1);
            if (FAILED(hr)) {
                return hr;
            }
            base = buffer.data();
        }
        if (base.empty() || base.back() != u'/') {
            base += u'/';
        }
        *path = base + leaf;
    }
    if (path->empty() || path->size() >= static_cast<std::size_t>(kPathCapacity)) {
        return E_FAIL;
    }
    return S_OK;
}

// An empty folder restores "/". Trailing slashes may stay; ConvertWindowsPath strips them.
void SetWindowsDriveFolder(const std::u16string& folder) {
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    list.driveFolder = folder.empty() ? u"/" : folder;
}

std::u16string ConvertWindowsPath(std::u16string_view name) {
    const bool drive = name.size() >= 2 && name[1] == u':' &&
                       ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
    // Names with neither a drive letter nor a backslash are returned as they are.
    if (!drive && name.find(u'\\') == std::u16string_view::npos) {
        return std::u16string(name);
    }
    std::u16string rest(drive ? name.substr(2) : name);
    for (char16_t& c : rest) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    if (!drive) {
        return rest;
    }
    std::u16string folder;
    {
        FileRefList& list = Refs();
        std::lock_guard<std::recursive_mutex> guard(list.lock);
        folder = list.driveFolder;
    }
    // Stripped so that the join has exactly one slash: "/" becomes empty and "C:\Audio\take.wav"
    // gives "/Audio/take.wav"; "/mnt/c/" gives "/mnt/c/Audio/take.wav".
    while (!folder.empty() && folder.back() == u'/') {
        folder.pop_back();
    }
    // A drive name without a slash is taken from the drive's root: "C:take.wav" becomes
    // "/take.wav" under the default folder.
    if (rest.empty() || rest.front() != u'/') {
        rest.insert(rest.begin(), u'/');
    }
    return folder + rest;
}

// ReadListEntry fetches the flag and the path in separate holds of the lock, so these must not
// change while a list is being read.
void SetBundleAudioPaths(const std::u16string& stereo, const std::u16string& mono,
                         bool embedded) {
    FileRefList& list = Refs();
    std::lock_guard<std::recursive_mutex> guard(list.lock);
    list.bundleStereo = stereo;
    list.bundleMono = mono;
    list.bundleEmbedded = embedded;
}
