#include "files/omf_import_options.h"

#include <algorithm>
#include <cmath>

#include "foundation/settings/reg_key.h"
#include "model/seq/seq.h"
#include "model/time/tempo_map.h"

namespace {
constexpr const WCHAR* kOmfOptionsKey = u"ImportExport";
}

bool InitOmfImportOptions(OmfImportOptions& options, std::int32_t rateNumerator, std::int32_t rateDenominator,
                          std::int32_t bitDepth, std::int32_t driverRate, const std::vector<std::int32_t>& offeredRates,
                          std::int32_t projectTempo) {
    if (rateNumerator < 1 || rateDenominator < 1 || bitDepth < 1)
        return false;
    options.fileRateNumerator = rateNumerator;
    options.fileRateDenominator = rateDenominator;
    options.fileBitDepth = bitDepth;
    CAppRegKey key(kOmfOptionsKey, 0, kRegRootCurrentUser, FALSE);
    const std::uint32_t storedRate = key.GetDWord(u"SampleRate", static_cast<std::uint32_t>(std::max(driverRate, 0)));
    const std::uint32_t storedDepth = key.GetDWord(u"BitDepth", 16);
    const std::uint32_t storedTempo = key.GetDWord(u"ProjectTempo", static_cast<std::uint32_t>(projectTempo));

    options.sampleRate = storedRate > 0 && storedRate <= 0x7FFFFFFF ? static_cast<std::int32_t>(storedRate) : driverRate;
    options.rateNote = 0;
    // Only a rate given over 1 counts as a whole rate the driver may offer.
    if (rateDenominator == 1) {
        const std::int32_t whole = rateNumerator;
        if (std::find(offeredRates.begin(), offeredRates.end(), whole) != offeredRates.end())
            options.sampleRate = whole;
        else
            options.rateNote = kOmfNoteRateNotOffered;
    } else {
        options.rateNote = kOmfNoteRateNotWhole;
    }

    options.depthNote = 0;
    if (bitDepth == 16 || bitDepth == 24) {
        options.bitDepth = bitDepth;
    } else {
        options.bitDepth = storedDepth == 16 || storedDepth == 24 || storedDepth == 32
                               ? static_cast<std::int32_t>(storedDepth)
                               : 16;
        options.depthNote = kOmfNoteDepthNotOffered;
    }

    const auto tempo = static_cast<std::int32_t>(storedTempo);
    options.tempo = tempo >= kOmfMinTempo && tempo <= kOmfMaxTempo ? tempo : 10000;
    return true;
}

bool SetOmfImportTempo(OmfImportOptions& options, double beatsPerMinute) {
    if (!std::isfinite(beatsPerMinute))
        return false;
    const double hundredths = std::round(beatsPerMinute * 100.0);
    if (hundredths < kOmfMinTempo || hundredths > kOmfMaxTempo)
        return false;
    options.tempo = static_cast<std::int32_t>(hundredths);
    return true;
}

void ApplyOmfImportOptions(const OmfImportOptions& options, CSeq* seq) {
    CAppRegKey key(kOmfOptionsKey, 1, kRegRootCurrentUser, FALSE);
    key.SetDWord(u"SampleRate", static_cast<std::uint32_t>(options.sampleRate));
    key.SetDWord(u"BitDepth", static_cast<std::uint32_t>(options.bitDepth));
    key.SetDWord(u"ProjectTempo", static_cast<std::uint32_t>(options.tempo));
    PutOmfImportTempo(seq, options.tempo);
}

void PutOmfImportTempo(CSeq* seq, std::int32_t tempo) {
    CTempoMap* map = seq ? seq->GetTempoMap() : nullptr;
    if (!map)
        return;
    const CTempoEntry* first = map->GetEntry(0);
    if (!first || first->tick == 0) {
        CTempoEntry entry;
        entry.tempo = tempo;
        entry.tick = 0;
        map->InsertEntry(seq, entry, nullptr);
    }
}
