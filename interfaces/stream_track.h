// IStreamTrack: what an event stream needs of the track that holds it: the
// track as the stream's parent container, its id, special flag and kind, its
// list of streams, its busy mark, its cached event total, and its project's
// time server, audio bridge and envelope services. The track implements it; user-interface thread, inside the edit
// bracket.
#pragma once

#include <cstdint>

class CBaseSeqCont;
class CStream;
class ISeqAudBridge;
class IStreamProject;
struct ITimeConvert;
struct CSeqContSpinWords;

class IStreamTrack {
public:
    // The track itself as a container of the project tree; its parent is the
    // project sequence.
    virtual CBaseSeqCont* GetTrackContainer() = 0;
    // The time server of the track's project (not counted).
    virtual ITimeConvert* GetProjectConverter() = 0;
    // The track's busy mark words (the stream layer guards the list with them).
    virtual CSeqContSpinWords* GetBusyWords() = 0;
    // The audio bridge of the track's project, or null.
    virtual ISeqAudBridge* GetSeqAudBridge() = 0;
    // The project's services for stream envelopes, or null (not counted).
    virtual IStreamProject* GetStreamProject() = 0;
    // The track's id (its key in the project).
    virtual std::int32_t GetTrackId() = 0;
    // The special track (one per project, id 2047).
    virtual bool IsSpecialTrack() = 0;
    // An audio track: not special, and its strip plays no MIDI port.
    virtual bool IsAudioTrack() = 0;
    // The track's container state word 1, 2 or 3 (0 for any other number);
    // copies and exchanges of its streams read word 3.
    virtual std::uint32_t GetStateWord(int number) = 0;

    // The stream list. AddStream inserts at index (-1 appends) and gives 1,
    // or 0 when the stream cannot be entered.
    virtual int AddStream(std::int32_t index, CStream* stream) = 0;
    virtual void RemoveStream(CStream* stream) = 0;
    virtual void RemoveStreamAt(std::int32_t index) = 0;
    virtual std::int32_t GetStreamCount() = 0;
    virtual CStream* GetStreamAt(std::int32_t index) = 0;

    // Marks the cached total number of events of the track as stale.
    virtual void InvalidateTotalEventCount() = 0;

protected:
    ~IStreamTrack() = default;
};
