// The global options sheet: the program-wide preferences on seven pages (general, time code,
// MIDI, folders, editing, nudge, audio data). Before it opens, every option is copied from its
// home (the application object and key, the sequencer engine's options, the user folders, the
// drag-and-drop and nudge settings, the audio engine's configuration) into the pages; after OK
// each value goes back with the side effect that goes with it, mostly only when it changed;
// Cancel writes nothing. UI thread only.
#pragma once

class CMainFrame;

namespace global_options {

// The page indices (tab order), used as the start page.
enum Page : int { kGeneral = 0, kTimecode, kMidi, kFolders, kEditing, kNudge, kAudioData, kPageCount };
inline constexpr int kLastShownPage = -1;
inline constexpr unsigned kCaption = 17222;

// Runs the sheet on the given page, or with -1 on the page active when a -1 run last closed.
// Without an audio engine configuration the sheet does not open.
void RunGlobalOptionsSheet(CMainFrame* frame, int startPage);
// The page a -1 run closed on last (0 until one has), for the process's life.
int GetLastPage();
void SetLastPage(int page);

}  // namespace global_options
