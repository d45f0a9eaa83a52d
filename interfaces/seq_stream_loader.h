// ISeqStreamLoader: the Standard MIDI File reader as the MIDI engine reaches
// it to fill a plug-in's private project from a stream. The file side
// implements it and registers it at start-up; the reader runs on the caller's
// thread, one load at a time.
#pragma once

#include <cstdint>

class CSeq;
struct IStream;

class ISeqStreamLoader {
public:
    // Reads the stream from its current position into the project; the file
    // result (21 a clean load, below 9 a failure, any other a warning).
    virtual std::int32_t LoadFromStream(CSeq* seq, IStream* stream) = 0;

protected:
    ~ISeqStreamLoader() = default;
};
