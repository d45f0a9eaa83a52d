/*
 * Derives one folder from the library's path and packs it under four names into a zeroed block,
 * whose zeros serve as the terminators that are not written separately.
 */
#include "encoder/engine_folders.h"

#include <cstring>
#include <string>

namespace tavrenc {

int BuildEngineFolderBlock(const char* libraryPath, char (&block)[kEngineFolderBlockSize]) {
    std::memset(block, 0, sizeof block);
    const std::string path = libraryPath != nullptr ? libraryPath : "";
    const std::size_t slash = path.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string("./") : path.substr(0, slash);
    std::size_t at = 0;
    int written = 0;
    for (const char* name : {"DT_Plugins", "DT_Codecs", "DT_EncSDK", "DT_Common"}) {
        const std::string entry = std::string(name) + "=" + folder;
        // The entry, its zero, and the empty entry that ends the block.
        if (at + entry.size() + 2 > sizeof block)
            break;
        std::memcpy(block + at, entry.data(), entry.size());
        // Steps over the entry and its zero: "DT_Codecs=/opt/a" has 16 characters, so the next
        // entry starts 17 bytes on.
        at += entry.size() + 1;
        ++written;
    }
    return written;
}

}  // namespace tavrenc
