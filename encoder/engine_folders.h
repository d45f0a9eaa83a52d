// The folders block the encoder library hands its build engine: the
// library's own folder under each of the engine's four folder names.
#pragma once

#include <cstddef>

namespace tavrenc {

inline constexpr std::size_t kEngineFolderBlockSize = 512;

// Zeroes `block` and writes "DT_Plugins", "DT_Codecs", "DT_EncSDK" and
// "DT_Common", each as "name=folder" with its zero, one after the other. The
// folder is `libraryPath` up to its last '/', which is dropped; a path
// without one gives "./". An entry that would not leave the block's final
// zero is left out, with those after it. Returns the entries written.
int BuildEngineFolderBlock(const char* libraryPath, char (&block)[kEngineFolderBlockSize]);

}  // namespace tavrenc
