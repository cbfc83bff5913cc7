#pragma once

#include "platform/device/native.h"

#include <map>
#include <string>

struct Mix_Chunk;

namespace sp {

// Sound playback on SDL_mixer. Each play takes a free mixing channel, so
// sounds overlap. A file that exists emits "sound FILE" (the path as given)
// whether or not the audio device could be opened (headless machines often
// have none: then nothing is heard); a missing file, or a path that climbs out
// of the package, plays nothing and emits nothing. Decoded sounds are kept.
// Silent players (headless runs) never touch the audio system: no device is
// opened and no audio thread is started or waited for at the end.
class MixerSoundPlayer final : public SoundPlayer {
public:
    enum class Output { Device, Silent };
    MixerSoundPlayer(std::string asset_dir, EventLog& events, Output output = Output::Device);
    ~MixerSoundPlayer() override;
    MixerSoundPlayer(MixerSoundPlayer const&) = delete;
    MixerSoundPlayer& operator=(MixerSoundPlayer const&) = delete;

    void play(std::string const& path) override;
    // Whether the audio device opened.
    bool has_audio() const { return m_open; }

private:
    std::string m_asset_dir;
    EventLog* m_events;
    bool m_audio_started { false };
    bool m_open { false };
    std::map<std::string, Mix_Chunk*> m_chunks {};
};

} // namespace sp
