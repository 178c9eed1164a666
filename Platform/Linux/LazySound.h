#pragma once

#include "Platform/Sound.h"

#include <filesystem>
#include <memory>

// libcanberra and its codecs are a module beside the program, loaded at the first sound.
class LazySound : public Sound {
public:
    // `module` empty: the sound engine beside the running program.
    explicit LazySound(std::filesystem::path module = {});
    void play(const QString& eventName) override;

    static constexpr const char* moduleName = "libKettlewingSoundEngine.so";
    static constexpr const char* factoryName = "kettlewing_sound_create";

private:
    std::filesystem::path m_module;
    bool m_tried = false;
    std::unique_ptr<Sound> m_engine;
};
