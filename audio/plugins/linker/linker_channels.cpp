// The surround linker's channel assignment: which bus channels each instance carries, how
// the user moves them, what the instances and channels are called, and each instance's bypass.
#include <exception>

#include "audio/data/aud_document.h"
#include "audio/data/aud_transport.h"
#include "audio/graph/surround_config.h"
#include "audio/plugins/linker/linker_channel_table.h"
#include "audio/plugins/linker/linker_filter.h"
#include "interfaces/topology_edit_guard.h"

namespace {

// Speaker used when a channel's speaker cannot be read: it has no mask bit.
constexpr std::uint32_t kNoSpeaker = 18;
// An instance text of more than 23 UTF-16 units is cut to 20 plus three dots, which makes 23
// again.
constexpr std::size_t kLabelLimit = 23;
constexpr std::size_t kLabelKeep = 20;

}  // namespace

HRESULT CFilter::BuildChannelConfig() {
    // The count drops to 0 first and rises only after the rows are written, so whoever loads it in
    // between finds no rows rather than half-written ones.
    m_configCount.store(0, std::memory_order_release);
    if (m_surround == nullptr)
        return E_UNEXPECTED;
    std::int32_t formatId = -1;
    m_surround->GetFormatId(&formatId);
    std::vector<linker::ChannelPair> groups;
    // A format id that could not be read is still -1, becomes 0xFFFFFFFF here and fails the
    // table's range check. When the grouping fails part-way, the groups found so far are still
    // entered below and the error is returned with them.
    const HRESULT hr = linker::GroupChannels(static_cast<std::uint32_t>(formatId), m_channelMask,
                                             m_surround->GetChannelCount(), m_channelsPerInstance, &groups);
    const std::size_t count = std::min<std::size_t>(groups.size(), kMaxEntries);
    for (std::size_t i = 0; i < count; ++i) {
        m_config[i].first.exchange(groups[i].first);
        m_config[i].second.exchange(groups[i].second);
    }
    m_configCount.store(static_cast<std::uint32_t>(count), std::memory_order_release);
    return hr;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> CFilter::ChannelConfig() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    for (std::uint32_t i = 0; i < ConfigCount(); ++i)
        pairs.emplace_back(m_config[i].first.load(), m_config[i].second.load());
    return pairs;
}

HRESULT CFilter::GetChannelCount(std::uint32_t* count) {
    if (count == nullptr || m_surround == nullptr)
        return E_FAIL;
    *count = m_surround->GetChannelCount();
    return S_OK;
}

HRESULT CFilter::GetChannelNames(std::vector<CString>* names) {
    if (names == nullptr)
        return E_POINTER;
    names->clear();
    if (!m_format)
        return E_FAIL;
    try {
        std::uint32_t count = 0;
        m_format->GetChannelCount(&count);
        for (std::uint32_t c = 0; c < count; ++c) {
            CString name;
            m_format->GetChannelDisplayName(c, &name);
            names->push_back(name);
        }
    } catch (const std::exception&) {
        // Names added before the exception stay in the list, so only S_OK means a complete one.
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CFilter::GetInstanceChannelName(std::uint32_t index, std::int32_t second, CString* name,
                                        std::int32_t label) {
    if (name == nullptr || !m_format || m_surround == nullptr)
        return E_FAIL;
    std::uint32_t bit = 0;
    // An empty slot answers S_FALSE, which SUCCEEDED would let through with a bit of 0; hence the
    // test for S_OK.
    if (GetInstanceChannel(index, second, &bit) != S_OK)
        return E_FAIL;
    const std::uint32_t speaker = ChannelMaskToSpeakerIndex(bit, 0);
    std::uint32_t channel = 0xFFFFFFFFu;
    if (FAILED(m_surround->GetSpeakerChannel(speaker, &channel)))
        channel = 0xFFFFFFFFu;
    return label != 0 ? m_format->GetChannelLabel(channel, name)
                      : m_format->GetChannelDisplayName(channel, name);
}

// Puts a bus channel into one slot of an instance and hands the slot's former channel to whichever
// slot held the new one, so that no channel is doubled or lost. S_FALSE means the slot has the
// channel already.
HRESULT CFilter::AssignChannel(std::uint32_t index, std::int32_t second, std::uint32_t channel) {
    if (m_surround == nullptr)
        return E_FAIL;
    if (index >= ConfigCount()) {
        // Only the row after the last instance adds one; the page never asks past it.
        if (index > ConfigCount() || index >= kMaxEntries)
            return E_INVALIDARG;
        CAudDocument* document = GetActiveAudioDocument();
        if (m_callback == nullptr || document == nullptr)
            return E_FAIL;
        try {
            CTopologyEditGuard guard(document->GetTopology(), TOPO_EDIT_DEFAULT);
            std::int32_t state = 0;
            m_callback->BeginRebuild(&state);
            // Both slots are emptied before the count takes in the row, as they may hold bits from
            // an earlier, longer configuration. SyncInstances has to follow the store because it
            // takes the count as its target.
            m_config[index].first.exchange(0);
            m_config[index].second.exchange(0);
            m_configCount.store(index + 1, std::memory_order_release);
            SyncInstances();
            m_callback->EndRebuild(state);
        } catch (const std::exception&) {
            return E_UNEXPECTED;
        }
    }
    std::uint32_t speaker = kNoSpeaker;
    if (FAILED(m_surround->GetChannelSpeaker(channel, &speaker)))
        speaker = kNoSpeaker;
    const std::uint32_t bit = SpeakerIndexToChannelMask(speaker);
    if (bit == 0)
        return E_FAIL;
    LinkerConfig& target = m_config[index];
    std::atomic<std::uint32_t>& slot = second != 0 ? target.second : target.first;
    const std::uint32_t current = slot.load();
    if ((current & bit) != 0)
        return S_FALSE;
    // The instance that had the channel takes this slot's former one: the two swap.
    slot.exchange(0);
    const std::uint32_t count = ConfigCount();
    // With instances 0x1/0x2 and 0x10/0x20, giving 0x1 to the first slot of instance 1 leaves
    // 0x10/0x2 and 0x1/0x20. The search includes the target itself, so its own two slots can swap
    // as well. If the slot was empty, the former holder is left with 0.
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((m_config[i].first.load() & bit) != 0) {
            m_config[i].first.exchange(current);
            break;
        }
        if ((m_config[i].second.load() & bit) != 0) {
            m_config[i].second.exchange(current);
            break;
        }
    }
    slot.exchange(bit);
    // The swap can take an instance's last channel, for instance when a newly added row receives
    // it. Each instance with no channel left gets its parameters relinked.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (m_config[i].first.load() == 0 && m_config[i].second.load() == 0)
            RelinkAllParams(i);
    }
    RefreshExtraParamLabels();
    return S_OK;
}

HRESULT CFilter::IsMonoMode(std::int32_t* mono) {
    if (mono == nullptr)
        return E_POINTER;
    *mono = m_channelsPerInstance == 1 ? 1 : 0;
    return S_OK;
}

HRESULT CFilter::IsLinkingFixed(std::int32_t* fixed) {
    if (fixed == nullptr)
        return E_POINTER;
    *fixed = m_linkingFixed ? 1 : 0;
    return S_OK;
}

HRESULT CFilter::HasParameters(std::int32_t* has) {
    if (has == nullptr)
        return E_POINTER;
    *has = m_params.empty() ? 0 : 1;
    return S_OK;
}

HRESULT CFilter::SetInstanceBypass(std::uint32_t index, std::int32_t bypassed) {
    if (index >= m_instances.size())
        return E_FAIL;
    // Any non-zero request is stored as 1, the same value SendInstanceStates reports for an
    // instance without a channel.
    m_instances[index]->m_bypass.exchange(bypassed != 0 ? 1u : 0u);
    SendInstanceStates();
    return S_OK;
}

HRESULT CFilter::Refresh(std::int32_t notify) {
    if (!m_uiCallback)
        return S_FALSE;
    if (notify != 0)
        m_uiCallback->OnInstancesChanged();
    SendTabCaptions();
    SendInstanceStates();
    return S_OK;
}

// ---- texts for the user interface ----------------------------------------------------------

CString CFilter::SlotLabel(std::uint32_t index, std::int32_t second) {
    CString label;
    // Every answer but S_OK becomes an empty text, which MakeInstanceLabel and SendTabCaptions
    // read as a slot without a channel.
    if (GetInstanceChannelName(index, second, &label, 1) != S_OK)
        return CString();
    return label;
}

CString CFilter::MakeInstanceLabel(std::uint32_t index, const CString& text) {
    std::u16string body(text.GetString());
    if (body.size() > kLabelLimit)
        body = body.substr(0, kLabelKeep) + u"...";
    const std::u16string first(SlotLabel(index, 0).GetString());
    const std::u16string second(SlotLabel(index, 1).GetString());
    // Slots labelled A and B give "A/B: text", and a single label gives "A: text" whichever slot
    // it is in. With neither, the number counted from one stands in, so instance 0 gets "1: text".
    if (!first.empty() && !second.empty())
        return CString(first + u"/" + second + u": " + body);
    if (!first.empty() || !second.empty())
        return CString((first.empty() ? second : first) + u": " + body);
    CString numbered;
    numbered.Format(u"%d: ", static_cast<int>(index + 1));
    return CString(std::u16string(numbered.GetString()) + body);
}

HRESULT CFilter::SendTabCaptions() {
    if (!m_uiCallback)
        return S_FALSE;
    std::vector<CString> captions;
    for (std::uint32_t i = 0; i < m_instances.size(); ++i) {
        const std::u16string first(SlotLabel(i, 0).GetString());
        const std::u16string second(SlotLabel(i, 1).GetString());
        std::u16string caption;
        if (!first.empty() && !second.empty())
            caption = first + u" / " + second;
        else if (!first.empty() || !second.empty())
            caption = first.empty() ? second : first;
        else
            caption = u" - / - ";
        // A caption is repeated for every property page of its instance, in the order GetPages
        // lists them: three instances of two pages make six captions. The linker's own page at the
        // end of that list gets none here.
        for (std::uint32_t page = 0; page < m_pagesPerInstance; ++page)
            captions.emplace_back(caption);
    }
    return m_uiCallback->SetTabCaptions(&captions);
}

HRESULT CFilter::SendInstanceStates() {
    if (!m_uiCallback || m_instances.empty())
        return E_FAIL;
    std::vector<std::uint32_t> states;
    for (std::uint32_t i = 0; i < m_instances.size(); ++i) {
        // An instance without a channel, or beyond the configured rows, is reported as bypassed
        // whatever its own flag says. The flag is left alone, so its real state shows again once a
        // channel is assigned.
        const bool hasChannel =
            i < ConfigCount() && (m_config[i].first.load() != 0 || m_config[i].second.load() != 0);
        states.push_back(hasChannel ? m_instances[i]->m_bypass.load() : 1u);
    }
    return m_uiCallback->SetInstanceStates(&states);
}
