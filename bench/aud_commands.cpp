// Normalize over ten minutes of 16-bit stereo at 44.1 kHz: the whole
// command (the selection's journal, the walk into a work list, the effect
// writing a new file, the swap) against the bare normalize effect over the
// same clip. Goal: the command within 1.2 times the bare effect. Everything
// reads through the system cache.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/data/aud_config.h"
#include "audio/data/aud_document.h"
#include "audio/data/aud_event.h"
#include "audio/data/aud_event_imp.h"
#include "audio/data/aud_event_layer.h"
#include "audio/data/aud_event_list.h"
#include "audio/data/aud_fx_gain.h"
#include "audio/data/aud_track.h"
#include "audio/data/file_ref.h"
#include "audio/data/riff_wave_file.h"
#include "model/events/audio_event_layer.h"
#include "model/events/event.h"
#include "model/seq/seq.h"
#include "model/seq/track.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "tests/audio/data/aud_document_factory.h"
#include "tests/support/fake_project_document.h"
#include "ui/commands/cmd_aud_gain.h"
#include "ui/commands/selection.h"

namespace {

// Times normalizing one long clip in two ways, through the effect alone and through the full edit
// command, on a single shared fixture. The fixture writes a source wave, builds a sequence with
// one track, stream and clip, and selects the clip; a null stream marks a failed set-up, which
// both benchmarks test first. Each pass has to start with the clip on its source file and leave
// the audio folder empty: the effect benchmark puts the saved regions back itself, the command
// benchmark relies on undo. That resetting happens with the clock paused.
constexpr std::int32_t kNormRate = 44100;
constexpr std::int32_t kNormFrames = 10 * 60 * kNormRate;
constexpr std::int32_t kNormBlock = 32768;

struct NormalizeBench {
    std::filesystem::path root;
    std::u16string source;
    std::unique_ptr<file_ref_test::ScopedAudioDocumentFactory> documents;
    CSeq* seq = nullptr;
    vexil_test::FakeProjectDocument document;
    std::unique_ptr<CTrkEvtSelection> selection;
    // Null when the set-up did not finish; Clip() dereferences it, so test it first.
    CStream* stream = nullptr;

    NormalizeBench() {
        const char* base = std::getenv("VEXIL_TEST_TMP");
        root = base != nullptr && *base != '\0' ? std::filesystem::path(base)
                                                : std::filesystem::temp_directory_path();
        root /= "aud-commands-" + std::to_string(::getpid());
        std::filesystem::create_directories(root / "audio");
        source = platform::text::fromUtf8((root / "source.wav").string());
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kNormRate;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = kNormRate * 4;
        format.wBitsPerSample = 16;
        CRiffWaveFile file;
        file.Open(source.c_str(), kWaveCreate, 4, kNormFrames);
        file.SetFormat(&format);
        std::vector<std::int16_t> block(std::size_t(kNormBlock) * 2);
        // 7919 and 20000 share no factor, so 20000 samples in a row within the block take each
        // value from -10000 to 9999 once: i = 0 gives -10000, i = 1 gives -2081. The peak stays
        // below a third of full scale, which leaves gain to apply.
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<std::int16_t>((i * 7919) % 20000 - 10000);
        // 26,460,000 frames make 807 full blocks and a last one of 16,224, which min cuts to size.
        for (std::int32_t at = 0; at < kNormFrames; at += kNormBlock)
            file.Write(block.data(), std::min(kNormBlock, kNormFrames - at));
        file.Close();
        GetAudConfig().readCache = 1;
        SetAudioEventLayer(&GetAudEventLayer());
        documents = std::make_unique<file_ref_test::ScopedAudioDocumentFactory>(
            platform::text::fromUtf8((root / "audio").string()), 10);
        seq = CSeq::CreateDefault();
        if (!seq)
            return;
        document.seq = seq;
        selection = std::make_unique<CTrkEvtSelection>(seq, &document);
        document.selection = selection.get();
        documents->topologies.front()->tracks.push_back(1);
        CTrack* track = CTrack::CreateTrack(seq, 1, -1, 1);
        stream = track ? CStream::CreateStream(track, 0, CStream::kTrackStream) : nullptr;
        CAudEvent* clip = CAudEvent::Create();
        CRegion block0;
        if (!stream || !clip || block0.BindToFile(AudioDoc(), source.c_str()) != 1) {
            CAudEvent::Delete(clip);
            stream = nullptr;
            return;
        }
        clip->GetImp()->SetBlocks({block0});
        stream->InsertEvent(0, CEvent(*clip));
        CAudEvent::Delete(clip);
        selection->SelectEvent(stream, 0);
        selection->SelectTrackId(1, TRUE);
        CXTime from(seq->GetTimeServer(), std::int32_t{0});
        CXTime thru(seq->GetTimeServer(), std::int32_t{0});
        thru.SetSamples(kNormFrames, kNormRate);
        selection->SetFromThru(from, thru);
    }
    // Takes the set-up down in dependency order: the history's commands, the selection built on
    // seq, seq itself, then the document factory. The folder goes last, after the objects that
    // worked with its files.
    ~NormalizeBench() {
        document.history.Clear();
        selection.reset();
        if (seq)
            CSeq::Destroy(seq);
        documents.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    CAudDocument* AudioDoc() { return dynamic_cast<CAudDocument*>(seq->GetAudioDocument()); }
    CAudEvent* Clip() {
        CEvent* event = stream->GetEvent(0);
        return event ? dynamic_cast<CAudEvent*>(event->GetAudioEvent()) : nullptr;
    }
    // Empties only the "audio" subfolder; source.wav lies one level up and survives for the next
    // pass. A file that cannot be removed is skipped without an exception.
    void ClearAudioFolder() {
        std::error_code ec;
        for (const auto& item : std::filesystem::directory_iterator(root / "audio", ec))
            std::filesystem::remove(item.path(), ec);
    }
};

// Built on the first call and kept until the process exits, so the ten-minute file is written
// once. Both benchmarks call it ahead of their loops, which keeps the set-up out of the timing.
NormalizeBench& Bench() {
    static NormalizeBench bench;
    return bench;
}

void BM_NormalizeEffectStereo16(benchmark::State& state) {
    NormalizeBench& bench = Bench();
    CAudEvent* clip = bench.stream ? bench.Clip() : nullptr;
    if (!clip) {
        state.SkipWithError("set-up failed");
        return;
    }
    // Copies of the source regions, taken before the first pass: without them a second pass would
    // work on the output of the first, whose file has been deleted by then.
    std::vector<CRegion> original;
    for (std::int32_t b = 0; b < clip->GetImp()->GetBlockCount(); ++b)
        original.push_back(clip->GetImp()->GetBlock(b));
    CAudTrack list;
    list.SetDocument(bench.AudioDoc());
    for (auto _ : state) {
        state.PauseTiming();
        clip->GetImp()->SetBlocks(original);
        list.ClearEvents();
        list.InsertEvent(0, clip, nullptr, nullptr, false);
        CAudFxNormalize effect;
        state.ResumeTiming();
        if (!effect.ApplyToTrackRange(&list, u"bench", 0, kNormFrames)) {
            state.SkipWithError("apply failed");
            break;
        }
        state.PauseTiming();
        bench.ClearAudioFolder();
        state.ResumeTiming();
    }
    // Also reached after a failed pass. The clip belongs to the shared fixture, so it gets its
    // source regions back before the command benchmark uses it.
    list.ClearEvents();
    list.SetDocument(nullptr);
    clip->GetImp()->SetBlocks(original);
    bench.ClearAudioFolder();
    state.SetBytesProcessed(state.iterations() * std::int64_t{kNormFrames} * 4);
}

void BM_NormalizeCommandStereo16(benchmark::State& state) {
    NormalizeBench& bench = Bench();
    if (!bench.stream) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        auto* command = new CCmdAudNormalize;
        if (!command->Do(bench.selection.get())) {
            delete command;
            state.SkipWithError("command failed");
            break;
        }
        // A command that reports success but writes nothing would show up as a very fast pass, so
        // the folder is checked, off the clock.
        state.PauseTiming();
        if (std::filesystem::is_empty(bench.root / "audio")) {
            delete command;
            state.SkipWithError("the command wrote no file");
            break;
        }
        // From Push on the command is the history's, while the exits above delete it themselves.
        // Undo has to come before Clear, which drops the command that knows how to restore the
        // clip, and the files go only after both.
        bench.document.history.Push(command);
        bench.document.history.Undo();
        bench.document.history.Clear();
        bench.ClearAudioFolder();
        state.ResumeTiming();
    }
    bench.ClearAudioFolder();
    state.SetBytesProcessed(state.iterations() * std::int64_t{kNormFrames} * 4);
}

}  // namespace

// Wall time includes waiting for the disk, which CPU time would miss. Five fixed passes give each
// benchmark the same 529,200,000 bytes of source audio.
BENCHMARK(BM_NormalizeEffectStereo16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_NormalizeCommandStereo16)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
