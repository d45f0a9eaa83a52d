// A project of many audio tracks for the mixdown benchmarks: one stereo
// 16-bit take of `frames` frames written under home/media and placed at the
// start of each of `tracks` new tracks through the interchange-file import,
// in a new project whose audio folder is home/audio and whose tracks connect
// as the program's do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/track_connection_factory.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_omf_import_audio.h"
#include "files/omf_import.h"
#include "model/seq/seq.h"
#include "model/seq/seq_services.h"
#include "platform/system/text.h"
#include "tests/support/omf_test_files.h"

namespace bench_project {

// False when a clip could not be placed.
inline bool AddSharedTakeTracks(CSeq* seq, const std::filesystem::path& home, int tracks, std::int32_t frames,
                                std::int32_t rate) {
    const std::filesystem::path take = home / "media" / "take.wav";
    test_omf::Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(frames) * 4);
    for (std::int64_t k = 0; k < std::int64_t{frames} * 2; ++k) {
        const auto v = static_cast<std::uint16_t>((k * 53) % 20000 - 10000);
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    const test_omf::Bytes wave = test_omf::makeWave(2, static_cast<std::uint32_t>(rate), 16, bytes);
    std::ofstream(take, std::ios::binary)
        .write(reinterpret_cast<const char*>(wave.data()), static_cast<std::streamsize>(wave.size()));
    for (int t = 0; t < tracks; ++t) {
        OmfClipPlacement clip;
        clip.channels = 2;
        clip.wavePath = platform::text::fromUtf8(take.string());
        clip.trackIndex = t;
        clip.position = 0;
        clip.start = 0;
        clip.length = frames;
        clip.trackName = platform::text::fromUtf8("track " + std::to_string(t + 1));
        if (GetAudOmfImportAudio().AddClip(seq, clip) != S_OK)
            return false;
    }
    return true;
}

// The new project (the caller destroys it); `built` false when a clip could
// not be placed. `rate` receives the project's sample rate and `frames` the
// take's length of `seconds`.
inline CSeq* NewSharedTakeProject(const std::filesystem::path& home, int tracks, double seconds, bool* built,
                                  std::int32_t* rate, std::int32_t* frames) {
    CSeq* seq = CSeq::CreateDefault();
    auto* document = dynamic_cast<CAudDocument*>(seq->GetAudioDocument());
    document->SetAudioFolder(platform::text::fromUtf8((home / "audio").string()).c_str());
    SetTrackMidiConnectionFactory(&app::TrackConnectionFactory());
    *rate = document->GetSampleRate();
    *frames = static_cast<std::int32_t>(seconds * *rate);
    *built = AddSharedTakeTracks(seq, home, tracks, *frames, *rate);
    return seq;
}

}  // namespace bench_project
