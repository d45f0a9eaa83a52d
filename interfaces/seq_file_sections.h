// ISeqFileSections: the sections of a saved project that subsystems above the
// data model own (MIDI echo, system-exclusive banks, drum maps and
// destinations, the audio data with its saved outputs and buses, the video
// list, the remote-control assignments) and the finishing of loaded streams.
// The project's chunk frames each section and calls the owner in a fixed
// order; app/ registers one implementation at start-up. User-interface thread.
#pragma once

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/system/win_scalars.h"

class CSeq;
struct IStream;

class ISeqFileSections {
public:
    enum Section : std::uint32_t {
        kMidiEcho = 0,      // the echo settings record
        kSysxBanks = 1,     // system-exclusive banks by number
        kDrumMaps = 2,      // drum maps of the MIDI host's output routers
        kDestinations = 3,  // the MIDI host's destinations object
        kAudio = 4,         // the audio data of the project's audio document
        kRemoteControl = 5, // remote-control assignments
        kVideo = 6,         // the video list's entries
        kSavedOutputs = 7,  // the audio outputs saved with the project
        kSavedBuses = 8,    // the audio buses saved with the project
        kSectionCount = 9
    };

    // Writes (writing TRUE) or reads the body of one section at the stream's
    // position. On load the stream holds exactly `length` bytes of the body
    // from its position on; reading past them is a damaged file. Sections
    // that report a file result put it in *fileResult (21: success; the
    // caller starts it at 21).
    virtual HRESULT ExchangeSection(CSeq* seq, Section section, IStream* stream, BOOL writing,
                                    std::uint64_t length, std::int32_t* fileResult) = 0;
    // After every section was read: the streams that were loaded are bound
    // and finished by their owners.
    virtual HRESULT FinishLoadedStreams(CSeq* seq) = 0;

protected:
    ~ISeqFileSections() = default;
};
