/*
 * Sets up the metronome's click as a source in the audio graph, with a click player inserted as
 * its effect, and passes settings and transport events to that player. SetUp finds or makes the
 * nodes and takes hold of the player; PrepareClick then gives it the stored settings and sounds,
 * and StartClick routes the source and switches it. TearDown removes the source and lets go of the
 * player. The setters and transport calls depend on m_player, which SetUp fills and TearDown
 * clears. SaveTo and LoadFrom copy the settings and two node ids to and from the project's record.
 */
#include "midi/click/metronome_audio.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "foundation/settings/user_paths.h"
#include "interfaces/topology_manager.h"
#include "model/project/metronome.h"
#include "platform/system/text.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

// The player takes file names of at most this many characters.
constexpr std::size_t kMaxClickPathChars = 259;

// Empty means no override, so setting an empty folder brings the default one back.
CString g_clickFolderOverride;

std::string PlayerPath(const CString& file) {
    std::string ansi = platform::text::toAnsi(std::u16string_view(file.GetString()));
    // The limit is applied after conversion, to the bytes of the ANSI text: a 300-byte path keeps
    // its first 259.
    if (ansi.size() > kMaxClickPathChars)
        ansi.resize(kMaxClickPathChars);
    return ansi;
}

bool FileExists(const CString& file) {
    if (file.IsEmpty())
        return false;
    // With an error_code, a path that cannot be examined counts as not existing instead of
    // throwing.
    std::error_code error;
    return std::filesystem::is_regular_file(
        std::filesystem::path(platform::text::toUtf8(file.GetString())), error);
}

// The file to play: the chosen one when it exists, else the default sound.
CString ClickFile(const CString& chosen, const char16_t* fallback) {
    // An empty choice with the fallback "Ping Hi.wav" gives that name in the click folder. The
    // default file itself is not checked for existence.
    if (FileExists(chosen))
        return chosen;
    return CString(std::u16string(GetClickSoundFolder().GetString()) + u"/" + fallback);
}

}  // namespace

void SetClickSoundFolder(const CString& folder) {
    g_clickFolderOverride = folder;
}

CString GetClickSoundFolder() {
    if (!g_clickFolderOverride.IsEmpty())
        return g_clickFolderOverride;
    // Built once, on the first call that finds no override, and reused after that.
    static const CString folder(std::u16string(foundation::ProgramFolder().GetString()) +
                                u"/Metronome");
    return folder;
}

IMetronomeAudio* CMetronomeAudioFactory::CreateMetronomeAudio() {
    return new (std::nothrow) CMetronomeAudio();
}

CMetronomeAudioFactory& MetronomeAudioFactory() {
    static CMetronomeAudioFactory factory;
    return factory;
}

// --- settings record ----------------------------------------------------------------------------

void CMetronomeAudio::SaveTo(CMetronome* m) {
    // The gain and the channel node are not part of the record; the source and output ids go in as
    // selections 0 and 1.
    if (!m)
        return;
    m->m_beatModes[0] = m_options[0];
    m->m_beatModes[1] = m_options[1];
    m->m_firstBeatFile = m_firstFile;
    m->m_otherBeatFile = m_otherFile;
    m->m_firstBeatNote = m_firstNote;
    m->m_firstBeatLevel = m_firstLevel;
    m->m_otherBeatNote = m_otherNote;
    m->m_otherBeatLevel = m_otherLevel;
    m->m_clickDuration = m_duration;
    m->m_selections[0] = m_sourceNode;
    m->m_selections[1] = m_outputNode;
}

void CMetronomeAudio::LoadFrom(CMetronome* m) {
    // Only the fields change here; the player gets the settings at the next PrepareClick. When the
    // loaded source id is not -1, SetUp does not ask for a new one.
    if (!m)
        return;
    m_options[0] = m->m_beatModes[0];
    m_options[1] = m->m_beatModes[1];
    m_firstFile = m->m_firstBeatFile;
    m_otherFile = m->m_otherBeatFile;
    m_firstNote = m->m_firstBeatNote;
    m_firstLevel = m->m_firstBeatLevel;
    m_otherNote = m->m_otherBeatNote;
    m_otherLevel = m->m_otherBeatLevel;
    m_duration = m->m_clickDuration;
    m_sourceNode = m->m_selections[0];
    m_outputNode = m->m_selections[1];
}

// --- the graph --------------------------------------------------------------------------------

HRESULT CMetronomeAudio::Route(IClickGraph* graph) {
    // -1 stands for no connection, and such a source is joined to m_outputNode. A source already
    // on m_outputNode is left as it is.
    std::int32_t connected = -1;
    HRESULT hr = graph->GetOutputConnection(m_sourceNode, &connected);
    if (FAILED(hr))
        return hr;
    if (connected == -1)
        return graph->ConnectToOutput(m_sourceNode, m_outputNode);
    // Routed elsewhere by the user: the connection stays, and the output
    // remembered for the click is the project's default one again.
    if (connected != m_outputNode)
        return graph->GetDefaultOutput(&m_outputNode);
    return S_OK;
}

HRESULT CMetronomeAudio::Apply(ITopologyManager* topology) {
    // A null topology becomes a null graph, which SetUp answers with E_POINTER.
    return SetUp(topology ? topology->GetClickGraph() : nullptr);
}

HRESULT CMetronomeAudio::SetUp(IClickGraph* graph) {
    if (!graph)
        return E_POINTER;
    if (m_sourceNode != -1 && m_channelNode != -1)
        return S_OK;
    HRESULT hr;
    // Each id is requested only while it is -1, so a source or output taken from the project is
    // kept. The source comes first because the channel is created for it.
    if (m_sourceNode == -1 && FAILED(hr = graph->NewNodeId(&m_sourceNode)))
        return hr;
    if (m_channelNode == -1 && FAILED(hr = graph->CreateClickChannel(m_sourceNode, &m_channelNode)))
        return hr;
    if (m_outputNode == -1 && FAILED(hr = graph->GetDefaultOutput(&m_outputNode)))
        return hr;
    if (FAILED(hr = Route(graph)) || FAILED(hr = graph->SetUpClickChannel(m_channelNode)))
        return hr;

    std::int32_t count = 0;
    if (FAILED(hr = graph->GetEffectCount(m_sourceNode, &count)))
        return hr;
    // The slot stays -1 when there is nothing to fetch: a player is already held, the insertion
    // failed, or the last effect is of another class. SetUp still succeeds then. With three
    // effects, the last being the click player, the slot is 2.
    std::int32_t slot = -1;
    if (count == 0) {
        // A player that cannot be inserted leaves the click silent.
        if (SUCCEEDED(graph->InsertEffect(m_sourceNode, CLSID_ClickPlayer, 1, kClickPlayerName)))
            slot = 0;
    } else if (!m_player) {
        CLSID last{};
        if (SUCCEEDED(graph->GetEffectClass(m_sourceNode, count - 1, &last)) &&
            last == CLSID_ClickPlayer)
            slot = count - 1;
    }
    if (slot >= 0) {
        ComPtr<IUnknown> effect;
        if (FAILED(graph->GetEffect(m_sourceNode, slot, effect.GetAddressOf())) || !effect)
            return S_FALSE;
        // The old player is let go before the query writes a new pointer. An effect without
        // IClickPlayer leaves m_player null.
        m_player = nullptr;
        effect->QueryInterface(uuidof<IClickPlayer>(), ppvArg(m_player.GetAddressOf()));
    }
    m_setUp = true;
    return S_OK;
}

HRESULT CMetronomeAudio::TearDown(IClickGraph* graph) {
    if (!graph)
        return E_POINTER;
    if (!m_setUp)
        return S_OK;
    EnableClick(FALSE);
    HRESULT hr;
    // A source that is no longer in the graph needs no removal. If stopping or removing fails, the
    // ids, the player and m_setUp stay as they are, so TearDown can be called again.
    if (graph->FindNode(m_sourceNode) == S_OK &&
        (FAILED(hr = graph->StopSource(m_sourceNode)) || FAILED(hr = graph->RemoveNode(m_sourceNode))))
        return hr;
    m_player = nullptr;
    // m_outputNode is kept, so a later SetUp starts from the same output.
    m_sourceNode = -1;
    m_channelNode = -1;
    m_setUp = false;
    return S_OK;
}

HRESULT CMetronomeAudio::StartClick(IClickGraph* graph, BOOL halt) {
    if (!graph)
        return E_POINTER;
    // Routing comes first so that a source without an output has one before it is switched.
    const HRESULT hr = Route(graph);
    if (FAILED(hr))
        return hr;
    return graph->SwitchSource(m_sourceNode, halt);
}

// --- the player -------------------------------------------------------------------------------

HRESULT CMetronomeAudio::PrepareClick() {
    if (!m_player)
        return E_INVALIDARG;
    HRESULT hr = m_player->Prepare(1);
    if (FAILED(hr))
        return hr;
    // The player is off while its settings and sounds change, and on again at the end. The load
    // results are not looked at, so S_OK only tells that Prepare succeeded.
    m_player->Enable(FALSE);
    // The files are resolved for this load only: m_firstFile and m_otherFile keep the user's
    // choice even when a default sound is used.
    const std::string first = PlayerPath(ClickFile(m_firstFile, u"Ping Hi.wav"));
    const std::string other = PlayerPath(ClickFile(m_otherFile, u"Ping Low.wav"));
    std::int32_t loaded = 0;
    m_player->SetGain(m_gain);
    m_player->SetFirstBeatOption(m_options[0]);
    m_player->SetOtherBeatOption(m_options[1]);
    m_player->SetFirstBeatNote(m_firstNote);
    m_player->SetFirstBeatLevel(static_cast<std::int32_t>(m_firstLevel));
    m_player->SetOtherBeatNote(m_otherNote);
    m_player->SetOtherBeatLevel(static_cast<std::int32_t>(m_otherLevel));
    m_player->SetDuration(m_duration);
    m_player->LoadFirstBeatSound("First", first.c_str(), &loaded);
    m_player->LoadOtherBeatSound("Other", other.c_str(), &loaded);
    m_player->Enable(TRUE);
    return S_OK;
}

void CMetronomeAudio::EnableClick(BOOL on) {
    if (m_player)
        m_player->Enable(on ? TRUE : FALSE);
}

void CMetronomeAudio::SetFirstBeatOption(std::int32_t option) {
    // Here and in the setters below, a change made without a player is dropped, not stored for
    // later.
    if (!m_player)
        return;
    m_options[0] = option;
    m_player->SetFirstBeatOption(option);
}

void CMetronomeAudio::SetOtherBeatOption(std::int32_t option) {
    if (!m_player)
        return;
    m_options[1] = option;
    m_player->SetOtherBeatOption(option);
}

void CMetronomeAudio::SetFirstBeatNote(std::int32_t note) {
    if (!m_player)
        return;
    // Notes are held to 0..127, so 130 is stored and sent as 127.
    m_firstNote = std::clamp(note, 0, 127);
    m_player->SetFirstBeatNote(m_firstNote);
}

void CMetronomeAudio::SetOtherBeatNote(std::int32_t note) {
    if (!m_player)
        return;
    m_otherNote = std::clamp(note, 0, 127);
    m_player->SetOtherBeatNote(m_otherNote);
}

void CMetronomeAudio::SetFirstBeatLevel(float level) {
    if (!m_player)
        return;
    // The field keeps the fraction while the player gets a whole number: 100.7 is stored and 100
    // sent.
    m_firstLevel = std::clamp(level, 0.0f, 127.0f);
    m_player->SetFirstBeatLevel(static_cast<std::int32_t>(m_firstLevel));
}

void CMetronomeAudio::SetOtherBeatLevel(float level) {
    if (!m_player)
        return;
    m_otherLevel = std::clamp(level, 0.0f, 127.0f);
    m_player->SetOtherBeatLevel(static_cast<std::int32_t>(m_otherLevel));
}

void CMetronomeAudio::SetClickDuration(std::int32_t ticks) {
    if (!m_player)
        return;
    // A duration of 0 becomes 1, and 2000 becomes 959.
    m_duration = std::clamp(ticks, 1, 959);
    m_player->SetDuration(m_duration);
}

void CMetronomeAudio::SetGain(float gain) {
    if (!m_player)
        return;
    // A gain of 2.5 becomes 2.0. PrepareClick sends the stored value again.
    m_gain = std::clamp(gain, 0.0f, 2.0f);
    m_player->SetGain(m_gain);
}

void CMetronomeAudio::SetFirstBeatSound(const CString& file) {
    if (!m_player)
        return;
    // The name is stored and loaded as given, without falling back to the default sound;
    // CheckClickFiles resolves it before calling.
    m_firstFile = file;
    std::int32_t loaded = 0;
    m_player->LoadFirstBeatSound("First", PlayerPath(file).c_str(), &loaded);
}

void CMetronomeAudio::SetOtherBeatSound(const CString& file) {
    if (!m_player)
        return;
    m_otherFile = file;
    std::int32_t loaded = 0;
    m_player->LoadOtherBeatSound("Other", PlayerPath(file).c_str(), &loaded);
}

HRESULT CMetronomeAudio::CheckClickFiles() {
    if (!m_player)
        return E_INVALIDARG;
    // Going through the setters makes the fallback lasting, unlike in PrepareClick: a missing
    // file's name is replaced in the field by the default path, which SaveTo then records.
    SetFirstBeatSound(ClickFile(m_firstFile, u"Ping Hi.wav"));
    SetOtherBeatSound(ClickFile(m_otherFile, u"Ping Low.wav"));
    return S_OK;
}

// --- transport --------------------------------------------------------------------------------

ComPtr<IMfxSoftSynth> CMetronomeAudio::SynthFace() const {
    // Asked of the player on each call, so there is no second pointer to clear along with
    // m_player. The result is empty without a player or when it lacks the interface.
    ComPtr<IMfxSoftSynth> synth;
    if (m_player)
        m_player->QueryInterface(uuidof<IMfxSoftSynth>(), ppvArg(synth.GetAddressOf()));
    return synth;
}

HRESULT CMetronomeAudio::Connect(IUnknown* context) {
    if (!context)
        return E_FAIL;
    ComPtr<IMfxSoftSynth> synth = SynthFace();
    if (!synth)
        return S_FALSE;
    // Disconnecting first keeps the synth from being connected twice; the result is not looked at.
    synth->Disconnect();
    context->AddRef();  // handed over with the call
    const HRESULT hr = synth->Connect(context);
    // A player that refuses the context has not taken the reference.
    if (FAILED(hr))
        context->Release();
    return hr;
}

HRESULT CMetronomeAudio::Disconnect() {
    // Without a synth the transport calls answer S_FALSE, which FAILED does not count as an error.
    ComPtr<IMfxSoftSynth> synth = SynthFace();
    return synth ? synth->Disconnect() : S_FALSE;
}

HRESULT CMetronomeAudio::OnStart(std::int32_t tick) {
    ComPtr<IMfxSoftSynth> synth = SynthFace();
    return synth ? synth->OnStart(tick) : S_FALSE;
}

HRESULT CMetronomeAudio::OnLoop(std::int32_t from, std::int32_t to) {
    ComPtr<IMfxSoftSynth> synth = SynthFace();
    return synth ? synth->OnLoop(from, to) : S_FALSE;
}

HRESULT CMetronomeAudio::OnStop(std::int32_t tick) {
    // The local pointer holds its own reference, so the synth stays alive until the call returns.
    ComPtr<IMfxSoftSynth> synth = SynthFace();
    return synth ? synth->OnStop(tick) : S_FALSE;
}
