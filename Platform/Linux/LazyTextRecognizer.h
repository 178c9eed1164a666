#pragma once

#include "Platform/TextRecognizer.h"

#include <atomic>
#include <filesystem>
#include <mutex>

// The text engine (Tesseract and ZXing, with the forty-odd libraries they pull in) lives in a
// module of its own, loaded at the first read or warm-up: an app that never reads text never
// pays for it in memory or start-up time.
class LazyTextRecognizer : public TextRecognizer {
public:
    // `module` empty: the engine module beside the running program.
    explicit LazyTextRecognizer(std::filesystem::path module = {});

    Recognition recognize(const QImage& image, Level level, bool codes) override;
    void warmUp() override;
    // Cools a loaded engine; never loads one for that.
    void coolDown() override;

    // The name of the engine's factory function in the module.
    static constexpr const char* factoryName = "kettlewing_text_engine_create";
    // The module's file name, as built beside the program.
    static constexpr const char* moduleName = "libKettlewingTextEngine.so";

private:
    TextRecognizer* engine();

    std::filesystem::path m_module;
    std::once_flag m_once;
    std::atomic<bool> m_loaded{false};
    std::shared_ptr<TextRecognizer> m_engine;
    QString m_error;
};
