// A memory stream seen as a CFile, for writing a piano roll's state and reading it back.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/persist/legacy_file.h"
#include "platform/com/memory_stream.h"
#include "platform/com/stream.h"

namespace pr_window_test {

// A memory stream seen as a CFile, rewound for reading.
struct PrsStream {
    IStream* stream = nullptr;
    std::unique_ptr<CFile> file;
    PrsStream() {
        CreateStreamOnHGlobal(nullptr, TRUE, &stream);
        file = std::make_unique<CFile>(stream);
    }
    ~PrsStream() {
        file.reset();
        stream->Release();
    }
    void Rewind() {
        LARGE_INTEGER zero{};
        stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    }
    std::uint32_t Size() {
        STATSTG st{};
        stream->Stat(&st, STATFLAG_NONAME);
        return static_cast<std::uint32_t>(st.cbSize.QuadPart);
    }
    void Patch(std::uint32_t at, std::int32_t v) {
        LARGE_INTEGER pos{};
        pos.QuadPart = at;
        stream->Seek(pos, STREAM_SEEK_SET, nullptr);
        stream->Write(&v, 4, nullptr);
        Rewind();
    }
};

}  // namespace pr_window_test
