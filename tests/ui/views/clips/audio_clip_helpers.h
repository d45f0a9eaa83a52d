// Test helper: an audio clip over a quiet mono WAVE file (44.1 kHz) written into a folder, on a
// track from a time for a number of quarter notes (100 a minute: 26460 samples each).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "audio/data/aud_event.h"
#include "model/events/event.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "model/time/xtime.h"
#include "platform/system/text.h"
#include "tests/support/clip_streams.h"
#include "tests/support/sound_signals.h"

namespace clip_project {

inline constexpr std::int64_t kAudioSamplesPerQuarter = 26460;

// An audio clip of the sound (written to the file) on the track from a time, `quarters` long
// (-1: as long as the sound).
inline CStream* SoundAudioClip(CTrack* track, const std::filesystem::path& file, double at,
                               const platform::SoundBuffer& sound, double quarters = -1) {
    if (quarters < 0)
        quarters = static_cast<double>(sound.frames()) / kAudioSamplesPerQuarter;
    vexil_test::WriteWave16(file, sound);
    CStream* s = CStream::CreateStream(track, 0, CStream::kTrackStream);
    EXPECT_NE(s, nullptr);
    if (!s)
        return nullptr;
    CAudEvent* audio = CAudEvent::Create();
    CRegion block;
    EXPECT_EQ(block.BindToFile(nullptr, platform::text::fromUtf8(file.string()).c_str()), 1);
    audio->GetImp()->SetBlocks({block});
    CEvent wave(*audio);
    CAudEvent::Delete(audio);
    ITimeConvert* conv = s->GetConverter();
    const CXTime start(conv, static_cast<std::int64_t>(at * kQuarterTicks));
    s->SetOffset(start);
    wave.SetTime(start);
    EXPECT_EQ(s->InsertEvent(0, wave), 1);
    s->SetStart(CXTime(conv, std::int64_t{0}));
    s->SetLength(CXTime(conv, static_cast<std::int64_t>(quarters * kQuarterTicks)), 0);
    vexil_test::AttachNewClip(s, -1);
    EXPECT_EQ(s->GetStreamClass(), CStream::kClassAudio);
    return s;
}

inline CStream* QuietAudioClip(CTrack* track, const std::filesystem::path& file, double at, double quarters) {
    platform::SoundBuffer sound;
    sound.samples.assign(static_cast<std::size_t>(quarters * kAudioSamplesPerQuarter), 0.25f);
    return SoundAudioClip(track, file, at, sound, quarters);
}

}  // namespace clip_project
