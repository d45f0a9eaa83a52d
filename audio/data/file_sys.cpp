#include "audio/data/file_sys.h"

#include <new>

#include "audio/data/riff_wave_file.h"
#include "platform/system/sync.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "audio/data/aud_config.h"
#include "audio/data/disk_buffer_pool.h"
#include "audio/data/last_audio_error.h"
#include "platform/system/locked_memory.h"
#include "platform/system/text.h"

namespace {

std::filesystem::path FsPathOf(std::u16string_view text) {
    return std::filesystem::path(platform::text::toUtf8(text));
}

std::u16string FsTextOf(const std::filesystem::path& p) {
    return platform::text::fromUtf8(p.string());
}

HRESULT FsFail(HRESULT status) {
    SetLastAudioError(status);
    return status;
}

bool FsFits(std::u16string_view path) {
    return path.size() < PATH_MAX;
}

// Copies `text` and a terminator into a buffer of `size` characters; false
// when they do not fit.
bool FsCopyOut(std::u16string_view text, WCHAR* buffer, std::int32_t size) {
    if (buffer == nullptr || size < 1 || text.size() + 1 > static_cast<std::size_t>(size)) {
        return false;
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
    buffer[text.size()] = 0;
    return true;
}

}  // namespace

CAudEnumFiles::CAudEnumFiles(const WCHAR* folder) {
    if (folder == nullptr || *folder == 0) {
        return;
    }
    pattern_ = folder;
    if (pattern_.back() != u'/') {
        pattern_ += u'/';
    }
    folderLength_ = pattern_.size();
    pattern_ += u"*.*";
}

CAudEnumFiles::~CAudEnumFiles() = default;

bool CAudEnumFiles::First() {
    search_.reset();
    if (pattern_.empty()) {
        return false;
    }
    auto search = std::make_unique<platform::FolderSearch>(pattern_);
    if (!search->valid() || !search->next(findData)) {
        return false;
    }
    search_ = std::move(search);
    Take();
    return true;
}

bool CAudEnumFiles::Next() {
    if (search_ == nullptr) {
        return false;
    }
    if (!search_->next(findData)) {
        search_.reset();
        return false;
    }
    Take();
    return true;
}

void CAudEnumFiles::Take() {
    std::size_t n = 0;
    while (n < 255 && findData.cFileName[n] != 0) {
        name[n] = findData.cFileName[n];
        ++n;
    }
    name[n] = 0;
    attributes = findData.dwFileAttributes;
    const std::u16string_view text(name, n);
    const std::size_t dot = text.rfind(u'.');
    const std::u16string_view ext =
        dot == std::u16string_view::npos ? std::u16string_view() : text.substr(dot + 1);
    isWave = platform::text::equalNoCase(ext, u"WAV") || platform::text::equalNoCase(ext, u"WA~")
                 ? TRUE
                 : FALSE;
}

CDosFileSys::CDosFileSys(IUnknown* owner) : owner_(owner) {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (!ec) {
        currentFolder_ = FsTextOf(cwd);
    }
    const auto page = static_cast<std::uint32_t>(platform::PageSize());
    SetDiskAlignmentUnits(page, page);
}

CDosFileSys::~CDosFileSys() {
    FreeDiskBufferPool();
}

HRESULT CDosFileSys::QueryInterface(REFIID riid, void** out) {
    if (owner_ != nullptr) {
        return owner_->QueryInterface(riid, out);
    }
    if (out == nullptr) {
        return E_POINTER;
    }
    if (riid == IID_IUnknown || riid == platform::com::uuidof<IFileSys>()) {
        *out = static_cast<IFileSys*>(this);
        return S_OK;
    }
    *out = nullptr;
    return FsFail(E_NOINTERFACE);
}

ULONG CDosFileSys::AddRef() {
    return owner_ != nullptr ? owner_->AddRef() : 1;
}
ULONG CDosFileSys::Release() {
    return owner_ != nullptr ? owner_->Release() : 1;
}

HRESULT CDosFileSys::GetDiskSpace(const WCHAR* path, std::uint64_t* total, std::uint64_t* free) {
    if (total == nullptr || free == nullptr) {
        return FsFail(E_INVALIDARG);
    }
    std::u16string root =
        path != nullptr && *path != 0 ? std::u16string(path) : GetAudConfig().dataDir;
    if (root.empty() || !FsFits(root)) {
        return FsFail(E_FAIL);
    }
    // The nearest existing folder of the path tells the volume.
    std::filesystem::path p = FsPathOf(root);
    std::error_code ec;
    while (!std::filesystem::exists(p, ec) && p.has_relative_path()) {
        p = p.parent_path();
    }
    if (p.empty()) {
        p = ".";
    }
    struct statvfs vfs {};
    if (statvfs(p.c_str(), &vfs) != 0) {
        return FsFail(E_FAIL);
    }
    *total = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
    *free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
    return S_OK;
}

HRESULT CDosFileSys::GetDataFolder(WCHAR* buffer, std::int32_t length) {
    if (buffer == nullptr || length <= 0) {
        return S_OK;
    }
    const std::u16string& dir = GetAudConfig().dataDir;
    const std::size_t n = std::min(dir.size(), static_cast<std::size_t>(length));
    std::memcpy(buffer, dir.data(), n * sizeof(WCHAR));
    if (n < static_cast<std::size_t>(length)) {
        buffer[n] = 0;
    }
    return S_OK;
}

HRESULT CDosFileSys::SetCurrentFolder(const WCHAR* path) {
    if (path == nullptr || *path == 0 || !FsFits(path)) {
        return FsFail(E_FAIL);
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(FsPathOf(path), ec)) {
        return FsFail(E_FAIL);
    }
    // The case is kept: on this system it names another folder.
    currentFolder_ = path;
    return S_OK;
}

HRESULT CDosFileSys::GetCurrentFolder(WCHAR* buffer, std::int32_t length) {
    std::u16string folder = currentFolder_;
    if (folder.empty() || folder.back() != u'/') {
        folder += u'/';
    }
    if (!FsCopyOut(folder, buffer, length)) {
        return FsFail(E_INVALIDARG);
    }
    return S_OK;
}

HRESULT CDosFileSys::EnumFiles(CAudEnumFiles** out) {
    if (out == nullptr) {
        return FsFail(E_INVALIDARG);
    }
    *out = new (std::nothrow) CAudEnumFiles(currentFolder_.c_str());
    return *out != nullptr ? S_OK : FsFail(E_OUTOFMEMORY);
}

HRESULT CDosFileSys::FreeEnum(CAudEnumFiles* enumerator) {
    if (enumerator == nullptr) {
        return FsFail(E_INVALIDARG);
    }
    delete enumerator;
    return S_OK;
}

std::int32_t CDosFileSys::GetMaxPath() {
    return PATH_MAX;
}
std::int32_t CDosFileSys::GetMaxNameLength() {
    return 14;
}

HRESULT CDosFileSys::RemoveFile(const WCHAR* path) {
    // unlink removes a symbolic link itself, never its target.
    if (path == nullptr || !FsFits(path) || ::unlink(platform::text::toUtf8(path).c_str()) != 0) {
        return FsFail(E_FAIL);
    }
    return S_OK;
}

HRESULT CDosFileSys::RenameFile(const WCHAR* oldPath, const WCHAR* newPath) {
    if (oldPath == nullptr || newPath == nullptr || !FsFits(oldPath) || !FsFits(newPath) ||
        std::rename(platform::text::toUtf8(oldPath).c_str(),
                    platform::text::toUtf8(newPath).c_str()) != 0) {
        return FsFail(E_FAIL);
    }
    return S_OK;
}

HRESULT CDosFileSys::GetFullPath(const WCHAR* path, WCHAR* buffer, std::int32_t length) {
    if (path == nullptr || buffer == nullptr || length < 1) {
        return FsFail(E_FAIL);
    }
    const std::u16string_view text(path);
    if (text.substr(0, 3) == u"*1," || text.substr(0, 3) == u"*2,") {
        const std::size_t n = std::min(text.size(), static_cast<std::size_t>(length));
        std::memcpy(buffer, text.data(), n * sizeof(WCHAR));
        buffer[length - 1] = 0;
        if (n < static_cast<std::size_t>(length)) {
            buffer[n] = 0;
        }
        return S_OK;
    }
    if (text.empty() || !FsFits(text)) {
        return FsFail(E_FAIL);
    }
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(FsPathOf(text), ec);
    if (ec) {
        return FsFail(E_FAIL);
    }
    if (!FsCopyOut(FsTextOf(full.lexically_normal()), buffer, length)) {
        return FsFail(E_FAIL);
    }
    return S_OK;
}

HRESULT CDosFileSys::SplitPath(const WCHAR* path, WCHAR* folder, std::int32_t folderSize,
                               WCHAR* name, std::int32_t nameSize) {
    if (path == nullptr) {
        return FsFail(E_INVALIDARG);
    }
    const std::u16string_view text(path);
    const std::size_t slash = text.rfind(u'/');
    const std::size_t cut = slash == std::u16string_view::npos ? 0 : slash + 1;
    if (!FsCopyOut(text.substr(0, cut), folder, folderSize) ||
        !FsCopyOut(text.substr(cut), name, nameSize)) {
        return FsFail(E_INVALIDARG);
    }
    return S_OK;
}

BOOL CDosFileSys::FileExists(const WCHAR* path) {
    if (path == nullptr || *path == 0 || !FsFits(path)) {
        return FALSE;
    }
    std::error_code ec;
    return std::filesystem::exists(FsPathOf(path), ec) ? TRUE : FALSE;
}

HRESULT CDosFileSys::OpenFile(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                              std::int32_t count, IFile** file) {
    if (file != nullptr) {
        *file = nullptr;
    }
    if (mode < 0 || mode > 15 || file == nullptr) {
        return FsFail(E_INVALIDARG);
    }
    platform::RecursiveLockGuard guard(WaveOpenLock());
    auto* wave = new (std::nothrow) CRiffWaveFile();
    if (wave == nullptr) {
        return FsFail(E_OUTOFMEMORY);
    }
    wave->AddRef();
    const HRESULT hr = wave->Open(name, mode, bytesPerFrame, count);
    if (FAILED(hr)) {
        wave->Release();
        return FsFail(hr);
    }
    *file = wave;
    return S_OK;
}

GUID* CDosFileSys::GetClassID(GUID* id) {
    if (id != nullptr) {
        *id = CLSID_DosFileSys;
    }
    return id;
}

CDosFileSys& GetProcessFileSys() {
    static CDosFileSys fileSys(nullptr);
    return fileSys;
}
