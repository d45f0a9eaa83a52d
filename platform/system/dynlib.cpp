#include "platform/system/dynlib.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

namespace platform {
namespace {

void setError(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

std::string loaderMessage(const char* fallback) {
    const char* msg = dlerror();
    return msg ? std::string(msg) : std::string(fallback);
}

}  // namespace

std::filesystem::path executableFolder() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            return std::filesystem::path(std::string(buf.data(), static_cast<std::size_t>(n)))
                .parent_path();
        }
        buf.resize(buf.size() * 2);
    }
}

std::filesystem::path resolveLibraryPath(const std::filesystem::path& file) {
    if (file.empty() || file.has_parent_path())
        return file;
    const std::filesystem::path folder = executableFolder();
    if (folder.empty())
        return {};
    std::error_code ec;
    for (const auto& candidate : {folder / file, folder / "lib" / file}) {
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    return {};
}

std::filesystem::path modulePathOf(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) {
        return {};
    }
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::filesystem::path(info.dli_fname) : p;
}

void* loadLibrary(const std::filesystem::path& file, std::string* error) {
    const std::filesystem::path resolved = resolveLibraryPath(file);
    if (resolved.empty()) {
        setError(error, file.empty() ? std::string("no library name given")
                                     : file.string() + ": not found in the program's folders");
        return nullptr;
    }
    dlerror();  // clear a stale message
    void* handle = ::dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        setError(error, loaderMessage("the library could not be loaded"));
    return handle;
}

void* findSymbol(void* handle, const char* name, std::string* error) {
    if (!handle || !name) {
        setError(error, "no library or no symbol name given");
        return nullptr;
    }
    dlerror();
    void* sym = ::dlsym(handle, name);
    if (!sym)
        setError(error, loaderMessage("symbol not found"));
    return sym;
}

bool freeLibrary(void* handle, std::string* error) {
    if (!handle)
        return true;
    dlerror();
    if (::dlclose(handle) != 0) {
        setError(error, loaderMessage("the library could not be unloaded"));
        return false;
    }
    return true;
}

DynamicLibrary::~DynamicLibrary() {
    unload();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& o) noexcept
    : handle_(std::exchange(o.handle_, nullptr)),
      path_(std::move(o.path_)),
      error_(std::move(o.error_)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& o) noexcept {
    if (this != &o) {
        unload();
        handle_ = std::exchange(o.handle_, nullptr);
        path_ = std::move(o.path_);
        error_ = std::move(o.error_);
    }
    return *this;
}

bool DynamicLibrary::load(const std::filesystem::path& file) {
    unload();
    error_.clear();
    handle_ = loadLibrary(file, &error_);
    if (handle_)
        path_ = resolveLibraryPath(file);
    return handle_ != nullptr;
}

bool DynamicLibrary::unload() {
    void* h = std::exchange(handle_, nullptr);
    path_.clear();
    return freeLibrary(h, &error_);
}

void* DynamicLibrary::symbol(const char* name) {
    return findSymbol(handle_, name, &error_);
}

}  // namespace platform
