// Fuzz target: the text forms of dialog templates, menus, accelerator tables and toolbar
// records, and the binary toolbar record. The first byte picks the reader, the rest is its
// input. Whatever a reader keeps must be within the ranges it promises, and a toolbar record
// must come back unchanged from its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "resources/templates.h"

namespace {

void resourceFuzzCheck(bool ok) {
    if (!ok) std::abort();
}

void resourceFuzzMenu(const std::vector<resources::MenuNode>& nodes, int depth) {
    resourceFuzzCheck(depth < 10000);
    for (const auto& n : nodes) {
        resourceFuzzCheck((n.flags & resources::kMenuPopup) != 0 || n.children.empty());
        resourceFuzzMenu(n.children, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<resources::TemplateProblem> problems;
    switch (data[0] % 5) {
        case 0:
            if (auto d = resources::parseDialog(text, &problems)) {
                for (const auto& item : d->items) resourceFuzzCheck(item.id >= -1 && item.id <= 65535 && !item.className.empty());
                resourceFuzzCheck(d->pointSize >= 1 && d->pointSize <= 72);
            }
            break;
        case 1:
            if (auto m = resources::parseMenu(text, &problems)) resourceFuzzMenu(*m, 0);
            break;
        case 2:
            if (auto a = resources::parseAccelerators(text, &problems)) {
                for (const auto& e : *a) resourceFuzzCheck(e.cmd != 0);
            }
            break;
        case 3:
            if (auto t = resources::parseToolbar(text, &problems)) {
                const auto bytes = resources::toolbarBytes(*t);
                auto back = resources::readToolbarBytes(bytes.data(), bytes.size());
                resourceFuzzCheck(back && back->ids == t->ids && back->width == t->width);
            }
            break;
        default:
            if (auto t = resources::readToolbarBytes(data + 1, size - 1)) resourceFuzzCheck(8 + 2 * t->ids.size() <= size - 1);
            break;
    }
    for (const auto& p : problems) resourceFuzzCheck(!p.message.empty());
    return 0;
}
