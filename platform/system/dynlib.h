// Shared libraries loaded at run time: open by path, look up a symbol,
// unload. A bare file name (no folder) is searched only in the program's own
// folders, never in the current directory or the system's search path. Any
// thread; one DynamicLibrary object belongs to one thread at a time.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The folder of the running executable, and the folders a bare library name
// is looked up in: that folder, then its "lib" subfolder.
std::filesystem::path executableFolder();
std::filesystem::path resolveLibraryPath(const std::filesystem::path& file);

// The file of the loaded module (executable or shared library) that holds
// `address`; empty when none does.
std::filesystem::path modulePathOf(const void* address);

// Free-function form. A null handle means failure; `error` (optional)
// receives the loader's message.
void* loadLibrary(const std::filesystem::path& file, std::string* error);
void* findSymbol(void* handle, const char* name, std::string* error);
bool freeLibrary(void* handle, std::string* error);

// Owns one loaded library; the destructor unloads it.
class DynamicLibrary {
public:
    DynamicLibrary() noexcept = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& o) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& o) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Unloads what was loaded before. False on failure, with error() set.
    bool load(const std::filesystem::path& file);
    // False when the loader refused (error() says why); the object is empty
    // afterwards either way.
    bool unload();

    bool isLoaded() const { return handle_ != nullptr; }
    void* handle() const { return handle_; }
    const std::filesystem::path& path() const { return path_; }
    const std::string& error() const { return error_; }

    // Null when absent (error() says why).
    void* symbol(const char* name);
    template <class F>
    F function(const char* name) {
        return reinterpret_cast<F>(symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::filesystem::path path_;
    std::string error_;
};

}  // namespace platform
