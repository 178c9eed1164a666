#include "Platform/Linux/LazySound.h"

#include "Platform/Linux/EngineModule.h"

LazySound::LazySound(std::filesystem::path module)
    : m_module(module.empty() ? EngineModule::besideProgram(moduleName) : std::move(module))
{
}

void LazySound::play(const QString& eventName)
{
    // Sounds are played on the main thread only, so no lock.
    if (!m_tried) {
        m_tried = true;
        if (auto create =
                reinterpret_cast<Sound* (*)()>(EngineModule::symbol(m_module, factoryName, "sound engine")))
            m_engine.reset(create());
    }
    if (m_engine) m_engine->play(eventName);
}
