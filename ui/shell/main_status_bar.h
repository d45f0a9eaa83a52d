// CMainStatusBar: the status bar at the bottom of the main frame. Pane 0 carries the message
// text; the others show the working project at a glance: the dropout indicator, the mute, solo
// and arm lamps, the audio format, the free disk space and the processor and disk meters.
// Dropouts are counted against the engine's current project: a new count lights the indicator
// until ResetDropoutCount acknowledges it. UI thread only; the counts and meters it reads are
// kept by the audio threads.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/system/cstring.h"
#include "platform/ui/cdc.h"
#include "platform/ui/status_bar.h"
#include "ui/shell/transport_commands.h"

class CSeq;

class CMainStatusBar : public CStatusBar, public ITransportStatusBar {
public:
    static constexpr int kPaneCount = 9;
    enum Pane { kMessage = 0, kPlain, kDropout, kMute, kSolo, kArm, kFormat, kDiskSpace, kMeters };
    static constexpr UINT ID_INDICATOR_METERS = 33490;
    // The panes' ids, for SetIndicators.
    static const UINT kIndicators[kPaneCount];

    // System colour values (0x00BBGGRR) the bar paints with.
    static constexpr COLORREF kDarkGreen = 0x008000, kWhite = 0xFFFFFF, kRed = 0x0000FF,
        kDarkRed = 0x000080, kBlack = 0x000000, kYellow = 0x00FFFF, kGreen = 0x00FF00;

    explicit CMainStatusBar(ITransportShell& shell);
    ~CMainStatusBar() override;

    // The folder whose disk pane 7 reports: the project's own audio folder, else the configured
    // audio data folder.
    static CString ProjectAudioFolder(CSeq* active);
    // "44.1", "22.05", "48": the rate in kilohertz with at most two decimals.
    static CString FormatKilohertz(std::int32_t rate);

    // ITransportStatusBar.
    BOOL IsBarVisible() override { return m_hWnd && IsWindowVisible(); }
    void RefreshMeters() override;
    BOOL IsDropoutPending() override { return m_acknowledgedDropouts != m_seenDropouts; }
    void CheckDropouts() override;
    void ResetDropoutCount() override;

    void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
    void DrawItem(DRAWITEMSTRUCT* item) override;

    // A left-button release on a pane: the dropout indicator acknowledges (with Shift: shows the
    // report again for a pending dropout), a lamp clears its state for the whole project.
    void OnPaneClick(int pane, BOOL shift);

    // Where the free disk space is asked (the folder's disk), and how; the program's own are
    // the audio data folder and the audio layer's file system. Tests replace them.
    using DiskSpaceQuery = std::function<BOOL(const WCHAR* folder, std::uint64_t* total, std::uint64_t* free)>;
    using FolderQuery = std::function<CString(CSeq* active)>;
    void SetDiskSpaceQuery(DiskSpaceQuery query) { m_diskSpace = std::move(query); }
    void SetAudioFolderQuery(FolderQuery query) { m_audioFolder = std::move(query); }
    // "Show Dropout Dialog" as the bar holds it.
    std::int32_t GetShowDropoutReport() const { return m_showDropoutReport; }
    // How often the meter picture was drawn (rather than copied).
    int GetMeterPictureDraws() const { return m_meterPictureDraws; }

    BOOL IsDropoutWhilePlaying() const { return m_dropoutWhilePlaying; }
    std::int32_t GetArmLamp() const { return m_armLamp; }
    BOOL GetMuteLamp() const { return m_muteLamp; }
    BOOL GetSoloLamp() const { return m_soloLamp; }

private:
    void refreshFormat(std::int32_t rate, std::int32_t bits);
    void refreshLamps(CSeq* seq);
    void drawLamp(CDC& dc, const RECT& rect, UINT text, COLORREF ink, COLORREF paper);
    void drawMeter(CDC& dc, const RECT& rect, float value, UINT textBelowFull, UINT textFull);
    void invalidatePane(int pane);
    void refreshDiskSpace(CSeq* seq);
    void drawMeters(CDC& dc, const RECT& rect);

    ITransportShell& m_shell;
    BOOL m_muteLamp = 0;
    BOOL m_soloLamp = 0;
    std::uint32_t m_acknowledgedDropouts = 0;
    std::uint32_t m_seenDropouts = 0;
    BOOL m_dropoutWhilePlaying = 0;
    CSeq* m_lastSeq = nullptr;  // compared only, never followed
    std::int32_t m_bitDepth = 0;
    std::int32_t m_sampleRate = 0;
    float m_processorLoad = 0.0f;
    float m_diskLoad = 0.0f;
    std::int32_t m_armLamp = 0;
    std::int64_t m_lastMeterRead = 0;
    std::int32_t m_showDropoutReport = -1;
    // The meter pane's picture and what it shows.
    CDC m_meterDC;
    CBitmap m_meterBitmap;
    HGDIOBJ m_meterOldBitmap = nullptr;
    RECT m_meterRect{};
    float m_drawnProcessorLoad = -1.0f;
    float m_drawnDiskLoad = -1.0f;
    int m_meterPictureDraws = 0;
    // The disk space pane: when it was last asked and what it shows.
    std::int64_t m_lastDiskCheck = 0;
    BOOL m_diskChecked = FALSE;
    WCHAR m_diskDrive = 0;
    std::int64_t m_diskFreeMb = -1;
    std::int64_t m_diskPercent = -1;
    DiskSpaceQuery m_diskSpace;
    FolderQuery m_audioFolder;
};
