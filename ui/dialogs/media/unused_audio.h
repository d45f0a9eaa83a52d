// Which candidate audio files no project refers to: both lists sorted by path without regard to
// letter case, then one pass that drops every candidate equal to a referenced path. Any thread.
#pragma once

#include <string>
#include <vector>

namespace media_dialogs {

// The candidates no referenced path names (letter case ignored), sorted; duplicates of a
// candidate are listed once.
std::vector<std::u16string> UnusedAudioFiles(std::vector<std::u16string> candidates,
                                             std::vector<std::u16string> referenced);

// Whether the file name ends in ".wav" or ".wa~" (letter case ignored).
bool IsCandidateAudioName(const std::u16string& name);

}  // namespace media_dialogs
