#include "files/omf_probe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/omf/bento_container.h"
#include "platform/omf/omf_reader.h"

namespace omf = platform::omf;

namespace {

bool HasOmfExtension(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext == ".omf";
}

bool EndsInLabel(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = false;
    struct stat st {};
    std::uint8_t label[7];
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= static_cast<off_t>(omf::kBentoLabelSize) &&
        ::pread(fd, label, sizeof label, st.st_size - static_cast<off_t>(omf::kBentoLabelSize)) ==
            static_cast<ssize_t>(sizeof label))
        ok = std::memcmp(label, omf::kBentoLabelMagic, sizeof label) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool IsOmfFile(const std::string& path, std::int32_t* rateNumerator, std::int32_t* rateDenominator,
               std::int32_t* bitDepth) {
    if (!HasOmfExtension(path) || !EndsInLabel(path))
        return false;
    if (rateNumerator && rateDenominator && bitDepth)
        ProbeOmfAudio(path, *rateNumerator, *rateDenominator, *bitDepth);
    return true;
}

bool ProbeOmfAudio(const std::string& path, std::int32_t& rateNumerator, std::int32_t& rateDenominator,
                   std::int32_t& bitDepth) {
    omf::OmfReader reader;
    return ProbeOmfAudio(reader, path, rateNumerator, rateDenominator, bitDepth);
}

bool ProbeOmfAudio(omf::IOmfToolkit& toolkit, const std::string& path, std::int32_t& rateNumerator,
                   std::int32_t& rateDenominator, std::int32_t& bitDepth) {
    rateNumerator = 44100;
    rateDenominator = 1;
    bitDepth = 16;
    if (toolkit.beginSession() != omf::OmfStatus::Ok)
        return false;
    bool found = false;
    std::int32_t depth = 0;
    omf::OmfIterator mobs = -1, tracks = -1;
    if (toolkit.openFile(path) == omf::OmfStatus::Ok && toolkit.allocIterator(mobs) == omf::OmfStatus::Ok &&
        toolkit.allocIterator(tracks) == omf::OmfStatus::Ok) {
        omf::OmfHandle mob = 0;
        while (depth < 24 && toolkit.nextMob(mobs, omf::OmfMobKind::Master, mob) == omf::OmfStatus::Ok) {
            toolkit.clearIterator(tracks);
            omf::OmfHandle track = 0;
            while (depth < 24 && toolkit.nextTrack(tracks, mob, track) == omf::OmfStatus::Ok) {
                omf::OmfTrackInfo info;
                std::string kind;
                std::int64_t length = 0;
                if (toolkit.trackInfo(track, info) != omf::OmfStatus::Ok ||
                    !toolkit.isClass(info.segment, omf::OmfClass::Component) ||
                    toolkit.componentInfo(info.segment, kind, length) != omf::OmfStatus::Ok ||
                    !toolkit.isDataKind(kind, omf::OmfDataKind::Sound))
                    continue;
                omf::OmfMedia media = 0;
                if (toolkit.openMedia(mob, info.trackId, media) != omf::OmfStatus::Ok)
                    continue;
                omf::OmfRational rate;
                std::int32_t bits = 0;
                if (toolkit.mediaSampleRate(media, rate) == omf::OmfStatus::Ok &&
                    toolkit.mediaSampleSize(media, bits) == omf::OmfStatus::Ok) {
                    rateNumerator = rate.numerator;
                    rateDenominator = rate.denominator;
                    depth = std::max(depth, bits == 0 ? 16 : bits);
                    found = true;
                }
                toolkit.closeMedia(media);
            }
        }
    }
    if (tracks >= 0)
        toolkit.disposeIterator(tracks);
    if (mobs >= 0)
        toolkit.disposeIterator(mobs);
    toolkit.closeFile();
    toolkit.endSession();
    if (found)
        bitDepth = depth;
    return found;
}
