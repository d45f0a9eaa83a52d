// Writes the chord library "CHORDS.QZC" from its text form (resources/chords.txt) with the
// program's own project writer: one track per group, named as the group, holding one stream
// of CHORD events a beat apart in the order listed. Run by the build:
//   make_chord_library <chords.txt> <CHORDS.QZC>
// The project's neighbours (audio document, automation, engine) are the inert stand-ins the
// corpus writer uses: the library holds no audio and no automation.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/project_file.h"
#include "model/events/chord_data.h"
#include "model/events/event.h"
#include "model/streams/stream.h"
#include "platform/system/text.h"
#include "tests/fuzz/track_project.h"

namespace {

struct Chord {
    std::string name;
    std::vector<std::pair<int, int>> strings;  // (fret, finger); finger -1 not played
};
struct Group {
    std::string name;
    std::vector<Chord> chords;
};

bool ParseString(const std::string& word, std::pair<int, int>* out) {
    if (word == "x") {
        *out = {0, -1};
        return true;
    }
    const std::size_t slash = word.find('/');
    if (slash == std::string::npos)
        return false;
    try {
        *out = {std::stoi(word.substr(0, slash)), std::stoi(word.substr(slash + 1))};
    } catch (...) {
        return false;
    }
    return out->first >= 0 && out->first <= 24 && out->second >= 0 && out->second <= 5;
}

bool Read(const char* path, std::vector<Group>* groups) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("group ", 0) == 0) {
            groups->push_back({line.substr(6), {}});
            continue;
        }
        std::istringstream words(line);
        Chord chord;
        words >> chord.name;
        std::string word;
        while (words >> word) {
            std::pair<int, int> s;
            if (!ParseString(word, &s)) {
                std::fprintf(stderr, "%s:%d: bad string \"%s\"\n", path, number, word.c_str());
                return false;
            }
            chord.strings.push_back(s);
        }
        if (groups->empty() || chord.strings.size() != 6) {
            std::fprintf(stderr, "%s:%d: a chord needs a group before it and six strings\n", path, number);
            return false;
        }
        groups->back().chords.push_back(chord);
    }
    return !groups->empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_chord_library <chords.txt> <CHORDS.QZC>\n");
        return 2;
    }
    std::vector<Group> groups;
    if (!Read(argv[1], &groups))
        return 1;
    track_fuzz::Project project;
    if (!project.seq)
        return 1;
    std::int32_t id = 1;
    for (const Group& group : groups) {
        CTrack* track = CTrack::CreateTrack(project.seq, id++, 0, 1);
        if (!track)
            return 1;
        track->SetName(CString(platform::text::fromUtf8(group.name).c_str()));
        CStream* stream = CStream::CreateStream(track, 0, CStream::kTrackStream);
        if (!stream)
            return 1;
        std::int32_t tick = 0;
        for (const Chord& chord : group.chords) {
            CEvent e(CEvent::CHORD, platform::text::fromUtf8(chord.name).c_str());
            e.SetTick(tick);
            tick += kNativeTimebase;
            if (!e.SetChordSize(6))
                return 1;
            for (int i = 0; i < 6; ++i) {
                e.SetChordEntryFirst(i, static_cast<std::int8_t>(chord.strings[i].first));
                e.SetChordEntrySecond(i, static_cast<std::int8_t>(chord.strings[i].second));
            }
            if (stream->InsertEvent(stream->GetEventCount(), e) != 1)
                return 1;
        }
    }
    if (SaveToPath(project.seq, argv[2]) != CSeq::kFileResultSuccess) {
        std::fprintf(stderr, "make_chord_library: %s was not written\n", argv[2]);
        return 1;
    }
    return 0;
}
