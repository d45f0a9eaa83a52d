/*
 * Keeps one text block per module address under a mutex and answers queries by scanning its lines.
 */
#include "foundation/settings/version_info.h"

#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
std::map<const void*, std::string> g_blocks;

}  // namespace

namespace foundation {

void SetModuleVersionBlock(const void* module, std::string_view block) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_blocks[module] = std::string(block);
}

}  // namespace foundation

BOOL GetModuleVersionString(const void* module, const CString& key, CString* out) {
    if (!out) {
        return FALSE;
    }
    out->Empty();
    std::string block;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        const auto it = g_blocks.find(module);
        if (it == g_blocks.end()) {
            return FALSE;
        }
        // Copied so that the scan runs without the lock and a replacement by another thread cannot
        // disturb it.
        block = it->second;
    }
    if (block.size() > foundation::kMaxVersionBlockBytes) {
        return FALSE;
    }
    // The closing "=" makes the match exact: "FileVersion" does not match a line starting
    // "FileVersionX=".
    const std::string wanted =
        "\\StringFileInfo\\040904b0\\" + platform::text::toUtf8(key.str()) + "=";
    size_t pos = 0;
    while (pos < block.size()) {
        size_t end = block.find('\n', pos);
        if (end == std::string::npos) {
            end = block.size();
        }
        std::string_view line(block.data() + pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.substr(0, wanted.size()) == wanted) {
            *out = CString(platform::text::fromUtf8(line.substr(wanted.size())));
            return TRUE;
        }
        // For a last line without a newline, end is the block size, so this step ends the loop.
        pos = end + 1;
    }
    return FALSE;
}
