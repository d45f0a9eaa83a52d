// IPlugInListHost: what the lists of installed plug-ins need from the layers above them: the
// offline apply commands of audio and MIDI effects, the selection and transport tests that
// enable them, the text of the audio engine's last failure and a notification of every open
// document. The command library installs one at start-up; without it nothing can be applied
// and no plug-in can be excluded. User-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/unknown.h"

class CBaseDocument;
class CCommand;

class IPlugInListHost {
public:
    // True while the transport records.
    virtual bool IsRecording() = 0;
    // The document's selection holds events (audio effects), or tracks or events (MIDI effects).
    virtual bool HasSelectedEvents(CBaseDocument* document) = 0;
    virtual bool HasSelectedTracksOrEvents(CBaseDocument* document) = 0;
    // The apply command for a created audio filter or MIDI effect (the command takes its own
    // reference); null when none can be made.
    virtual CCommand* CreateAudioFilterCommand(IUnknown* filter, const CLSID& clsid,
                                               std::uint32_t commandId) = 0;
    virtual CCommand* CreateMidiFilterCommand(IUnknown* effect, const CLSID& clsid,
                                              std::uint32_t commandId) = 0;
    // Runs the command on the document's selection; a command that ran and is done goes onto
    // the document's undo history, any other is deleted. The host owns the command from here.
    virtual void RunCommand(CBaseDocument* document, CCommand* command) = 0;
    // Deletes a command that is not run.
    virtual void DeleteCommand(CCommand* command) = 0;
    // The text of the audio engine's last failing status; false when there is none.
    virtual bool FormatLastAudioError(std::u16string* text) = 0;
    // Sends every open document an update with the hint and argument.
    virtual void NotifyAllDocuments(std::uint32_t hint, std::intptr_t argument) = 0;

protected:
    ~IPlugInListHost() = default;
};
