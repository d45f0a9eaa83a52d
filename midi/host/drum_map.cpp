/*
 * Keeps a table of input notes and rewrites passing MIDI notes to the note, port, channel and
 * velocity of their row. Rows live in a map, with a direct index for notes 0 to 127, a separate
 * display order and a running count of soloed rows, and these four must change together under the
 * one recursive lock. Edits take a serialized snapshot first, then change the row and set the
 * dirty and edited flags. The same persistence code writes snapshots and saved data. Connecting to
 * a host supplies the port list, and until then both routing paths deliver nothing.
 */
#include "midi/host/drum_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/persist/le_words.h"
#include "foundation/persist/persist_ids.h"
#include "platform/com/memory_stream.h"
#include "platform/com/task_mem.h"

using platform::com::ComPtr;
using platform::com::ppvArg;
using platform::com::uuidof;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The scale limits shared by SetVelocityScale, which refuses values outside them, and
// EntryFromFile, which clamps to them.
constexpr float kMinScale = 0.095f;
constexpr float kMaxScale = 5.0f;
// Key (two words) and a file entry.
constexpr std::uint64_t kFileRowBytes = 8 + kDrumMapFileEntryBytes;

// Bytes between the read position and the end of the stream. Any failure gives 0, so a reader
// checking a stored count against it refuses every count but 0.
std::uint64_t BytesLeft(IStream* stream) {
    if (!stream)
        return 0;
    ULARGE_INTEGER pos{};
    LARGE_INTEGER zero{};
    STATSTG stat{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &pos)) ||
        FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart < pos.QuadPart)
        return 0;
    return stat.cbSize.QuadPart - pos.QuadPart;
}

using le_words::GetU32;
using le_words::PutU32;

// Writes the fixed layout that EntryFromFile reads back; an offset changed in one must change in
// the other. The name at 44 takes 64 bytes, which ends the row at 108.
void EntryToFile(const DrumMapEntry& e, std::uint8_t* f) {
    std::memset(f, 0, kDrumMapFileEntryBytes);
    PutU32(f + 0, e.mute);
    PutU32(f + 4, e.solo);
    // The two middle bytes swap places in the file: 1, 2, 3, 4 in memory is stored as 1, 3, 2, 4.
    // The reader undoes the same swap.
    f[8] = e.reservedB[0];
    f[9] = e.reservedB[2];
    f[10] = e.reservedB[1];
    f[11] = e.reservedB[3];
    PutU32(f + 12, e.reservedC);
    PutU32(f + 16, e.reservedD);
    PutU32(f + 20, e.reservedA);
    std::memcpy(f + 24, &e.velocityScale, 4);
    PutU32(f + 28, e.channel);
    PutU32(f + 32, e.note);
    PutU32(f + 36, e.port);
    // A negative offset is stored as its two's complement bits, so -10 becomes 0xFFFFFFF6 and the
    // signed cast on reading gives -10 again.
    PutU32(f + 40, static_cast<std::uint32_t>(e.velocityOffset));
    std::memcpy(f + 44, e.name, 64);
}

// Read from outside: every value is brought into the setters' ranges so that
// routing never writes a status or data byte out of range.
DrumMapEntry EntryFromFile(const std::uint8_t* f) {
    DrumMapEntry e;
    e.mute = GetU32(f + 0);
    e.solo = GetU32(f + 4);
    e.reservedB[0] = f[8];
    e.reservedB[2] = f[9];
    e.reservedB[1] = f[10];
    e.reservedB[3] = f[11];
    e.reservedC = GetU32(f + 12);
    e.reservedD = GetU32(f + 16);
    e.reservedA = GetU32(f + 20);
    float scale = 1.0f;
    std::memcpy(&scale, f + 24, 4);
    // NaN is handled apart because clamp compares, and every comparison with NaN is false, so it
    // would come through unchanged. A stored 7.0 becomes 5.0.
    e.velocityScale = std::isnan(scale) ? 1.0f : std::clamp(scale, kMinScale, kMaxScale);
    const auto channel = static_cast<std::int32_t>(GetU32(f + 28));
    // A stored -1 stands for channel index 9. This must be tested before the clamp, which would
    // turn -1 into 0.
    e.channel = channel == -1 ? 9u : static_cast<std::uint32_t>(std::clamp(channel, 0, 15));
    e.note = static_cast<std::uint32_t>(std::clamp(static_cast<std::int32_t>(GetU32(f + 32)), 0, 127));
    // Only the lower bound can be applied here, since the upper one depends on the host's ports;
    // RefreshPorts folds larger values later.
    e.port = static_cast<std::uint32_t>(std::max(static_cast<std::int32_t>(GetU32(f + 36)), 0));
    e.velocityOffset = std::clamp(static_cast<std::int32_t>(GetU32(f + 40)), -127, 127);
    std::memcpy(e.name, f + 44, 64);
    // The stored name may fill all 32 characters, so the last is forced to be the terminator.
    e.name[31] = u'\0';
    return e;
}

// Scales first, dropping the fraction, then adds the offset and clamps to a MIDI data byte.
// Velocity 100 with scale 1.5 and offset -10 gives 150, then 140, then 127.
std::uint8_t MapVelocity(std::uint8_t velocity, const DrumMapEntry& e) {
    const auto scaled = static_cast<std::int32_t>(static_cast<float>(velocity) * e.velocityScale);
    return static_cast<std::uint8_t>(std::clamp(scaled + e.velocityOffset, 0, 127));
}

}  // namespace

CDrumMap* CDrumMap::Create() {
    return new (std::nothrow) CDrumMap();
}

// The tag joins the persisted class with the current version, the number Persist later takes out
// of a tag to choose its part.
CDrumMap::CDrumMap()
    : CZrbPersistObject(persist_ids::MakeTag(kDrumMapPersistClass, kDrumMapPersistVersion), 0) {}

CDrumMap::~CDrumMap() = default;

// Each cast selects a different base subobject, so the pointers differ between interfaces.
// IUnknown must give the same pointer on every request, as COM compares objects by it; here that
// is the router face.
HRESULT CDrumMap::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    Guard hold(m_lock);
    *ppv = nullptr;
    if (riid == uuidof<IUnknown>() || riid == uuidof<IMfxRouter>() ||
        riid == uuidof<IMfxEventFilter>())
        *ppv = static_cast<IMfxRouter*>(this);
    else if (riid == uuidof<IDrumMap>())
        *ppv = static_cast<IDrumMap*>(this);
    else if (riid == uuidof<IMfxTrackState>())
        *ppv = static_cast<IMfxTrackState*>(this);
    else if (riid == uuidof<IPersistStreamInit>())
        *ppv = static_cast<IPersistStreamInit*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CDrumMap::AddRef() {
    return m_refs.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG CDrumMap::Release() {
    // The release ordering publishes this thread's writes and the acquire lets the last releaser
    // see those of all the others before it deletes the object.
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// --- rows ----------------------------------------------------------------------------------

void CDrumMap::Touch() {
    // The two flags are cleared separately: m_dirty by a successful load or a save that asks for
    // it, m_edited by TakeEditedFlag and AfterLoad. m_edited also puts the star on the name.
    m_dirty = 1;
    m_edited = 1;
}

// Tells the host to read GetOutputs again. While detached it gives E_UNEXPECTED, and the editing
// methods that return this result have already made their change by then.
HRESULT CDrumMap::Notify() {
    if (!m_notifyHost)
        return E_UNEXPECTED;
    return m_notifyHost->NotifyHost(kNotifyRouterOutputs,
                                    reinterpret_cast<std::uintptr_t>(RouterFace()), 0);
}

// Notes 0 to 127 take the array, so routing needs no tree search; other keys are legal but are
// found through the map. The pointers stay valid as other rows come and go because std::map never
// moves its nodes.
DrumMapEntry* CDrumMap::Find(std::int32_t note) {
    if (note >= 0 && note < 128)
        return m_byNote[note];
    auto it = m_entries.find(note);
    return it == m_entries.end() ? nullptr : &it->second;
}

// Updates the map, the index, the solo count and the order together. A note already present is
// left untouched, since emplace does not overwrite. Callers hold the lock and see to undo and
// flags themselves.
HRESULT CDrumMap::Insert(const DrumMapKey& key, const DrumMapEntry& entry) {
    const auto [it, made] = m_entries.emplace(key.note, entry);
    if (!made)
        return E_FAIL;
    if (key.note >= 0 && key.note < 128)
        m_byNote[key.note] = &it->second;
    if (entry.solo)
        m_soloCount.fetch_add(1);
    DrumMapKey stored = key;
    stored.word3 = 0;
    m_order.push_back(stored);
    return S_OK;
}

// Brings port, channel and note into range instead of refusing them as the single setters do:
// channel 20 becomes 15. The name is cut to 31 characters.
HRESULT CDrumMap::AddRow(std::int32_t inNote, std::int32_t outPort, std::int32_t outChannel,
                         std::int32_t outNote, const WCHAR* name) {
    DrumMapKey key;
    key.note = inNote;
    DrumMapEntry entry;
    entry.port = static_cast<std::uint32_t>(std::max(outPort, 0));
    entry.channel = static_cast<std::uint32_t>(std::clamp(outChannel, 0, 15));
    entry.note = static_cast<std::uint32_t>(std::clamp(outNote, 0, 127));
    if (name)
        std::copy_n(name, std::min<std::size_t>(std::char_traits<char16_t>::length(name), 31),
                    entry.name);
    return AddEntry(&key, &entry);
}

HRESULT CDrumMap::AddEntry(const DrumMapKey* key, const DrumMapEntry* entry) {
    if (!key || !entry)
        return E_INVALIDARG;
    Guard hold(m_lock);
    if (Find(key->note))
        return E_FAIL;
    // The snapshot has to precede the change. With undo off or held the push gives S_FALSE, which
    // FAILED does not catch, so the edit goes on without a snapshot; a real failure stops it with
    // nothing changed.
    HRESULT hr = PushUndoState();
    if (FAILED(hr))
        return hr;
    DrumMapEntry copy = *entry;
    copy.name[31] = u'\0';
    Insert(*key, copy);
    Touch();
    return Notify();
}

// Replaces the row of a note, or adds one if the note has none. The lock is recursive, so AddEntry
// can take it again from here.
HRESULT CDrumMap::SetEntry(const DrumMapKey* key, const DrumMapEntry* entry) {
    if (!key || !entry)
        return E_INVALIDARG;
    Guard hold(m_lock);
    DrumMapEntry* row = Find(key->note);
    if (!row)
        return AddEntry(key, entry);
    HRESULT hr = PushUndoState();
    if (FAILED(hr))
        return hr;
    row = Find(key->note);
    // The count moves only when solo changes between zero and nonzero. It must be compared before
    // the row is overwritten below, which loses the old value.
    if (row->solo && !entry->solo)
        m_soloCount.fetch_sub(1);
    else if (!row->solo && entry->solo)
        m_soloCount.fetch_add(1);
    *row = *entry;
    row->name[31] = u'\0';
    Touch();
    return Notify();
}

HRESULT CDrumMap::RemoveEntry(const DrumMapKey* key) {
    if (!key)
        return E_INVALIDARG;
    Guard hold(m_lock);
    const std::int32_t note = key->note;
    auto it = m_entries.find(note);
    if (it == m_entries.end())
        return E_FAIL;
    // The undo state is taken while the row still stands in the order.
    HRESULT hr = PushUndoState();
    if (FAILED(hr))
        return hr;
    std::erase_if(m_order, [note](const DrumMapKey& k) { return k.note == note; });
    it = m_entries.find(note);
    if (it->second.solo)
        m_soloCount.fetch_sub(1);
    // The index entry points into the map node, so it has to be cleared along with the erase or
    // routing would follow a dangling pointer.
    if (note >= 0 && note < 128)
        m_byNote[note] = nullptr;
    m_entries.erase(it);
    Touch();
    return Notify();
}

// Empties all four row structures but takes no snapshot, sets no flag and sends no notice.
// ExchangeRows relies on that when it clears the map before reading.
HRESULT CDrumMap::ClearEntries() {
    Guard hold(m_lock);
    m_entries.clear();
    std::fill(std::begin(m_byNote), std::end(m_byNote), nullptr);
    m_order.clear();
    m_soloCount.store(0);
    return S_OK;
}

HRESULT CDrumMap::GetEntryCount(std::int32_t* count) {
    if (!count)
        return E_INVALIDARG;
    Guard hold(m_lock);
    *count = static_cast<std::int32_t>(m_entries.size());
    return S_OK;
}

// The index is a position in the display order, not a note; the key found there leads to the row.
HRESULT CDrumMap::GetEntryAt(std::int32_t index, DrumMapKey* key, DrumMapEntry* entry) {
    if (!key || !entry)
        return E_INVALIDARG;
    Guard hold(m_lock);
    if (index < 0 || index >= static_cast<std::int32_t>(m_order.size()))
        return E_INVALIDARG;
    *key = m_order[static_cast<std::size_t>(index)];
    const DrumMapEntry* row = Find(key->note);
    if (!row)
        return E_FAIL;
    *entry = *row;
    return S_OK;
}

// A missing note gives S_FALSE and leaves both outputs untouched. Either output pointer may be
// null.
HRESULT CDrumMap::FindEntry(DrumMapKey key, std::int32_t* index, DrumMapEntry* entry) {
    Guard hold(m_lock);
    const DrumMapEntry* row = Find(key.note);
    if (!row)
        return S_FALSE;
    if (entry)
        *entry = *row;
    if (index) {
        *index = -1;
        for (std::size_t i = 0; i < m_order.size(); ++i)
            if (m_order[i].note == key.note) {
                *index = static_cast<std::int32_t>(i);
                break;
            }
    }
    return S_OK;
}

// Changes the display order only. The outputs do not depend on it, so the host is not told. Moving
// a row onto itself gives S_FALSE and uses up no undo step.
HRESULT CDrumMap::MoveEntry(std::int32_t from, std::int32_t to) {
    Guard hold(m_lock);
    if (from < 0 || to < 0 || from >= static_cast<std::int32_t>(m_order.size()))
        return E_INVALIDARG;
    if (from == to)
        return S_FALSE;
    HRESULT hr = PushUndoState();
    if (FAILED(hr))
        return hr;
    const DrumMapKey moved = m_order[static_cast<std::size_t>(from)];
    m_order.erase(m_order.begin() + from);
    // The row is already taken out here, so the target is its final position: in A B C D, moving 0
    // to 2 leaves B C D, and inserting at 2 gives B C A D. A target past the end puts the row
    // last.
    const auto at = std::min<std::size_t>(static_cast<std::size_t>(to), m_order.size());
    m_order.insert(m_order.begin() + static_cast<std::ptrdiff_t>(at), moved);
    Touch();
    return S_OK;
}

// Notice is asked for only where the change can alter what GetOutputs reports, that is the port or
// the channel. The row is changed in place, so a change function must keep the solo count right if
// it ever touches solo.
template <class Change>
HRESULT CDrumMap::Edit(const DrumMapKey& key, bool notify, Change change) {
    Guard hold(m_lock);
    if (!Find(key.note))
        return E_FAIL;
    HRESULT hr = PushUndoState();
    if (FAILED(hr))
        return hr;
    change(*Find(key.note));
    Touch();
    return notify ? Notify() : S_OK;
}

// Mute and solo are switched without a snapshot and without marking the map dirty or edited. Their
// values are still part of each snapshot, so an Undo of another edit also brings back the switches
// of that time.
HRESULT CDrumMap::SetMute(DrumMapKey key, std::uint32_t value) {
    Guard hold(m_lock);
    DrumMapEntry* row = Find(key.note);
    if (!row)
        return E_FAIL;
    row->mute = value;
    return S_OK;
}

HRESULT CDrumMap::SetSolo(DrumMapKey key, std::uint32_t value) {
    Guard hold(m_lock);
    DrumMapEntry* row = Find(key.note);
    if (!row)
        return E_FAIL;
    // Counts transitions, not calls: setting 1 over 1 leaves the count as it is. Route mutes rows
    // on the strength of this number, so it must equal the number of rows with solo set.
    if (row->solo && !value)
        m_soloCount.fetch_sub(1);
    else if (!row->solo && value)
        m_soloCount.fetch_add(1);
    row->solo = value;
    return S_OK;
}

HRESULT CDrumMap::SetOutputNote(DrumMapKey key, std::int32_t note) {
    if (note < 0 || note > 127)
        return E_INVALIDARG;
    return Edit(key, false, [note](DrumMapEntry& e) { e.note = static_cast<std::uint32_t>(note); });
}

HRESULT CDrumMap::SetOutputPort(DrumMapKey key, std::int32_t port) {
    if (port < 0)
        return E_INVALIDARG;
    // The lock is held from the port check through Edit, so a port refresh on another thread
    // cannot lower the limit in between.
    Guard hold(m_lock);
    if (!Find(key.note))
        return E_FAIL;
    // While detached the highest port is -1, so even port 0 is refused.
    if (port > m_highestPort)
        return E_INVALIDARG;
    return Edit(key, true, [port](DrumMapEntry& e) { e.port = static_cast<std::uint32_t>(port); });
}

HRESULT CDrumMap::SetOutputChannel(DrumMapKey key, std::int32_t channel) {
    if (channel < 0 || channel > 15)
        return E_INVALIDARG;
    return Edit(key, true,
                [channel](DrumMapEntry& e) { e.channel = static_cast<std::uint32_t>(channel); });
}

HRESULT CDrumMap::SetVelocityOffset(DrumMapKey key, std::int32_t offset) {
    if (offset < -127 || offset > 127)
        return E_INVALIDARG;
    return Edit(key, false, [offset](DrumMapEntry& e) { e.velocityOffset = offset; });
}

HRESULT CDrumMap::SetVelocityScale(DrumMapKey key, float scale) {
    // NaN would pass both range comparisons, so it is tested by itself.
    if (std::isnan(scale) || scale < kMinScale || scale > kMaxScale)
        return E_INVALIDARG;
    return Edit(key, false, [scale](DrumMapEntry& e) { e.velocityScale = scale; });
}

HRESULT CDrumMap::SetEntryName(DrumMapKey key, const WCHAR* name) {
    if (!name)
        return E_INVALIDARG;
    return Edit(key, false, [name](DrumMapEntry& e) {
        // The whole field is cleared first, since EntryToFile stores all of it and the tail of a
        // longer old name would otherwise be saved too. This also supplies the terminator after at
        // most 31 characters.
        std::fill(std::begin(e.name), std::end(e.name), u'\0');
        std::copy_n(name, std::min<std::size_t>(std::char_traits<char16_t>::length(name), 31),
                    e.name);
    });
}

// Reads and clears the flag under one lock, so an edit is reported once; IsEdited looks without
// clearing.
HRESULT CDrumMap::TakeEditedFlag() {
    Guard hold(m_lock);
    const bool was = m_edited != 0;
    m_edited = 0;
    return was ? S_OK : S_FALSE;
}

HRESULT CDrumMap::IsEdited() {
    Guard hold(m_lock);
    return m_edited ? S_OK : S_FALSE;
}

HRESULT CDrumMap::IsModified() {
    Guard hold(m_lock);
    return m_dirty ? S_OK : S_FALSE;
}

// --- undo ----------------------------------------------------------------------------------

HRESULT CDrumMap::IsUndoEmpty() {
    // S_OK means there is a state to go back to, S_FALSE that the history is empty.
    Guard hold(m_lock);
    return m_undo.empty() ? S_FALSE : S_OK;
}

// Holds nest, so each hold needs its own release before snapshots resume. A release without a hold
// gives S_FALSE and changes nothing.
HRESULT CDrumMap::HoldUndo(BOOL hold) {
    Guard guard(m_lock);
    if (hold)
        ++m_undoHeld;
    else if (m_undoHeld > 0)
        --m_undoHeld;
    else
        return S_FALSE;
    return S_OK;
}

// Takes a snapshot by saving the map into a memory stream and keeping the bytes. The history is
// altered only after every step has succeeded, so a failure leaves it as it was.
HRESULT CDrumMap::PushUndoState() {
    Guard hold(m_lock);
    if (!m_undoEnabled || m_undoHeld > 0)
        return S_FALSE;
    ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(stream.GetAddressOf())) || !stream)
        return E_OUTOFMEMORY;
    // Both flags are put back after the save, whatever its result, so taking a snapshot never
    // makes the map look saved.
    const std::uint32_t dirty = m_dirty;
    const std::uint32_t edited = m_edited;
    HRESULT hr = Save(stream.Get(), FALSE);
    m_dirty = dirty;
    m_edited = edited;
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    if (FAILED(hr = stream->Stat(&stat, STATFLAG_NONAME)))
        return hr;
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    LARGE_INTEGER zero{};
    // The save leaves the stream position behind the data, so it is rewound before reading.
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!bytes.empty() &&
        (FAILED(hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got)) ||
         got != bytes.size()))
        return FAILED(hr) ? hr : E_FAIL;
    // The newest state is at the front, so with eight held the ninth push drops the one at the
    // back, the oldest.
    if (m_undo.size() >= kDrumMapUndoDepth)
        m_undo.pop_back();
    m_undo.insert(m_undo.begin(), std::move(bytes));
    return S_OK;
}

// Takes the newest snapshot off the history and loads it. The present state is not kept, so there
// is no redo, and a snapshot that fails to load is gone as well.
HRESULT CDrumMap::Undo() {
    Guard hold(m_lock);
    if (m_undo.empty())
        return S_FALSE;
    std::vector<std::uint8_t> state = std::move(m_undo.front());
    m_undo.erase(m_undo.begin());
    ComPtr<IStream> stream;
    if (FAILED(platform::com::CreateMemoryStream(state, stream.GetAddressOf())) || !stream)
        return E_OUTOFMEMORY;
    return Load(stream.Get());
}

std::size_t CDrumMap::GetUndoDepth() {
    Guard hold(m_lock);
    return m_undo.size();
}

// --- host and ports ------------------------------------------------------------------------

HRESULT CDrumMap::SetTrackState(const MfxTrackStateRecord* record) {
    if (!record)
        return E_POINTER;
    if (record->kind != kNotifyPortsChanged)
        return E_FAIL;
    return RefreshPorts();
}

HRESULT CDrumMap::Connect(IUnknown* context) {
    if (!context)
        return E_POINTER;
    // The reference handed over with the context is the caller's to give:
    // the map keeps the two faces it needs and lets the rest go.
    ComPtr<IUnknown> handed;
    // Attach takes the reference without adding one, so it is released on every way out from here,
    // failures included. Declared before the guard, it is released after the lock is given back.
    handed.Attach(context);
    Guard hold(m_lock);
    ComPtr<IMfxHostOutputPorts> ports;
    HRESULT hr = context->QueryInterface(uuidof<IMfxHostOutputPorts>(), ppvArg(ports.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    ComPtr<IMfxNotifyHost> notify;
    hr = context->QueryInterface(uuidof<IMfxNotifyHost>(), ppvArg(notify.GetAddressOf()));
    if (FAILED(hr))
        return hr;
    // Both members are set only once both interfaces are in hand, so a context lacking one leaves
    // an earlier connection as it was.
    m_hostPorts = ports;
    m_notifyHost = notify;
    Notify();
    return RefreshPorts();
}

HRESULT CDrumMap::Disconnect() {
    Guard hold(m_lock);
    m_hostPorts.Reset();
    m_notifyHost.Reset();
    // The value -1 makes both routing paths return without output, GetOutputs report nothing and
    // SetOutputPort refuse every port.
    m_highestPort = -1;
    return S_OK;
}

std::int32_t CDrumMap::GetHighestPort() {
    Guard hold(m_lock);
    return m_highestPort;
}

// Copies the host's port list into a vector, so callers have no memory to free. The output is
// emptied first and stays empty on failure.
HRESULT CDrumMap::ReadHostPorts(std::vector<MfxOutputPort>* out) {
    out->clear();
    if (!m_hostPorts)
        return E_UNEXPECTED;
    std::int32_t count = 0;
    MfxOutputPort* ports = nullptr;
    const HRESULT hr = m_hostPorts->GetOutputPorts(&count, &ports);
    if (FAILED(hr))
        return hr;
    if (ports && count > 0)
        out->assign(ports, ports + count);
    // The array comes from the COM task allocator and is ours to free once copied; a null pointer
    // is allowed here.
    CoTaskMemFree(ports);
    return S_OK;
}

// Records which device stands behind each port that a row uses, so the row can follow the device
// when the host's numbering changes. Ports used by no row, or not in the host's list, get no
// identity.
void CDrumMap::RebuildIdentities(const MfxOutputPort* ports, std::int32_t count) {
    m_identities.clear();
    std::set<std::uint32_t> used;
    for (const auto& [note, e] : m_entries)
        used.insert(e.port);
    for (std::int32_t i = 0; i < count; ++i)
        if (ports[i].index >= 0 && used.count(static_cast<std::uint32_t>(ports[i].index)))
            m_identities.insert({ports[i].index, ports[i].clsid, ports[i].instance});
}

// Compares the recorded identities with the host's current ports and moves rows whose device now
// has another index. If the host's list cannot be read, rows and identities stay as they are.
void CDrumMap::ResolveSynthPorts() {
    std::vector<MfxOutputPort> ports;
    if (FAILED(ReadHostPorts(&ports)))
        return;
    std::map<std::int32_t, std::int32_t> moves;
    std::set<std::int32_t> targets;
    for (const PortIdentity& row : m_identities) {
        if (row.clsid == GUID_NULL)
            continue;
        for (const MfxOutputPort& p : ports) {
            // Class and instance together identify a port. A target is given out once, so two old
            // ports are never merged into one.
            if (p.clsid == row.clsid && p.instance == row.instance && p.index != row.port &&
                !targets.count(p.index)) {
                moves[row.port] = p.index;
                targets.insert(p.index);
                break;
            }
        }
    }
    const std::uint32_t edited = m_edited;
    // Moves are collected first and applied in one pass, so each row moves at most once. If ports
    // 2 and 3 have traded places, rows on 2 go to 3 and rows on 3 to 2, without chaining back.
    for (auto& [note, e] : m_entries) {
        auto it = moves.find(static_cast<std::int32_t>(e.port));
        if (it != moves.end())
            e.port = static_cast<std::uint32_t>(it->second);
    }
    if (!moves.empty()) {
        // Moved rows need saving but do not count as an edit, so no star appears on the name.
        m_dirty = 1;
        m_edited = edited;
    }
    // The identities now take the new indexes, from which the next comparison has to start.
    RebuildIdentities(ports.data(), static_cast<std::int32_t>(ports.size()));
}

HRESULT CDrumMap::RefreshPorts() {
    Guard hold(m_lock);
    if (!m_hostPorts)
        return E_UNEXPECTED;
    const std::uint32_t undo = m_undoEnabled;
    m_undoEnabled = 0;
    std::vector<MfxOutputPort> ports;
    HRESULT hr = ReadHostPorts(&ports);
    if (SUCCEEDED(hr)) {
        // Starting from 0 means an attached host with no ports gives 0, not the -1 that stands for
        // detached.
        std::int32_t highest = 0;
        for (const MfxOutputPort& p : ports)
            highest = std::max(highest, p.index);
        m_highestPort = highest;
        // Devices must be followed before the folding below, which overwrites out-of-range indexes
        // that the moves still need to match.
        ResolveSynthPorts();
        for (auto& [note, e] : m_entries) {
            const auto port = static_cast<std::int32_t>(e.port);
            // With no port above 0 everything goes to 0, which also keeps the remainder below from
            // dividing by zero. Otherwise an index past the end is folded: with highest port 3,
            // port 5 becomes 2.
            if (m_highestPort < 1 && port != 0)
                e.port = 0;
            else if (port > m_highestPort)
                e.port = static_cast<std::uint32_t>(port % m_highestPort);
        }
        hr = S_OK;
    }
    m_undoEnabled = undo;
    return hr;
}

// Unlike AfterProjectLoad, this ends with the map counted as unedited. The results of refresh and
// notice are ignored, so it also succeeds while detached.
HRESULT CDrumMap::AfterLoad() {
    Guard hold(m_lock);
    RefreshPorts();
    Notify();
    m_edited = 0;
    return S_OK;
}

HRESULT CDrumMap::AfterProjectLoad() {
    Guard hold(m_lock);
    RefreshPorts();
    Notify();
    return S_OK;
}

// --- routing -------------------------------------------------------------------------------

const DrumMapEntry* CDrumMap::Route(std::int32_t note) {
    // Null means the note is to be dropped: it has no row, is muted, or lacks solo while some row
    // has it. Mute wins over solo. The running count spares a search through all rows for each
    // note.
    const DrumMapEntry* row = Find(note);
    if (!row || row->mute || (m_soloCount.load() > 0 && !row->solo))
        return nullptr;
    return row;
}

HRESULT CDrumMap::OnEvents(std::int32_t, std::int32_t, IMfxEventQueue* input,
                           IMfxEventQueue* output) {
    if (!input || !output)
        return E_POINTER;
    Guard hold(m_lock);
    // While detached all events are dropped, not just notes.
    if (m_highestPort < 0)
        return S_OK;
    std::int32_t count = 0;
    HRESULT hr = input->GetCount(&count);
    for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
        MfxEvent e{};
        if (FAILED(hr = input->GetAt(i, &e)))
            break;
        // Other event types pass on unchanged. A note that Route rejects is skipped without an
        // error, and the first failing read or add ends the loop with its result.
        if (e.type == kMfxNote) {
            const DrumMapEntry* row = Route(e.note.key);
            if (!row)
                continue;
            e.port = static_cast<std::uint8_t>(row->port);
            e.channel = static_cast<std::uint8_t>(row->channel);
            e.note.key = static_cast<std::uint8_t>(row->note);
            e.note.velocity = MapVelocity(e.note.velocity, *row);
        }
        hr = output->Add(&e);
    }
    return hr;
}

HRESULT CDrumMap::ProcessData(IMfxDataQueue* input, IMfxDataQueue* output) {
    if (!input || !output)
        return E_POINTER;
    Guard hold(m_lock);
    if (m_highestPort < 0)
        return S_OK;
    ComPtr<IMfxDataQueue2> in2;
    ComPtr<IMfxDataQueue2> out2;
    // The two queues are asked separately, and a failed query leaves its pointer null. Any mix of
    // old and new interface therefore works, with the record as the common form between them.
    input->QueryInterface(uuidof<IMfxDataQueue2>(), ppvArg(in2.GetAddressOf()));
    output->QueryInterface(uuidof<IMfxDataQueue2>(), ppvArg(out2.GetAddressOf()));
    std::int32_t count = 0;
    HRESULT hr = input->GetMessageCount(&count);
    for (std::int32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
        MfxDataRecord r{};
        if (in2) {
            hr = in2->GetRecord(i, &r);
        } else {
            MfxMessage m{};
            hr = input->GetMessage(i, &m);
            r.time = m.time;
            r.status = m.status;
            r.data1 = m.data1;
            r.data2 = m.data2;
            r.extra = m.extra;
        }
        if (FAILED(hr))
            break;
        // The upper half of the status byte is the message kind, the lower half the channel. Only
        // note-off (0x80) and note-on (0x90) are rerouted; 0x93 for a row on channel 9 becomes
        // 0x99.
        const std::uint8_t kind = r.status & 0xF0;
        if (kind == 0x80 || kind == 0x90) {
            const DrumMapEntry* row = Route(r.data1 & 0x7F);
            if (!row)
                continue;
            // A note-on with velocity 0 is a note-off in MIDI. Its zero must stay, since an offset
            // of 10 would turn it into a sounding note; real note-offs keep their velocity too.
            const bool noteOn = kind == 0x90 && r.data2 != 0;
            r.status = static_cast<std::uint8_t>(kind | (row->channel & 0x0F));
            r.port = static_cast<std::uint8_t>(row->port);
            r.data1 = static_cast<std::uint8_t>(row->note);
            if (noteOn)
                r.data2 = MapVelocity(r.data2, *row);
        }
        if (out2) {
            hr = out2->AddRecord(&r);
        } else {
            // The plain message has no port field, so the row's port reaches the output only
            // through the record interface.
            const MfxMessage m{r.time, r.status, r.data1, r.data2, r.extra};
            hr = output->AddMessage(&m);
        }
    }
    return hr;
}

// Lists the distinct port and channel pairs of all rows, muted ones included. The caller owns the
// array and frees it with CoTaskMemFree; detached or without rows it gets S_OK, count 0 and null.
HRESULT CDrumMap::GetOutputs(std::int32_t* count, MfxRouterOutput** outputs) {
    if (!count || !outputs)
        return E_POINTER;
    Guard hold(m_lock);
    *count = 0;
    *outputs = nullptr;
    if (m_highestPort < 0)
        return S_OK;
    // The set drops duplicates and sorts by port, then channel: rows on (2,0), (0,9) and (0,9)
    // give (0,9) and (2,0).
    std::set<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (const auto& [note, e] : m_entries)
        pairs.insert({e.port, e.channel});
    if (pairs.empty())
        return S_OK;
    auto* array = static_cast<MfxRouterOutput*>(CoTaskMemAlloc(pairs.size() * sizeof(MfxRouterOutput)));
    if (!array)
        return E_FAIL;
    std::size_t i = 0;
    for (const auto& [port, channel] : pairs)
        array[i++] = {static_cast<std::int32_t>(port), static_cast<std::int32_t>(channel)};
    *count = static_cast<std::int32_t>(pairs.size());
    *outputs = array;
    return S_OK;
}

// The caller's buffer must hold 81 characters, as no size is passed. An edited map shows a star at
// the end; a longer name is cut to 79 first, so star and terminator still fit.
HRESULT CDrumMap::GetName(WCHAR* name) {
    if (!name)
        return E_POINTER;
    Guard hold(m_lock);
    std::u16string text(m_name);
    if (m_edited && (text.empty() || text.back() != u'*')) {
        if (text.size() > 79)
            text.resize(79);
        text += u'*';
    }
    std::copy(text.begin(), text.end(), name);
    name[text.size()] = u'\0';
    return S_OK;
}

HRESULT CDrumMap::SetName(const WCHAR* name) {
    if (!name)
        return E_POINTER;
    Guard hold(m_lock);
    std::u16string text(name, std::min<std::size_t>(std::char_traits<char16_t>::length(name), 80));
    // Cuts at the first star, so a name obtained from GetName can be handed back without storing
    // its mark. Anything after the star goes too: "Kit*2" becomes "Kit".
    if (const auto star = text.find(u'*'); star != std::u16string::npos)
        text.resize(star);
    std::fill(std::begin(m_name), std::end(m_name), u'\0');
    std::copy(text.begin(), text.end(), m_name);
    return S_OK;
}

// --- persistence ---------------------------------------------------------------------------

HRESULT CDrumMap::ExchangeRows(CPersistDDX* ddx) {
    // One routine serves both directions, with ExchangeBytes writing from or reading into the same
    // variables, so the field order must match in both halves.
    HRESULT hr;
    std::uint8_t file[kDrumMapFileEntryBytes];
    if (ddx->IsWriting()) {
        auto count = static_cast<std::uint32_t>(m_order.size());
        if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
            return hr;
        // Rows are written in display order, which reading restores by inserting them in turn.
        // Each takes 116 bytes: word2, the note and the 108-byte entry.
        for (const DrumMapKey& key : m_order) {
            const DrumMapEntry* row = Find(key.note);
            DrumMapEntry empty;
            EntryToFile(row ? *row : empty, file);
            std::uint32_t word2 = key.word2;
            std::int32_t note = key.note;
            if (FAILED(hr = ddx->ExchangeBytes(4, &word2)) ||
                FAILED(hr = ddx->ExchangeBytes(4, &note)) ||
                FAILED(hr = ddx->ExchangeBytes(kDrumMapFileEntryBytes, file)))
                return hr;
        }
        return S_OK;
    }
    ClearEntries();
    std::uint32_t count = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    // The count is checked against the bytes really there before any row is read: with 232 bytes
    // left, 2 rows are accepted and 3 are refused.
    if (count > BytesLeft(ddx->GetStream()) / kFileRowBytes)
        return STG_E_READFAULT;
    for (std::uint32_t i = 0; i < count; ++i) {
        DrumMapKey key;
        if (FAILED(hr = ddx->ExchangeBytes(4, &key.word2)) ||
            FAILED(hr = ddx->ExchangeBytes(4, &key.note)) ||
            FAILED(hr = ddx->ExchangeBytes(kDrumMapFileEntryBytes, file)))
            return hr;
        // A note stored twice keeps its first row.
        Insert(key, EntryFromFile(file));
    }
    return S_OK;
}

HRESULT CDrumMap::ExchangeIdentities(CPersistDDX* ddx, bool withInstance) {
    HRESULT hr;
    // A row is the port (4 bytes), the class id (16) and, if present, the instance (4).
    const std::uint32_t rowBytes = withInstance ? 24 : 20;
    if (ddx->IsWriting()) {
        std::vector<MfxOutputPort> ports;
        // With a host attached the identities are brought up to date before writing. Detached,
        // those last known are written again, so saving does not lose them.
        if (SUCCEEDED(ReadHostPorts(&ports)))
            RebuildIdentities(ports.data(), static_cast<std::int32_t>(ports.size()));
        auto count = static_cast<std::uint32_t>(m_identities.size());
        if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
            return hr;
        // The loop copies each row because set elements are const, while ExchangeBytes takes a
        // pointer it may write through.
        for (PortIdentity row : m_identities) {
            if (FAILED(hr = ddx->ExchangeBytes(4, &row.port)) ||
                FAILED(hr = ddx->ExchangeBytes(16, &row.clsid)) ||
                (withInstance && FAILED(hr = ddx->ExchangeBytes(4, &row.instance))))
                return hr;
        }
        return S_OK;
    }
    m_identities.clear();
    std::uint32_t count = 0;
    if (FAILED(hr = ddx->ExchangeBytes(4, &count)))
        return hr;
    if (count > BytesLeft(ddx->GetStream()) / rowBytes)
        return STG_E_READFAULT;
    for (std::uint32_t i = 0; i < count; ++i) {
        PortIdentity row{0, GUID_NULL, 0};
        if (FAILED(hr = ddx->ExchangeBytes(4, &row.port)) ||
            FAILED(hr = ddx->ExchangeBytes(16, &row.clsid)) ||
            (withInstance && FAILED(hr = ddx->ExchangeBytes(4, &row.instance))))
            return hr;
        m_identities.insert(row);
    }
    // Rows read without an instance carry 0, so they are not matched against the host at this
    // point. While detached, matching waits for RefreshPorts, which Connect calls.
    if (withInstance && m_hostPorts)
        ResolveSynthPorts();
    return S_OK;
}

HRESULT CDrumMap::Persist(std::uint32_t tag, CPersistDDX* ddx) {
    if (!ddx)
        return E_POINTER;
    Guard hold(m_lock);
    const std::uint32_t undo = m_undoEnabled;
    // Snapshots are off during the exchange and the earlier setting is put back below; every case
    // breaks out of the switch so that this line is reached.
    m_undoEnabled = 0;
    HRESULT hr = S_OK;
    switch (persist_ids::TagVersion(tag)) {
    case 0:
        hr = ExchangeRows(ddx);
        break;
    case 1: {
        WCHAR name[81] = {};
        std::copy(std::begin(m_name), std::end(m_name), name);
        std::uint32_t edited = m_edited;
        hr = ddx->ExchangeBytes(sizeof name, name);
        if (SUCCEEDED(hr))
            hr = ddx->ExchangeBytes(4, &edited);
        if (SUCCEEDED(hr) && !ddx->IsWriting()) {
            // The 81 characters read may hold no terminator, and SetName measures the length, so
            // one is forced at the end.
            name[80] = u'\0';
            SetName(name);
            m_edited = edited ? 1 : 0;
        }
        break;
    }
    case 2:
        hr = ExchangeIdentities(ddx, false);
        break;
    case 3:
        hr = ExchangeIdentities(ddx, true);
        break;
    default:
        hr = E_PERSIST_UNKNOWNVERSION;
        break;
    }
    m_undoEnabled = undo;
    // A successful read leaves the map equal to what is stored, so it is no longer dirty. A write
    // clears the flag only if the caller asked for it, and a failure leaves it alone.
    if (SUCCEEDED(hr) && (!ddx->IsWriting() || ddx->IsClearDirty()))
        m_dirty = 0;
    return hr;
}

HRESULT CDrumMap::AfterExchange(CPersistDDX*) {
    return S_OK;
}
