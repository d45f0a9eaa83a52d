// CCmdAudBase: the base of commands that process the selected audio. Its
// Prepare remembers what every audio command reads while it runs: the
// project's tempo map, the selection's range in samples at the audio
// document's rate, and the audio document; and it makes sure every selected
// stream has its duplicate in the journal before the command edits it.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "ui/commands/command.h"

class IAudioDocument;
struct ITimeServer;

class CCmdAudBase : public CCommand {
public:
    BOOL Prepare(CSelection* selection, CDuperSwapper* journal) override;

protected:
    ITimeServer* m_tempoMap = nullptr;
    IAudioDocument* m_audioDoc = nullptr;
    std::int32_t m_fromSamples = 0;
    std::int32_t m_thruSamples = 0;
};

// The text of the audio engine's last failing status (the status word is
// left as it is); false when no failure is recorded.
bool FormatLastAudioError(std::u16string* text);
