#include "ui/dialogs/media/unused_audio.h"

#include <algorithm>

#include "platform/system/text.h"

namespace media_dialogs {
namespace {

bool EndsNoCase(const std::u16string& name, std::u16string_view end) {
    return name.size() >= end.size() && platform::text::equalNoCase(std::u16string_view(name).substr(name.size() - end.size()), end);
}

}  // namespace

std::vector<std::u16string> UnusedAudioFiles(std::vector<std::u16string> candidates,
                                             std::vector<std::u16string> referenced) {
    // Each path is folded once, so that the sorts compare plain code units: comparing without
    // regard to case inside the sort folds every character again at each comparison.
    struct Keyed {
        std::u16string key;
        std::size_t index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) keyed.push_back({platform::text::foldCase(candidates[i]), i});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.index < b.index;
    });
    for (std::u16string& path : referenced) path = platform::text::foldCase(path);
    std::sort(referenced.begin(), referenced.end());
    std::vector<std::u16string> unused;
    unused.reserve(keyed.size());
    std::size_t r = 0;
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        const std::u16string& key = keyed[k].key;
        // A second spelling of the same path is listed once.
        if (k > 0 && keyed[k - 1].key == key) continue;
        while (r < referenced.size() && referenced[r] < key) ++r;
        if (r < referenced.size() && referenced[r] == key) continue;
        unused.push_back(std::move(candidates[keyed[k].index]));
    }
    return unused;
}

bool IsCandidateAudioName(const std::u16string& name) { return EndsNoCase(name, u".wav") || EndsNoCase(name, u".wa~"); }

}  // namespace media_dialogs
