// The records by which a mixer stream asks an audio clip for its frames and
// receives them piece by piece. The stream fills the read request; the clip
// reader hands each piece to the stream's callback in a delivery record.
// Both live on the stream's thread for the length of one read.
#pragma once

#include <cstddef>
#include <cstdint>

struct IStreamingFile;

struct StreamReadRequest {
    // Frame position added to clip positions in the delivery records.
    std::int32_t basePosition = 0;
    // Width of the delivered samples; the memory path sets it to 32 (floats).
    std::int32_t sampleBits = 16;
    // Channels of the delivered frames; a mono clip rendered as stereo sets 2.
    std::int32_t sourceChannels = 1;
    // Channels the stream mixes into.
    std::int32_t outputChannels = 2;
    // The stream's own context for its callback; the reader never touches it.
    void* context = nullptr;
};

struct StreamDeliveryRecord {
    StreamReadRequest* request = nullptr;
    IStreamingFile* stream = nullptr;  // null for frames rendered from memory
    std::int32_t framesBefore = 0;     // delivered earlier in this piece's run
    std::int32_t framesRequested = 0;
    std::int32_t framesInPiece = 0;
    const void* pieceData = nullptr;
    void* destination = nullptr;
    float* floatBuffer = nullptr;
    std::int32_t position = 0;  // base position + clip position of the first frame
};

static_assert(offsetof(StreamDeliveryRecord, stream) == sizeof(void*));
static_assert(offsetof(StreamDeliveryRecord, framesBefore) == 2 * sizeof(void*));
static_assert(offsetof(StreamDeliveryRecord, pieceData) == 2 * sizeof(void*) + 16);
static_assert(offsetof(StreamDeliveryRecord, position) == 5 * sizeof(void*) + 16);

// Answers the frames it took; a negative answer stops a file's delivery.
using StreamDeliveryCallback = std::int32_t (*)(StreamDeliveryRecord* record);
