// CMetroPropPage: when the project's click sounds (playback, recording, count-in of measures or
// beats) and how: as MIDI notes on a port and channel, or as an audio click from two sound files
// of the click folder at their own levels. The project options sheet fills the values from the
// project's metronome settings before the run and stores them back after OK (StoreTo). UI
// thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "model/project/metronome.h"
#include "platform/system/cstring.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_gain.h"
#include "ui/framework/props/prop_numeric.h"
#include "ui/framework/props/prop_pitch.h"

class ITopologyManager;

class CMetroPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 140;
    static constexpr int kClickPlaying = 1067, kClickRecording = 1068, kAccent = 1069, kCountIn = 1070,
                         kCountInUnit = 1747, kType = 2247, kMidiType = 1072, kPort = 1073, kChannel = 1074,
                         kDuration = 1075, kFirstNote = 1076, kFirstVelocity = 1077, kOtherNote = 1078,
                         kOtherVelocity = 1079, kFirstLevel = 2250, kOtherLevel = 2251, kOutput = 2245,
                         kFirstFile = 2252, kOtherFile = 2253;
    // The MIDI controls with their labels, and the audio ones.
    static constexpr int kMidiControls[] = {2316, 1073, 2317, 1074, 2318, 1075, 2319,
                                            1076, 2320, 1077, 2321, 1078, 2322, 1079};
    static constexpr int kAudioControls[] = {2311, 2252, 2312, 2253, 2314, 2250, 2315, 2251, 2313, 2245};
    // The pattern of the click files.
    static constexpr UINT kClickPattern = 17708;
    static constexpr const char16_t* kFirstDefault = u"Ping Hi.wav";
    static constexpr const char16_t* kOtherDefault = u"Ping Low.wav";

    enum EMetroType : std::int32_t { kAudioClick = 0, kMidiNote = 1 };

    // `clickFolder` holds the click files (with or without a trailing separator).
    explicit CMetroPropPage(const CString& clickFolder);

    // Takes the settings; the port is shown 1-based as the stored index modulo the number of
    // output ports (port 1 when there is none or the index is negative).
    void LoadFrom(const CMetronome& metronome, std::int32_t midiPorts);
    // Writes the page's values into the settings (port and channel 0-based, levels as fader
    // positions times 127, the click files as full paths).
    void StoreTo(CMetronome* metronome) const;
    // The project's audio outputs the click may play through, once: the outputs of kind 2 from
    // the second on, then the first, then the aux buses (kind 0). Without a stored output the
    // project's default output is taken.
    void FillOutputList(ITopologyManager* topology);
    // The identifier of the output chosen in the list; -1 when the list is empty or nothing is
    // chosen.
    std::int32_t GetSelectedOutputId() const;
    const std::vector<std::pair<std::int32_t, CString>>& GetOutputs() const { return m_outputs; }
    // The click files of the folder that match the pattern, names only.
    void ScanClickFiles();

    BOOL OnInitDialog() override;
    BOOL OnApply() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    const std::vector<CString>& GetClickFiles() const { return m_clickFiles; }
    const CString& GetFirstBeatPath() const { return m_firstPath; }
    const CString& GetOtherBeatPath() const { return m_otherPath; }
    BOOL UsesAudioClick() const { return m_audioClick; }

    CPropBool m_clickPlaying;
    CPropBool m_clickRecording;
    CPropBool m_accent;
    CPropInt m_countIn{0, 0, 99};
    CPropEnum<CMetronome::ECountInUnits> m_countInUnit{CMetronome::kMeasures, CMetronome::kMeasures,
                                                       CMetronome::kBeats};
    CPropEnum<EMetroType> m_type{kMidiNote, kAudioClick, kMidiNote};
    CPropInt m_port{1, 1, 1};
    CPropInt m_channel{10, 1, 16};
    CPropInt m_duration{6, 0, 100};
    CPropPitch m_firstNote{42, 0, 0, 127};
    CPropInt m_firstVelocity{127, 1, 127};
    CPropPitch m_otherNote{42, 0, 0, 127};
    CPropInt m_otherVelocity{100, 1, 127};
    CPropDBFine m_firstLevel{0.0, -75.0, 6.0};
    CPropDBFine m_otherLevel{0.0, -75.0, 6.0};
    // Whether each beat takes its level and length from the MIDI click instead of a sound file.
    BOOL m_firstUsesNote = FALSE;
    BOOL m_otherUsesNote = FALSE;
    // The audio output of the click (-1: none yet).
    std::int32_t m_outputId = -1;

private:
    void UpdateControls();
    CString FolderPath(const CString& name) const;
    void FillFileCombo(int id, const CString& shownName);

    CString m_folder;
    std::vector<CString> m_clickFiles;
    std::vector<std::pair<std::int32_t, CString>> m_outputs;
    int m_selectedOutput = -1;
    CString m_firstPath;
    CString m_otherPath;
    BOOL m_audioClick = FALSE;
};
