// What the program hands to the lower layers from this folder: the missing-file handler of
// projects' audio, told to mark the project whose files it relocated as modified once loaded;
// the locate dialog of an interchange import's missing media; and the safe-mode question asked
// before each plug-in is loaded. UI thread only.
#pragma once

class CAudDocument;

namespace media_dialogs {

// Installs all three; Remove hands the layers null again.
void InstallMediaDialogs();
void RemoveMediaDialogs();

// The project document showing the audio document counts as modified once it has loaded.
void MarkRelocatedProjectModified(CAudDocument* document);

}  // namespace media_dialogs
