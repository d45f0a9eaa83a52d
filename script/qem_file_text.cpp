/*
 * Reads a file into a byte string in one pass, opening it before asking for its length, and
 * answers with the code of the step that failed.
 */
#include "script/qem_file_text.h"

#include <filesystem>
#include <fstream>
#include <new>

#include "platform/system/text.h"

namespace qem {

FileRead ReadScriptFileBytes(const std::u16string& path, std::string* bytes) {
    const std::filesystem::path file(platform::text::toUtf8(path));
    std::ifstream in(file, std::ios::binary);
    if (!in) return FileRead::kMissing;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return FileRead::kNoLength;
    const std::uintmax_t length = std::filesystem::file_size(file, ec);
    if (ec) return FileRead::kNoLength;
    try {
        bytes->resize(static_cast<std::size_t>(length));
    } catch (const std::bad_alloc&) {
        return FileRead::kNoMemory;
    } catch (const std::length_error&) {
        return FileRead::kNoMemory;
    }
    in.read(bytes->data(), static_cast<std::streamsize>(length));
    // Cuts the string to what really arrived: if 100 bytes were expected and 80 read, it ends at
    // 80 with no zero tail.
    bytes->resize(static_cast<std::size_t>(in.gcount()));
    return FileRead::kOk;
}

}  // namespace qem
