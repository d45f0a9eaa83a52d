// CCmdAudBase: the base of commands that process the selected audio. Its
// Prepare remembers what every audio command reads while it runs: the
// project's tempo map, the selection's range in samples at the audio
// document's rate, and the audio document; and it makes sure every selected
// stream has its duplicate in the journal before the command edits it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/commands/command.h"

class CStream;
class IAudioDocument;
struct ITimeServer;

class CCmdAudBase : public CCommand {
public:
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;

protected:
    // Takes the streams out of the journal and the working selection, then
    // destroys them: a duplicate takes its project stream out with the swap,
    // a stream made by this run is simply forgotten.
    void DestroyWorkingStreams(CSelection* working, const std::vector<CStream*>& streams);

    ITimeServer* m_tempoMap = nullptr;
    IAudioDocument* m_audioDoc = nullptr;
    std::int32_t m_fromSamples = 0;
    std::int32_t m_thruSamples = 0;
};

// The text of the audio engine's last failing status (the status word is
// left as it is); false when no failure is recorded or the user cancelled.
bool FormatLastAudioError(std::u16string* text);
