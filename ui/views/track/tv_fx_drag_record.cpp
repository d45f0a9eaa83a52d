/*
 * Builds and checks the byte record of an effect drag: the writer stamps it with this process's
 * token, and the reader compares that stamp before anyone uses the chain address inside.
 */
#include "ui/views/track/tv_fx_drag_record.h"

#include <cstring>
#include <random>

std::uint64_t FxDragProcessToken() {
    static const std::uint64_t token = [] {
        std::random_device source;
        std::uint64_t value = 0;
        // Zero is drawn again, so a zeroed record can never match a real token.
        while (value == 0)
            value = (static_cast<std::uint64_t>(source()) << 32) ^ source();
        return value;
    }();
    return token;
}

std::vector<std::uint8_t> WriteFxDragRecord(IFxChain* chain, int position, int kind, const PlugInRef& ref,
                                            bool notSynthHost) {
    TVFxDragRecord record;
    record.process = FxDragProcessToken();
    record.chain = reinterpret_cast<std::uintptr_t>(chain);
    record.position = position;
    record.kind = kind;
    record.ref = ref;
    record.notSynthHost = notSynthHost ? 1 : 0;
    std::vector<std::uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

bool ReadFxDragRecord(const std::uint8_t* data, std::size_t size, TVFxDragRecord* out) {
    if (!data || size != sizeof(TVFxDragRecord))
        return false;
    TVFxDragRecord record;
    // Copied into a local because the bytes may not be aligned for the struct, and the token is
    // checked before out changes.
    std::memcpy(&record, data, sizeof record);
    if (record.process != FxDragProcessToken())
        return false;
    *out = record;
    return true;
}
