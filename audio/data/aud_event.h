// CAudEvent: the audio clip of the project. Every WAVE event of the data
// model owns one (through IAudioEventPayload); the rest of the program
// reaches clip audio only through it. Edited on the user-interface thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

#include "audio/data/aud_event_imp.h"
#include "interfaces/audio_event_payload.h"
#include "platform/system/cstring.h"

class CAudDocument;
class CFileRef;

class CAudEvent : public IAudioEventPayload {
public:
    // A new empty clip (both times now); null when memory is exhausted.
    static CAudEvent* Create();
    // A copy with its own data; null for a null event or when memory is exhausted.
    static CAudEvent* Clone(const CAudEvent* event);
    static void Delete(CAudEvent* event);

    CAudEvent(const CAudEvent&) = delete;
    CAudEvent& operator=(const CAudEvent&) = delete;
    virtual ~CAudEvent();

    // Copies the fields and name and gives this clip a copy of other's data
    // (false, with no data, when memory is exhausted).
    bool CopyFrom(const CAudEvent& other);
    // The modification time: the given calendar time, or now.
    void SetModified(const std::time_t* when = nullptr);

    std::int32_t GetLength() const override;
    bool HasDataWithoutFormat() const override { return m_imp && m_imp->GetFormat() == nullptr; }
    bool IsGrooveClip() const override;
    void SetGrooveClip(bool groove);
    double GetGrooveTimeScale() const override;

    // Edits; each answers 1, or 0 with its status in LastAudioError
    // (E_INVALIDARG for a range outside 0 <= start <= end <= length).
    // Moves [start, end) into `destination` (when given) and closes the gap.
    int CutRange(std::int32_t start, std::int32_t end, CAudEvent* destination);
    int DeleteRange(std::int32_t start, std::int32_t end) override;
    // One silent block of `length` frames at `position`.
    int InsertSilence(std::int32_t position, std::int32_t length);
    void ClearData();
    // Gives `destination` (not this) copies of the blocks covering
    // [start, end), trimmed to the range; this clip is unchanged.
    int CopyRange(std::int32_t start, std::int32_t end, CAudEvent* destination);
    // Inserts all of source's blocks at `position` (source may be this clip:
    // its blocks as they were before the call). 0x8CA00020 when the formats
    // differ, with nothing changed.
    int InsertEvent(std::int32_t position, const CAudEvent& source);

    // Reading [start, end) (0 with E_INVALIDARG outside 0..length): the
    // file's frame bytes; 32-bit integers with the sample in the upper bits;
    // floats in -1..1; interleaved 16-bit values (at most 4096 frames of
    // data that is not 16-bit, else 0 without a status).
    int ReadRawSamples(std::int32_t start, std::int32_t end, void* destination) const;
    int ReadInt32Samples(std::int32_t start, std::int32_t end, std::int32_t* destination) const;
    int ReadFloatSamples(std::int32_t start, std::int32_t end, float* destination) const;
    int ReadInt16Samples(std::int32_t start, std::int32_t end, std::int16_t* destination) const;
    static constexpr std::int32_t kMaxInt16ConvertFrames = 4096;

    // Queries of the data.
    std::int32_t GetChannelCount() const;  // 1 without a format
    std::int32_t GetBlockCount() const { return m_imp ? m_imp->GetBlockCount() : 0; }
    const CRegion& GetBlock(std::int32_t index) const { return m_imp->GetBlock(index); }
    std::int32_t GetBlockFileOffset(std::int32_t index) const {
        return m_imp->GetBlock(index).fileOffset;
    }
    // The full path of the block's file; null for silence.
    const WCHAR* GetBlockSourceFile(std::int32_t index) const;
    bool IsPanned() const { return GetPan() != 0.5f; }
    // The broadcast-wave time reference (frames since midnight) of the first
    // block's file; -1 when there is none.
    std::int64_t GetBroadcastTimeReference() const;

    bool IsLoopClip() const { return m_imp && m_imp->loopFlag != 0; }
    bool IsRootNoteSet() const { return m_imp && m_imp->rootNoteFlag != 0; }
    std::int32_t GetRootPitchClass() const { return m_imp ? m_imp->rootPitchClass : 0; }
    std::int32_t GetGrooveBeats() const { return m_imp ? m_imp->beatCount : 0; }
    double GetGrooveTempo() const { return m_imp ? m_imp->tempo : 0.0; }
    std::int64_t GetGrooveTimeValue() const { return GetPosition(); }
    void SetGrooveTimeValue(std::int64_t value) { SetPosition(value); }
    double GetRatioFactor() const { return m_imp ? m_imp->ratioFactor : 1.0; }
    void SetRatioFactor(double factor) { SetClipPitchRatio(factor); }
    bool HasSliceMarkers() const { return m_imp && m_imp->sliceMarkerFlag != 0; }
    const std::vector<std::int32_t>* GetSliceList() const {
        return m_imp ? &m_imp->sliceList : nullptr;
    }
    void ClearSliceList() {
        if (m_imp)
            m_imp->sliceList.clear();
    }

    // The mark word of every block: set them all to `word`; true when each
    // block carries all of `bits` (false for a clip without blocks).
    void SetAllBlockMarks(std::uint32_t word) {
        if (m_imp)
            m_imp->SetAllBlockMarks(word);
    }
    bool TestBlockMarks(std::uint32_t bits) const { return m_imp && m_imp->TestBlockMarks(bits); }

    // Memory loading of the clip's audio, inside the active document's
    // topology edit bracket.
    bool IsLoadedInMemory() const { return m_imp && m_imp->IsLoadedInMemory(); }
    int LoadIntoMemory(bool batched);
    int GetLoadProgress() const;
    static int BeginPreload();
    static int CancelPreload();
    static int CommitPreload();

    // Peaks for views (entries of 8 bytes: one channel 32-bit minimum and
    // maximum; two channels 16-bit minima then maxima of both channels).
    // `count` columns over [start, end) at `framesPerEntry` frames per
    // entry: 1 done, or 1 with *pending set to the file whose picture is not
    // ready yet; 0 on a bad range or a failing read.
    int GetPeakColumns(std::int32_t start, std::int32_t end, double framesPerEntry, void* columns,
                       std::int32_t count, CFileRef** pending) const;
    // The extremes of [start, end) as 32-bit values, read straight from the
    // audio (never waiting for a picture). 1, or 0 with E_INVALIDARG or
    // 0x8CA00105.
    int GetPeakRange(std::int32_t start, std::int32_t end, std::int32_t* minimum,
                     std::int32_t* maximum) const;
    // Deletes the pictures of every file the clip uses; the first failure or 0.
    HRESULT DiscardPictures() const;
    // Brings the pictures of the clip's files up to date: a picture made
    // before its audio file was rewritten is deleted, and every file's
    // picture is then present or queued for building. The first failure
    // (also the last audio status) or 0.
    HRESULT UpdateWaveformPicture() const;
    // True when the picture renderer holds no request for the record.
    static bool IsPictureRequestDone(CFileRef* key);

    // Appends the attacks found in the first block's audio while it is held
    // in memory: frame positions from the clip's start and strengths 0..100.
    // Nothing when the audio is not in memory or not 16-bit or wider.
    void DetectTransients(std::vector<std::int32_t>& positions,
                          std::vector<float>& strengths) const;

    // The channel-position label of a table of 14 (the index wraps; "---"
    // for a negative index), copied into `buffer` of `capacity` units and
    // cut to fit. Answers 1.
    static int LoadIndexedLabel(std::int32_t index, WCHAR* buffer, std::int32_t capacity);

    const CString& GetName() const { return m_name; }
    void SetName(const CString& name) { m_name = name; }
    std::int32_t GetReservedA() const { return m_reservedA; }
    void SetReservedA(std::int32_t v) { m_reservedA = v; }
    std::int32_t GetReservedC() const { return m_reservedC; }
    void SetReservedC(std::int32_t v) { m_reservedC = v; }
    // Set when an import turns the clip into a loop.
    std::int32_t GetLoopMarker() const { return m_loopMarker; }
    void SetLoopMarker(std::int32_t marker) { m_loopMarker = marker; }
    std::int32_t GetLoopLength() const { return m_loopLength; }
    void SetLoopLength(std::int32_t length) { m_loopLength = length; }
    std::uint32_t GetCreated() const { return m_created; }
    std::uint32_t GetModified() const { return m_modified; }
    CAudEventImp* GetImp() const { return m_imp; }

    // True when other's first block continues this event's first block in
    // the same file: it starts where this one ends.
    bool CanJoin(const CAudEvent& other) const;
    // Takes other's first block onto this event's first block (other's
    // becomes empty); 1, or 0 when they cannot be joined or this block's
    // file has no file object.
    int JoinFollowing(CAudEvent& other);

    // Loop and slice settings (IAudioEventPayload); they live in the data.
    void SetLoopClip(bool on) override;
    void SetLooping(bool on) override;
    void SetFollowPitch(bool on) override;
    void SetBeats(std::uint32_t beats) override;
    void SetRootNote(std::uint32_t note) override;
    void SetNativeTempo(double bpm) override;
    void SetGrooveTimeScale(double scale) override;
    void SetClipPitchRatio(double ratio) override;
    float GetGain() const override;
    void SetGain(float gain) override;
    float GetPan() const override;
    void SetPan(float pan) override;
    double GetPitchRatio() const override;
    void SetPitchRatio(double ratio) override;
    std::int64_t GetPosition() const override;
    void SetPosition(std::int64_t position) override;
    bool IsInLoopForm() const override { return IsGrooveClip(); }
    void EnterLoopForm() override { SetGrooveClip(true); }
    void LeaveLoopForm() override { SetGrooveClip(false); }
    int ExtendRange(std::int32_t frames) override;
    bool ContinuesFrom(const IAudioEventPayload& previous) const override;
    int JoinFollowing(IAudioEventPayload& next) override;
    // Transients come from the detector, which reads the audio from files;
    // until then a clip reports none.
    std::int32_t GetTransientCount() const override { return 0; }
    void GetTransient(std::int32_t, std::int32_t* samplePosition, float* strength) const override {
        *samplePosition = 0;
        *strength = 0.0f;
    }
    // Older projects' start offsets: the record's word kept as reserved A,
    // and reserved B, which copies carry along.
    void GetStartOffsets(std::int32_t* first, std::int32_t* second) const override {
        *first = m_reservedA;
        *second = m_reservedB;
    }

    // IAudioEventPayload.
    IAudioEventPayload* CloneEvent() const override;
    void DeleteEvent() override;
    HRESULT WriteRecord(IStream* stream) const override;

    // The groove settings in the older projects' form: flag, a spare word,
    // beats, tempo, time scale, position, third value, root note flag and
    // pitch class, ratio factor, then a counted list of words (written
    // empty, skipped on reading). Loading changes nothing unless the whole
    // form was read. E_POINTER without data.
    HRESULT LoadGrooveSettingsV0(IStream* stream);
    HRESULT SaveGrooveSettingsV0(IStream* stream) const;
    int CopyFrom(const IAudioEventPayload& other) override;

private:
    CAudEvent() = default;
    // 0 <= start <= end <= length, else E_INVALIDARG.
    bool CheckRange(std::int32_t start, std::int32_t end) const;

    std::int32_t m_reservedA = 0;
    std::int32_t m_reservedB = 0;
    std::int32_t m_reservedC = 1;
    CString m_name;
    CAudEventImp* m_imp = nullptr;  // owned
    std::uint32_t m_created = 0;
    std::uint32_t m_modified = 0;
    std::int32_t m_loopMarker = 0;
    std::int32_t m_loopLength = 0;
};

// A nestable bracket around offline edits that render into new files: the
// outermost begin makes two scratch files ("FX" names in the document's
// audio folder); the outermost end closes them, drops those not written and
// reopens the written ones for reading. User-interface thread.
int BeginAudioBatchEdit(CAudDocument* document);
// 1 when every scratch file closed (and reopened) cleanly.
int EndAudioBatchEdit();
// The open bracket's scratch file 0 or 1 (null outside a bracket); the
// processing marks each file it wrote.
CFileRef* GetAudioBatchFile(int index);
void MarkAudioBatchFileWritten(int index);
