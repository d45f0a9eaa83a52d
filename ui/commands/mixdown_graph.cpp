/*
 * Turns a mixdown's settings into what a file renderer has to be told: the wave format, the target
 * paths and, for broadcast WAVE, a descriptive record. The format follows from the widest source,
 * kept or reduced by the channel format setting; the paths follow from the source's node name and
 * a running output number. The functions keep no state of their own. The one value carried from
 * renderer to renderer is the caller's counter, so AssignFileTargets needs the same counter
 * throughout a bounce or the numbers repeat.
 */
#include "ui/commands/mixdown_graph.h"

#include <algorithm>
#include <string_view>

#include "audio/data/broadcast_wave.h"
#include "audio/data/status/last_audio_error.h"
#include "audio/graph/surround_config.h"
#include "audio/media/render/wav_file_renderer.h"
#include "interfaces/audio_processor.h"
#include "interfaces/audio_renderer.h"
#include "interfaces/topology_manager.h"
#include "platform/media/media_sample.h"

std::int32_t MixdownRendererKind(std::int32_t fileType) {
    switch (fileType) {
    case 4:
        return kMixdownRendererWindowsMedia;
    case 5:
        return kMixdownRendererMp3;
    default:
        return kMixdownRendererWave;
    }
}

std::int32_t MixdownChannelsFor(const BOUNCE_SETTINGS& settings, std::int32_t n) {
    switch (settings.ChannelFormat) {
    case BOUNCE_SETTINGS::kMono:
        return 1;
    case BOUNCE_SETTINGS::kStereo:
        return 2;
    case BOUNCE_SETTINGS::kSplit:
        return n;
    case BOUNCE_SETTINGS::kAsSource:
        // Fewer than three channels pass unchanged to any destination. A wider source keeps its
        // width only in files: six channels stay 6 with kToFiles and become 2 otherwise.
        return n < 3 || settings.Destination == BOUNCE_SETTINGS::kToFiles ? n : 2;
    default:
        return n;
    }
}

WAVEFORMATEXTENSIBLE BuildMixdownFormat(const BOUNCE_SETTINGS& settings, std::int32_t maxChannels,
                                        const CSurroundConfig* config) {
    WAVEFORMATEXTENSIBLE f{};
    const std::int32_t channels = MixdownChannelsFor(settings, maxChannels);
    f.Format.wFormatTag = WAVE_FORMAT_PCM;
    f.Format.nChannels = static_cast<std::uint16_t>(channels);
    f.Format.nSamplesPerSec = static_cast<std::uint32_t>(settings.SampleRate);
    f.Format.wBitsPerSample = static_cast<std::uint16_t>(settings.BitDepth);
    // The bits are rounded up to whole bytes before the channels are multiplied in: 24 bits in
    // stereo give 31 / 8 = 3 bytes, times 2 = 6 per frame.
    f.Format.nBlockAlign = static_cast<std::uint16_t>((settings.BitDepth + 7) / 8 * channels);
    // Needs the block size and rate set above: 6 bytes at 48000 frames make 288000 bytes per
    // second.
    f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * f.Format.nSamplesPerSec;
    f.Format.cbSize = 0;
    if (channels > 2 || settings.ExtensibleFormat != 0) {
        // 22 is the number of bytes WAVEFORMATEXTENSIBLE adds after its WAVEFORMATEX part, so it
        // has to change together with the tag.
        f.Format.cbSize = 22;
        f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
        f.wValidBitsPerSample = f.Format.wBitsPerSample;
        std::uint32_t mask = 0;
        // Without a configuration the loop does not run and the mask stays 0, which assigns no
        // speaker positions. A failed lookup skips that channel alone; the later ones are still
        // asked.
        for (std::int32_t i = 0; config && i < channels; ++i) {
            std::uint32_t speaker = 0;
            if (SUCCEEDED(config->GetChannelSpeaker(static_cast<std::uint32_t>(i), &speaker)))
                mask |= SpeakerIndexToChannelMask(speaker);
        }
        f.dwChannelMask = mask;
        f.SubFormat = MEDIASUBTYPE_PCM;
    }
    return f;
}

HRESULT BuildMixdownFormat(const BOUNCE_SETTINGS& settings, ITopologyManager* topology,
                           WAVEFORMATEXTENSIBLE* format) {
    if (!topology || !format)
        return E_POINTER;
    // Starting at 0 still gives a usable count for an empty source list in mono (1) and stereo
    // (2), which ignore the width.
    std::int32_t widest = 0;
    for (const std::int32_t id : settings.Sources) {
        // The topology keeps the node; the pointer is not counted.
        IAudioProcessor* node = nullptr;
        std::int32_t kind = 0;
        HRESULT hr = topology->GetNode(id, &node, &kind);
        if (FAILED(hr))
            return hr;
        if (!node)
            return E_POINTER;
        std::uint32_t channels = 0;
        hr = node->GetOutputChannels(0, &channels);
        if (FAILED(hr))
            return hr;
        // The widest source decides for all: sources of 1, 2 and 6 channels hand 6 to the format.
        // The caller's format is written after the loop, so a failing source leaves it untouched.
        widest = std::max(widest, static_cast<std::int32_t>(channels));
    }
    *format = BuildMixdownFormat(settings, widest, topology->GetSurroundConfigPtr());
    return S_OK;
}

// Replaces one code unit by one, so the length stays. Dots and slashes are outside the kept set,
// which stops a node name from adding a folder or an extension: "Bass/DI 1.2" becomes "Bass_DI
// 1_2". Different names can end up equal, as "A/B" and "A:B" both give "A_B".
std::u16string SanitizeFileName(const std::u16string& name) {
    static constexpr std::u16string_view kKept = u" $%'-_@~`!(){}^#&+,;=[]";
    std::u16string out = name;
    for (char16_t& c : out) {
        const bool alnum = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') ||
                           (c >= u'A' && c <= u'Z');
        if (!alnum && kKept.find(c) == std::u16string_view::npos)
            c = u'_';
    }
    return out;
}

namespace {

std::u16string MixdownNumberText(std::int32_t n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// Where a suffix goes in a path without "*": before the extension of the
// file part, or at the end when it has none.
std::size_t SuffixPlace(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"/\\");
    const std::size_t fileStart = slash == std::u16string::npos ? 0 : slash + 1;
    const std::size_t dot = path.find_last_of(u'.');
    // A dot inside a folder name is no extension: in "/a.b/mix" the dot is at 2 and the file
    // starts at 5, so the suffix goes to the end. A file name that only begins with a dot counts
    // as having no extension either.
    if (dot == std::u16string::npos || dot <= fileStart)
        return path.size();
    return dot;
}

}  // namespace

HRESULT MakeBounceFileName(std::u16string* result, const std::u16string& path,
                           ITopologyManager* topology, const BOUNCE_SETTINGS& settings,
                           std::int32_t sourceId, std::int32_t index) {
    if (!result)
        return E_POINTER;
    std::u16string suffix;
    // The whole mix is not named after a node, so only the other source kinds need the topology
    // here.
    if (settings.SourceKind != BOUNCE_SETTINGS::kWholeMix) {
        if (!topology)
            return E_POINTER;
        std::u16string name;
        const HRESULT hr = topology->GetNodeName(sourceId, &name);
        if (FAILED(hr))
            return hr;
        suffix = u"-" + SanitizeFileName(name);
    }
    const bool oneSource =
        settings.SourceKind == BOUNCE_SETTINGS::kWholeMix || settings.Sources.size() < 2;
    const bool split = settings.ChannelFormat == BOUNCE_SETTINGS::kSplit;
    // The number keeps outputs apart even where two node names sanitize to the same text. The
    // index counts from 0 and the name from 1: index 1 for node "Drums" among several sources
    // turns "mix*.wav" into "mix-Drums-2.wav".
    if (!oneSource || split)
        suffix += u"-" + MixdownNumberText(index + 1);

    std::u16string out;
    if (path.find(u'*') != std::u16string::npos) {
        // A "*" in a folder part is replaced too. For an unsplit whole mix the suffix is empty, so
        // the star just vanishes and "mix*.wav" becomes "mix.wav".
        for (const char16_t c : path) {
            if (c == u'*')
                out += suffix;
            else
                out += c;
        }
    } else if (!oneSource || split) {
        // Several outputs: without a place for the suffix they would all
        // write the same file.
        out = path;
        out.insert(SuffixPlace(path), suffix);
    } else {
        // A single unsplit output needs no number to stay apart, so the path is used as given and
        // a node name in the suffix is dropped.
        out = path;
    }
    *result = std::move(out);
    return S_OK;
}

HRESULT AssignFileTargets(IAudioRenderer* renderer, ITopologyManager* topology,
                          const BOUNCE_SETTINGS& settings, const std::u16string& audioFolder,
                          std::int32_t sourceId, std::int32_t* counter) {
    if (!renderer)
        return E_INVALIDARG;
    if (!counter)
        return E_POINTER;
    const bool temporary = settings.FileType == 3 || settings.FileType == 6;
    std::u16string path = settings.FileName;
    if (temporary && !audioFolder.empty()) {
        const std::size_t slash = path.find_last_of(u"/\\");
        const std::u16string file = slash == std::u16string::npos ? path : path.substr(slash + 1);
        path = audioFolder + u"/" + file;
    }
    std::int32_t outputs = 1;
    if (settings.ChannelFormat == BOUNCE_SETTINGS::kSplit) {
        if (!topology)
            return E_POINTER;
        IAudioProcessor* node = nullptr;
        HRESULT hr = topology->GetNode(sourceId, &node, nullptr);
        if (FAILED(hr))
            return hr;
        if (!node)
            return E_POINTER;
        std::uint32_t channels = 0;
        if (FAILED(hr = node->GetOutputChannels(0, &channels)))
            return hr;
        outputs = static_cast<std::int32_t>(channels);
    }
    // Two numberings run side by side: the renderer counts its own outputs from 0, the names count
    // across renderers. With the counter at 2, a stereo split sets outputs 0 and 1 to names ending
    // in "-3" and "-4" and leaves the counter at 4. A failure returns before the counter moves.
    for (std::int32_t i = 0; i < outputs; ++i) {
        std::u16string name;
        HRESULT hr = MakeBounceFileName(&name, path, topology, settings, sourceId, *counter + i);
        if (FAILED(hr))
            return hr;
        if (temporary)
            name += u".TMP.WAV";
        // Only an empty path without a temporary ending gets here with no name; that output is
        // skipped but still counted.
        if (name.empty())
            continue;
        if (FAILED(hr = renderer->SetFileName(static_cast<std::uint32_t>(i), name.c_str())))
            return hr;
    }
    *counter += outputs;
    return S_OK;
}

HRESULT ConfigureMixdownRenderer(IAudioRenderer* renderer, const BOUNCE_SETTINGS& settings,
                                 const MixdownBroadcastSource& source) {
    if (renderer == nullptr)
        return E_INVALIDARG;
    if (renderer->GetRendererType() != static_cast<std::uint32_t>(kMixdownRendererWave) || settings.FileType != 2)
        return S_OK;
    // The file name's stem: after the last folder separator, before the last dot.
    std::u16string description = source.projectPath;
    if (const std::size_t slash = description.find_last_of(u"/\\"); slash != std::u16string::npos)
        description.erase(0, slash + 1);
    // Only the last dot ends the stem, so "/songs/Demo.v2.prj" gives "Demo.v2". A dot at position
    // 0 is kept, as cutting there would leave nothing.
    if (const std::size_t dot = description.rfind(u'.'); dot != std::u16string::npos && dot > 0)
        description.erase(dot);
    if (description.empty())
        description = source.title;
    CBroadcastWave record;
    record.SetDescription(reinterpret_cast<const WCHAR*>(description.c_str()));
    // A negative start would turn into a huge number in the unsigned cast, so it is held at 0. The
    // record takes the value as two 32-bit halves: sample 5000000000 is passed as low 705032704
    // and high 1.
    const auto reference = static_cast<std::uint64_t>(std::max<std::int64_t>(source.startSamples, 0));
    record.SetTimeReference(static_cast<std::uint32_t>(reference), static_cast<std::uint32_t>(reference >> 32));
    record.SetOriginator(reinterpret_cast<const WCHAR*>(source.author.c_str()));
    IUnknown* object = nullptr;
    HRESULT hr = renderer->GetProperties(&object);
    IWavFileRendererProps* props = nullptr;
    if (SUCCEEDED(hr) && object != nullptr) {
        // The query takes its own reference, so the general object can be released at once,
        // whether or not the interface was found.
        hr = object->QueryInterface(platform::com::uuidof<IWavFileRendererProps>(), reinterpret_cast<void**>(&props));
        object->Release();
    }
    if (SUCCEEDED(hr) && props != nullptr) {
        hr = props->SetBroadcastInfo(&record);
        props->Release();
    } else if (SUCCEEDED(hr)) {
        // A renderer that reports success but hands out no properties would otherwise pass as
        // configured, with the record never delivered.
        hr = E_NOINTERFACE;
    }
    if (FAILED(hr)) {
        SetLastAudioError(hr);
        return hr;
    }
    return S_OK;
}
