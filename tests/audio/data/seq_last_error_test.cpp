// The project model and the audio side share one last-error word: a failure
// the model leaves is what the audio error query reports, once.
#include <gtest/gtest.h>

#include <cstdint>

#include "audio/data/aud_error.h"
#include "audio/data/last_audio_error.h"
#include "model/seq/seq_services.h"

namespace {

TEST(SeqLastErrorWord, AModelFailureIsTakenOnceByTheAudioErrorQuery) {
    constexpr auto kOutOfMemory = static_cast<HRESULT>(0x8007000Eu);
    SetSeqLastError(kOutOfMemory);
    EXPECT_EQ(PeekLastAudioError(), kOutOfMemory);
    std::int32_t code = -1;
    HRESULT status = 0;
    EXPECT_EQ(GetLastAudioError(&code, &status), 8);
    EXPECT_EQ(code, 14);
    EXPECT_EQ(status, kOutOfMemory);
    EXPECT_EQ(GetLastAudioError(nullptr, nullptr), 0);
    EXPECT_EQ(GetSeqLastError(), S_OK);
}

TEST(SeqLastErrorWord, AnAudioFailureIsSeenByTheModelAndClearedByIt) {
    SetLastAudioError(E_POINTER);
    EXPECT_EQ(GetSeqLastError(), E_POINTER);
    SetSeqLastError(S_OK);
    EXPECT_EQ(GetLastAudioError(nullptr, nullptr), 0);
}

}  // namespace
