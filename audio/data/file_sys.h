// The audio engine's file system (IFileSys, CDosFileSys): free disk space,
// the current folder, folder enumeration (CAudEnumFiles), removing, renaming,
// resolving and splitting paths. The engine root owns one instance; a second,
// ownerless one serves the whole process (GetProcessFileSys). Paths are
// POSIX paths; their length limit is the system's. The current folder is set
// and read on the user-interface thread.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "platform/system/folder_search.h"

struct IFile;

// The enumerator of a folder's entries that IFileSys hands out.
class CAudEnumFiles {
public:
    explicit CAudEnumFiles(const WCHAR* folder);
    virtual ~CAudEnumFiles();
    CAudEnumFiles(const CAudEnumFiles&) = delete;
    CAudEnumFiles& operator=(const CAudEnumFiles&) = delete;

    // Starts the search anew; false when the folder has no entries.
    virtual bool First();
    // The next entry; false at the end, which closes the search.
    virtual bool Next();

    bool IsSearchOpen() const { return search_ != nullptr; }

    // The current entry, read directly by the caller.
    WCHAR name[256] = {};
    DWORD attributes = 0;
    BOOL isWave = FALSE;  // the extension is "WAV" or "WA~", in any case
    WIN32_FIND_DATAW findData{};

private:
    void Take();

    std::unique_ptr<platform::FolderSearch> search_;
    std::u16string pattern_;
    std::size_t folderLength_ = 0;
};

struct IFileSys : IUnknown {
    VEXIL_INTERFACE_ID(IFileSys, "F7FDEB62-B94C-11CF-BBF8-00AA00A8658E");
    // Volume sizes of the path's file system (the data folder's for an empty
    // path).
    virtual HRESULT GetDiskSpace(const WCHAR* path, std::uint64_t* total, std::uint64_t* free) = 0;
    // At most `length` characters of "DataDir"; a setting that fills the
    // buffer is not terminated.
    virtual HRESULT GetDataFolder(WCHAR* buffer, std::int32_t length) = 0;
    virtual HRESULT SetCurrentFolder(const WCHAR* path) = 0;
    // The current folder with a closing '/'; E_INVALIDARG when the buffer
    // cannot hold it, the '/' and the terminator.
    virtual HRESULT GetCurrentFolder(WCHAR* buffer, std::int32_t length) = 0;
    virtual HRESULT EnumFiles(CAudEnumFiles** out) = 0;
    virtual HRESULT FreeEnum(CAudEnumFiles* enumerator) = 0;
    virtual std::int32_t GetMaxPath() = 0;
    virtual std::int32_t GetMaxNameLength() = 0;
    virtual HRESULT RemoveFile(const WCHAR* path) = 0;
    virtual HRESULT RenameFile(const WCHAR* oldPath, const WCHAR* newPath) = 0;
    virtual HRESULT GetFullPath(const WCHAR* path, WCHAR* buffer, std::int32_t length) = 0;
    virtual HRESULT SplitPath(const WCHAR* path, WCHAR* folder, std::int32_t folderSize,
                              WCHAR* name, std::int32_t nameSize) = 0;
    virtual BOOL FileExists(const WCHAR* path) = 0;
    virtual HRESULT OpenFile(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                             std::int32_t count, IFile** file) = 0;
    virtual GUID* GetClassID(GUID* id) = 0;

protected:
    ~IFileSys() = default;
};

inline constexpr CLSID CLSID_DosFileSys =
    platform::com::guidOf("F7FDEB6B-B94C-11CF-BBF8-00AA00A8658E");

class CDosFileSys final : public IFileSys {
public:
    // `owner` answers QueryInterface and the reference counts; without one
    // the object answers them itself and is not counted.
    explicit CDosFileSys(IUnknown* owner);
    ~CDosFileSys();
    CDosFileSys(const CDosFileSys&) = delete;
    CDosFileSys& operator=(const CDosFileSys&) = delete;

    HRESULT QueryInterface(REFIID riid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDiskSpace(const WCHAR* path, std::uint64_t* total, std::uint64_t* free) override;
    HRESULT GetDataFolder(WCHAR* buffer, std::int32_t length) override;
    HRESULT SetCurrentFolder(const WCHAR* path) override;
    HRESULT GetCurrentFolder(WCHAR* buffer, std::int32_t length) override;
    HRESULT EnumFiles(CAudEnumFiles** out) override;
    HRESULT FreeEnum(CAudEnumFiles* enumerator) override;
    std::int32_t GetMaxPath() override;
    std::int32_t GetMaxNameLength() override;
    HRESULT RemoveFile(const WCHAR* path) override;
    HRESULT RenameFile(const WCHAR* oldPath, const WCHAR* newPath) override;
    HRESULT GetFullPath(const WCHAR* path, WCHAR* buffer, std::int32_t length) override;
    HRESULT SplitPath(const WCHAR* path, WCHAR* folder, std::int32_t folderSize, WCHAR* name,
                      std::int32_t nameSize) override;
    BOOL FileExists(const WCHAR* path) override;
    HRESULT OpenFile(const WCHAR* name, std::int32_t mode, std::int32_t bytesPerFrame,
                     std::int32_t count, IFile** file) override;
    GUID* GetClassID(GUID* id) override;

private:
    IUnknown* owner_;
    std::u16string currentFolder_;
};

// The ownerless instance that lives for the whole process.
CDosFileSys& GetProcessFileSys();
