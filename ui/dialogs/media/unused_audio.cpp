#include "ui/dialogs/media/unused_audio.h"

#include <algorithm>

#include "platform/system/text.h"

namespace media_dialogs {
namespace {

bool LessNoCase(const std::u16string& a, const std::u16string& b) { return platform::text::compareNoCase(a, b) < 0; }

bool EndsNoCase(const std::u16string& name, std::u16string_view end) {
    return name.size() >= end.size() && platform::text::equalNoCase(std::u16string_view(name).substr(name.size() - end.size()), end);
}

}  // namespace

std::vector<std::u16string> UnusedAudioFiles(std::vector<std::u16string> candidates,
                                             std::vector<std::u16string> referenced) {
    std::sort(candidates.begin(), candidates.end(), LessNoCase);
    candidates.erase(std::unique(candidates.begin(), candidates.end(),
                                 [](const std::u16string& a, const std::u16string& b) {
                                     return platform::text::equalNoCase(a, b);
                                 }),
                     candidates.end());
    std::sort(referenced.begin(), referenced.end(), LessNoCase);
    std::vector<std::u16string> unused;
    unused.reserve(candidates.size());
    std::size_t r = 0;
    for (std::u16string& candidate : candidates) {
        while (r < referenced.size() && LessNoCase(referenced[r], candidate)) ++r;
        if (r < referenced.size() && !LessNoCase(candidate, referenced[r])) continue;
        unused.push_back(std::move(candidate));
    }
    return unused;
}

bool IsCandidateAudioName(const std::u16string& name) { return EndsNoCase(name, u".wav") || EndsNoCase(name, u".wa~"); }

}  // namespace media_dialogs
