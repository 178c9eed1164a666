#pragma once

#include "Platform/ImageResizer.h"

#include <filesystem>
#include <mutex>

// The picture engine (libvips with its codecs, some forty libraries) is a module of its own,
// loaded at the first picture: an app that never resizes never pays for it.
class LazyImageResizer : public ImageResizer {
public:
    // `module` empty: the engine module beside the running program.
    explicit LazyImageResizer(std::filesystem::path module = {});

    std::optional<Header> header(const std::filesystem::path& picture) override;
    Failure write(const Job& job, const std::atomic<bool>* cancel = nullptr) override;
    QStringList writableTypes() override;

    static constexpr const char* factoryName = "kettlewing_image_engine_create";
    static constexpr const char* moduleName = "libKettlewingImageEngine.so";

private:
    ImageResizer* engine();

    std::filesystem::path m_module;
    std::once_flag m_once;
    std::unique_ptr<ImageResizer> m_engine;
};
