// CMidiPropPage: the MIDI page of the global options sheet: which kinds of event are recorded
// (the six record-filter boxes), system-exclusive record with its buffer count and echo with the
// output ports that echo, echo to soft synths on all MIDI tracks and the pump interval. The sheet
// fills the values and the port rows before it runs and applies them after OK. The echo choice is
// kept as at most kMaxEchoPorts output port indices. UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/check_list_box.h"
#include "ui/framework/dialogs/gen_dialog.h"
#include "ui/framework/props/prop_numeric.h"

class CMidiPropPage : public CGenPropertyPage {
public:
    static constexpr UINT kTemplate = 481;
    static constexpr int kNotes = 1125;
    static constexpr int kKeyAftertouch = 1126;
    static constexpr int kControllers = 1127;
    static constexpr int kPatchChanges = 1128;
    static constexpr int kChannelAftertouch = 1129;
    static constexpr int kPitchWheel = 1130;
    static constexpr int kEchoToAllTracks = 1133;
    static constexpr int kSysxRecord = 1131;
    static constexpr int kSysxBuffers = 1132;
    static constexpr int kSysxEcho = 1799;
    static constexpr int kPumpMsec = 1148;
    static constexpr int kEchoPorts = 2288;
    static constexpr int kMaxEchoPorts = 64;

    CMidiPropPage();

    // The six boxes from a receive-event mask (the notes box stands for both note bits), and the
    // mask they make.
    void SetEventMask(std::uint32_t mask);
    std::uint32_t GetEventMask() const;
    // The ports listed (their display names, in port order) and the indices that echo; indices
    // past the first kMaxEchoPorts are not kept.
    void SetPortNames(std::vector<std::u16string> names) { m_portNames = std::move(names); }
    void SetEchoPorts(const std::vector<std::int32_t>& ports);
    std::vector<std::int32_t> GetEchoPorts() const;

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    void FillEchoPortList();
    void EnsureOneEchoPort();
    void UpdateSysxControls();
    void OnSysxEcho();

    std::array<CPropBool, 6> m_eventKinds{CPropBool{}, CPropBool{}, CPropBool{}, CPropBool{}, CPropBool{}, CPropBool{}};
    CPropBool m_echoToAllTracks{FALSE};
    CPropBool m_sysxRecord{FALSE};
    CPropInt m_sysxBuffers{2, 2, 128};
    CPropBool m_sysxEcho{FALSE};
    CPropInt m_pumpMsec{100, 20, 10000};

private:
    std::vector<std::u16string> m_portNames;
    std::array<std::uint8_t, kMaxEchoPorts> m_echoPorts{};
    std::int32_t m_echoCount = 0;
    CCheckListBox m_portList;
};
