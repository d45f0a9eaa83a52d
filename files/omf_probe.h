// Recognising an OMF interchange file and probing the format of its sound
// before an import: used by the document's open command on the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/omf/omf_toolkit.h"

// True for a ".omf" file (any case) that ends in the container's label. With
// the out-arguments it also probes the sound; when the probe finds none the
// answers are 44100/1 and 16 bits.
bool IsOmfFile(const std::string& path, std::int32_t* rateNumerator = nullptr,
               std::int32_t* rateDenominator = nullptr, std::int32_t* bitDepth = nullptr);

// Opens each sound track's media of the master mobs: the rate is the last
// media's, the depth the largest seen (0 counts as 16); stops once a depth of
// 24 or more was seen. False when no media could be opened.
bool ProbeOmfAudio(const std::string& path, std::int32_t& rateNumerator, std::int32_t& rateDenominator,
                   std::int32_t& bitDepth);
// The same over a given reader (which it begins and ends).
bool ProbeOmfAudio(platform::omf::IOmfToolkit& toolkit, const std::string& path, std::int32_t& rateNumerator,
                   std::int32_t& rateDenominator, std::int32_t& bitDepth);
