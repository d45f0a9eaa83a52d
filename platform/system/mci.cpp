#include "platform/system/mci.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
// Wave files larger than this are not previewed.
constexpr std::size_t kMaxWaveBytes = std::size_t(1) << 30;

struct MciDevice {
    std::uint32_t number = 0;
    std::shared_ptr<const platform::SoundBuffer> sound;
    // The play that sounds: its output and that output's installation, its
    // id, and a token no other play ever gets, which its end notice must
    // match (0 when nothing sounds).
    platform::ISoundOutput* output = nullptr;
    std::uint64_t installation = 0;
    std::uint64_t playId = 0;
    std::uint64_t playToken = 0;
    void* notifyWindow = nullptr;  // of the play that sounds, when it asked
    // The sound's end came while the output was still starting it (before
    // its id was known): the play that started it sends the notice.
    bool endedWhileStarting = false;

    void EndPlay() {
        output = nullptr;
        installation = 0;
        playId = 0;
        playToken = 0;
        notifyWindow = nullptr;
        endedWhileStarting = false;
    }
};

struct MciState {
    std::mutex lock;
    std::map<std::u16string, MciDevice> devices;  // by lower-case alias
    std::uint32_t nextNumber = 1;
    std::uint64_t lastPlayToken = 0;
    platform::MciNotifySink sink;
};

MciState& State() {
    static MciState state;
    return state;
}

std::uint32_t Le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Words split at blanks; blanks between double quotes stay in the word (the
// quotes themselves are dropped).
std::vector<std::u16string> Words(std::u16string_view text) {
    std::vector<std::u16string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
        if (i == text.size())
            break;
        std::u16string word;
        bool quoted = false;
        for (; i < text.size() && (quoted || (text[i] != u' ' && text[i] != u'\t')); ++i) {
            if (text[i] == u'"')
                quoted = !quoted;
            else
                word.push_back(text[i]);
        }
        words.push_back(std::move(word));
    }
    return words;
}

void Notify(void* window, std::uint32_t flag, std::uint32_t device) {
    platform::MciNotifySink sink;
    {
        std::lock_guard hold(State().lock);
        sink = State().sink;
    }
    if (sink && window != nullptr)
        sink(window, flag, device);
}

// Ends the device's sound (outside the lock: an output may report the end at
// once). A sound of an output uninstalled since is left alone: that output
// may be gone.
void StopSound(platform::ISoundOutput* output, std::uint64_t installation, std::uint64_t id) {
    if (output != nullptr && id != 0 && installation == platform::SoundOutputInstallation())
        output->Stop(id);
}

MCIERROR Open(const std::vector<std::u16string>& w) {
    // open waveaudio!<path> alias <name>
    const std::u16string prefix = u"waveaudio!";
    if (w.size() != 4 || w[1].size() <= prefix.size() ||
        !platform::text::equalNoCase(std::u16string_view(w[1]).substr(0, prefix.size()), prefix))
        return w.size() >= 2 && w[1].find(u'!') == std::u16string::npos ? MCIERR_INVALID_DEVICE_NAME
                                                                       : MCIERR_UNRECOGNIZED_KEYWORD;
    if (!platform::text::equalNoCase(w[2], u"alias"))
        return MCIERR_UNRECOGNIZED_KEYWORD;
    const std::u16string alias = platform::text::toLower(w[3]);
    {
        std::lock_guard hold(State().lock);
        if (State().devices.count(alias) != 0)
            return MCIERR_DUPLICATE_ALIAS;
    }
    std::ifstream file(platform::text::toUtf8(w[1].substr(prefix.size())), std::ios::binary);
    if (!file)
        return MCIERR_FILE_NOT_FOUND;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxWaveBytes)
        return MCIERR_INVALID_FILE;
    file.seekg(0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size))
        return MCIERR_INVALID_FILE;
    auto sound = std::make_shared<platform::SoundBuffer>();
    if (!platform::DecodeWave(bytes, sound.get()))
        return MCIERR_INVALID_FILE;
    std::lock_guard hold(State().lock);
    if (State().devices.count(alias) != 0)
        return MCIERR_DUPLICATE_ALIAS;
    MciDevice& device = State().devices[alias];
    device.number = State().nextNumber++;
    device.sound = std::move(sound);
    return 0;
}

// play|stop|close <name> [notify]
MCIERROR Control(const std::u16string& verb, const std::vector<std::u16string>& w, void* window) {
    bool notify = false;
    for (std::size_t i = 2; i < w.size(); ++i) {
        if (!platform::text::equalNoCase(w[i], u"notify") || verb == u"close")
            return MCIERR_UNRECOGNIZED_KEYWORD;
        notify = true;
    }
    if (w.size() < 2)
        return MCIERR_UNRECOGNIZED_KEYWORD;
    const std::u16string alias = platform::text::toLower(w[1]);
    platform::ISoundOutput* oldOutput = nullptr;
    std::uint64_t oldInstallation = 0;
    std::uint64_t oldId = 0;
    std::uint64_t oldToken = 0;
    void* oldWindow = nullptr;
    std::uint32_t number = 0;
    std::shared_ptr<const platform::SoundBuffer> sound;
    {
        std::lock_guard hold(State().lock);
        auto it = State().devices.find(alias);
        if (it == State().devices.end())
            return MCIERR_INVALID_DEVICE_NAME;
        MciDevice& device = it->second;
        number = device.number;
        oldOutput = device.output;
        oldInstallation = device.installation;
        oldId = device.playId;
        oldToken = device.playToken;
        oldWindow = device.notifyWindow;
        device.EndPlay();
        sound = device.sound;
        if (verb == u"close")
            State().devices.erase(it);
    }
    // A play still starting has no id yet: the command that starts it ends
    // its sound once it learns that another command took over.
    StopSound(oldOutput, oldInstallation, oldId);
    if (verb == u"play") {
        // A play that was waiting for its end learns that another took its place.
        if (oldToken != 0)
            Notify(oldWindow, MCI_NOTIFY_SUPERSEDED, number);
        std::uint64_t installation = 0;
        platform::ISoundOutput* output = platform::GetSoundOutput(&installation);
        if (output == nullptr)
            return MCIERR_HARDWARE;
        void* target = notify ? window : nullptr;
        // The alias may be played again before this sound's end notice comes:
        // only a notice carrying the device's current token ends its play.
        std::uint64_t token = 0;
        {
            std::lock_guard hold(State().lock);
            auto it = State().devices.find(alias);
            if (it == State().devices.end() || it->second.number != number)
                return MCIERR_INVALID_DEVICE_NAME;
            token = ++State().lastPlayToken;
            // Kept before the output starts it, so that an end notice that
            // comes before Play answers finds it.
            MciDevice& device = it->second;
            device.output = output;
            device.installation = installation;
            device.playToken = token;
            device.notifyWindow = target;
        }
        // Out of the lock: an output may report the end from inside Play
        // (an empty or refused sound), and the end notice takes the lock.
        const std::uint64_t id = output->Play(sound, false, [alias, token, number, target] {
            bool ended = false;
            {
                std::lock_guard hold(State().lock);
                auto at = State().devices.find(alias);
                if (at != State().devices.end() && at->second.playToken == token) {
                    if (at->second.playId == 0) {
                        at->second.endedWhileStarting = true;
                    } else {
                        at->second.EndPlay();
                        ended = true;
                    }
                }
            }
            if (ended)
                Notify(target, MCI_NOTIFY_SUCCESSFUL, number);
        });
        bool current = false;
        bool endedAlready = false;
        {
            std::lock_guard hold(State().lock);
            auto it = State().devices.find(alias);
            current = it != State().devices.end() && it->second.playToken == token;
            if (current) {
                MciDevice& device = it->second;
                endedAlready = device.endedWhileStarting;
                if (id == 0 || endedAlready)
                    device.EndPlay();
                else
                    device.playId = id;
            }
        }
        if (!current) {
            // Stopped, played again or closed while the output started it:
            // that command sent the play's notice but could not reach the sound.
            StopSound(output, installation, id);
            return id != 0 ? 0 : MCIERR_HARDWARE;
        }
        // A refused sound sends no notice, even when the output reported its end.
        if (id == 0)
            return MCIERR_HARDWARE;
        if (endedAlready)
            Notify(target, MCI_NOTIFY_SUCCESSFUL, number);
        return 0;
    }
    // Stopping (or closing) ends a play that waited for its end as aborted;
    // "stop ... notify" reports its own completion as well.
    if (oldToken != 0)
        Notify(oldWindow, MCI_NOTIFY_ABORTED, number);
    if (notify)
        Notify(window, MCI_NOTIFY_SUCCESSFUL, number);
    return 0;
}

}  // namespace

MCIERROR mciSendStringW(const WCHAR* command, WCHAR* returnText, std::uint32_t returnLength,
                        void* callbackWindow) {
    if (returnText != nullptr && returnLength > 0) {
        returnText[0] = 0;
    }
    if (command == nullptr)
        return MCIERR_UNRECOGNIZED_COMMAND;
    const std::vector<std::u16string> w = Words(command);
    if (w.empty())
        return MCIERR_UNRECOGNIZED_COMMAND;
    const std::u16string verb = platform::text::toLower(w[0]);
    if (verb == u"open")
        return Open(w);
    if (verb == u"play" || verb == u"stop" || verb == u"close")
        return Control(verb, w, callbackWindow);
    return MCIERR_UNSUPPORTED_FUNCTION;
}

namespace platform {

void SetMciNotifySink(MciNotifySink sink) {
    std::lock_guard hold(State().lock);
    State().sink = std::move(sink);
}

bool DecodeWave(const std::vector<std::uint8_t>& bytes, SoundBuffer* out) {
    if (out == nullptr || bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    const std::uint8_t* fmt = nullptr;
    std::size_t fmtSize = 0;
    const std::uint8_t* data = nullptr;
    std::size_t dataSize = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint8_t* chunk = bytes.data() + at;
        const std::size_t size = Le(chunk + 4, 4);
        const std::size_t room = bytes.size() - at - 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size > room)
                return false;
            fmt = chunk + 8;
            fmtSize = size;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // A data chunk cut short keeps what is there.
            data = chunk + 8;
            dataSize = std::min(size, room);
        }
        if (size > room)
            break;
        at += 8 + size + (size & 1);
    }
    if (fmt == nullptr || fmtSize < 16 || data == nullptr)
        return false;
    std::uint16_t tag = static_cast<std::uint16_t>(Le(fmt, 2));
    const std::uint16_t channels = static_cast<std::uint16_t>(Le(fmt + 2, 2));
    const std::uint32_t rate = Le(fmt + 4, 4);
    const std::uint16_t blockAlign = static_cast<std::uint16_t>(Le(fmt + 12, 2));
    const std::uint16_t bits = static_cast<std::uint16_t>(Le(fmt + 14, 2));
    if (tag == kTagExtensible) {
        if (fmtSize < 40)
            return false;
        tag = static_cast<std::uint16_t>(Le(fmt + 24, 2));  // the sub-format's first word
    }
    const std::uint16_t width = static_cast<std::uint16_t>(bits / 8);
    const bool pcm = tag == kTagPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool flt = tag == kTagFloat && bits == 32;
    if ((!pcm && !flt) || channels == 0 || channels > 32 || rate == 0 || rate > 768000 ||
        blockAlign != channels * width)
        return false;
    const std::size_t values = dataSize / blockAlign * channels;
    out->rate = rate;
    out->channels = channels;
    out->samples.resize(values);
    for (std::size_t i = 0; i < values; ++i) {
        const std::uint8_t* p = data + i * width;
        float v = 0.0f;
        if (flt) {
            const std::uint32_t u = Le(p, 4);
            std::memcpy(&v, &u, 4);
        } else if (bits == 8) {
            v = (static_cast<int>(p[0]) - 128) / 128.0f;
        } else {
            // Sign-extend from the sample's width.
            const std::uint32_t u = Le(p, width) << (32 - bits);
            v = static_cast<float>(static_cast<std::int32_t>(u) / 2147483648.0);
        }
        out->samples[i] = v;
    }
    return true;
}

}  // namespace platform
