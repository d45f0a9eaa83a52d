/*
 * Copies the rest of a COM stream into memory, runs the project reader on that copy, then moves
 * the stream back from its end to where the reader stopped.
 */
#include "files/midi_stream_loader.h"

#include <cstdint>
#include <vector>

#include "files/project_file.h"
#include "foundation/persist/mem_stream_file.h"
#include "platform/com/stream.h"

namespace {

class CMidiFileStreamLoader final : public ISeqStreamLoader {
public:
    std::int32_t LoadFromStream(CSeq* seq, IStream* stream) override {
        if (!seq || !stream)
            return kFileResultFailed;
        ULARGE_INTEGER start{};
        LARGE_INTEGER none{};
        if (FAILED(stream->Seek(none, STREAM_SEEK_CUR, &start)))
            return kFileResultReadFailed;
        // The stream's rest, read in blocks (its size need not be known).
        std::vector<std::uint8_t> bytes;
        constexpr ULONG kBlock = 64 * 1024;
        for (;;) {
            const std::size_t had = bytes.size();
            bytes.resize(had + kBlock);
            ULONG got = 0;
            const HRESULT hr = stream->Read(bytes.data() + had, kBlock, &got);
            // Cuts the block's unfilled tail, which would otherwise reach the reader as zero
            // bytes.
            bytes.resize(had + got);
            if (FAILED(hr))
                return kFileResultReadFailed;
            // A short block counts as the end; exactly 128 KiB takes a third read that gets 0
            // bytes.
            if (got < kBlock)
                break;
        }
        CMemStreamFile file(std::move(bytes));
        // The leading :: is needed: inside the class the bare name finds this method.
        const std::int32_t result = ::LoadFromStream(seq, &file);
        // The stream is left just after what the reader took.
        std::uint64_t used = 0;
        file.GetPosition(&used);
        LARGE_INTEGER to{};
        // The copy's positions count from 0, so start 100 and used 40 give 140.
        to.QuadPart = static_cast<std::int64_t>(start.QuadPart + used);
        stream->Seek(to, STREAM_SEEK_SET, nullptr);
        return result;
    }
};

}  // namespace

ISeqStreamLoader& GetMidiFileStreamLoader() {
    static CMidiFileStreamLoader loader;
    return loader;
}
