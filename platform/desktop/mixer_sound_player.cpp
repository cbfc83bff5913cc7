#include "platform/desktop/mixer_sound_player.h"

#include "platform/desktop/file_io.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdio>
#include <sys/stat.h>

namespace sp {

MixerSoundPlayer::MixerSoundPlayer(std::string asset_dir, EventLog& events, Output output)
    : m_asset_dir(std::move(asset_dir))
    , m_events(&events)
{
    if (output == Output::Silent)
        return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "sound: no audio (%s)\n", SDL_GetError());
        return;
    }
    m_audio_started = true;
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        std::fprintf(stderr, "sound: no audio device (%s)\n", Mix_GetError());
        return;
    }
    Mix_AllocateChannels(16);
    m_open = true;
}

MixerSoundPlayer::~MixerSoundPlayer()
{
    if (m_open) {
        Mix_HaltChannel(-1);
        for (auto& [path, chunk] : m_chunks)
            Mix_FreeChunk(chunk);
        Mix_CloseAudio();
    }
    if (m_audio_started) {
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        // SDL frees its own remains (thread data, hints) only in SDL_Quit; when
        // the sound was the last part of SDL in use, end it here.
        if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
            SDL_Quit();
    }
}

void MixerSoundPlayer::play(std::string const& path)
{
    if (!is_contained_path(path))
        return;
    std::string full = m_asset_dir + "/" + path;
    struct stat info { };
    if (::stat(full.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return;
    m_events->line("sound " + path);
    if (!m_open)
        return;
    auto it = m_chunks.find(full);
    if (it == m_chunks.end()) {
        // The file is opened and closed here: SDL_mixer leaves it open when it
        // cannot decode it.
        SDL_RWops* file = SDL_RWFromFile(full.c_str(), "rb");
        Mix_Chunk* chunk = file ? Mix_LoadWAV_RW(file, 0) : nullptr;
        if (file)
            SDL_RWclose(file);
        if (!chunk) {
            std::fprintf(stderr, "sound: cannot decode %s (%s)\n", path.c_str(), Mix_GetError());
            return;
        }
        it = m_chunks.emplace(full, chunk).first;
    }
    // No free channel (sixteen sounds at once) drops this one.
    Mix_PlayChannel(-1, it->second, 0);
}

} // namespace sp
