// Shared pieces of the fuzz targets: memory streams over the input, a check
// that aborts (which libFuzzer and the replay driver both report as a
// failure, with the input that caused it), and the read, save, read back,
// save again cycle most targets run.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <span>
#include <system_error>
#include <vector>

#include "platform/com/memory_stream.h"

namespace fuzz {

using Image = std::vector<std::uint8_t>;

[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed at %s:%d: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(cond)                             \
    do {                                             \
        if (!(cond))                                 \
            ::fuzz::Fail(#cond, __FILE__, __LINE__); \
    } while (false)

inline platform::com::ComPtr<IStream> StreamOf(std::span<const std::uint8_t> bytes) {
    platform::com::ComPtr<IStream> stream;
    FUZZ_CHECK(platform::com::CreateMemoryStream(bytes, stream.ReleaseAndGetAddressOf()) == S_OK);
    return stream;
}

inline Image BytesOf(IStream* stream) {
    Image out;
    FUZZ_CHECK(platform::com::GetMemoryStreamBytes(stream, &out) == S_OK);
    return out;
}

// Reads the input into a fresh object; where that succeeds, the object must
// save, a second fresh object must read the saved bytes, and its save must
// give the same bytes. make() gives a new object (any holder); load(object,
// stream) and save(object, stream) answer an HRESULT. Returns the first save
// (empty when the input was refused) for checks of the target's own.
template <class Make, class Load, class Save>
Image ReadSaveReadBack(std::span<const std::uint8_t> input, Make make, Load load, Save save) {
    auto first = make();
    if (FAILED(load(first, StreamOf(input).Get())))
        return {};
    auto out1 = StreamOf({});
    FUZZ_CHECK(SUCCEEDED(save(first, out1.Get())));
    const Image saved = BytesOf(out1.Get());

    auto second = make();
    FUZZ_CHECK(SUCCEEDED(load(second, StreamOf(saved).Get())));
    auto out2 = StreamOf({});
    FUZZ_CHECK(SUCCEEDED(save(second, out2.Get())));
    const Image again = BytesOf(out2.Get());
    if (again != saved) {
        // Where the two saves part, to find the field that did not come back.
        std::size_t at = 0;
        while (at < again.size() && at < saved.size() && again[at] == saved[at])
            ++at;
        std::fprintf(stderr, "fuzz: first save %zu bytes, second %zu, first difference at %zu\n",
                     saved.size(), again.size(), at);
        for (const Image* image : {&saved, &again}) {
            for (std::size_t i = at - at % 16; i < image->size() && i < at + 64; ++i)
                std::fprintf(stderr, "%02x%s", (*image)[i], i % 16 == 15 ? "\n" : " ");
            std::fprintf(stderr, "\n--\n");
        }
    }
    FUZZ_CHECK(again == saved);
    return saved;
}

// A movable holder of an object made by a Create function and freed by its
// Delete function.
template <class T, void (*Delete)(T*)>
class Owned {
public:
    explicit Owned(T* object) : m_object(object) { FUZZ_CHECK(m_object); }
    Owned(Owned&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    Owned& operator=(Owned&&) = delete;
    ~Owned() {
        if (m_object)
            Delete(m_object);
    }
    T* operator->() const { return m_object; }
    T* get() const { return m_object; }

private:
    T* m_object;
};

// The cycle for an object that reads and writes its own chunk, reached
// through any holder that make() gives.
template <class Make>
Image ReadSaveReadBackChunk(std::span<const std::uint8_t> input, Make make) {
    return ReadSaveReadBack(
        input, make, [](auto& o, IStream* s) { return o->Load(s); },
        [](auto& o, IStream* s) { return o->Save(s, FALSE); });
}

// A folder of this process for targets whose readers take a file:
// below VEXIL_TEST_TMP when that is set, else the system's temporary folder.
inline std::filesystem::path ScratchFolder(const char* name) {
    const char* base = std::getenv("VEXIL_TEST_TMP");
    std::filesystem::path folder = base != nullptr && *base != '\0'
                                       ? std::filesystem::path(base)
                                       : std::filesystem::temp_directory_path();
    folder /= std::string(name) + "-" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    // Fuzz worlds live for the whole process, so nothing else would remove the folder:
    // every run used to leave one behind in the temporary directory.
    static std::vector<std::filesystem::path> made;
    if (made.empty())
        std::atexit([] {
            for (const auto& path : made) {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
        });
    made.push_back(folder);
    return folder;
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::uint8_t* data,
                           std::size_t size) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
