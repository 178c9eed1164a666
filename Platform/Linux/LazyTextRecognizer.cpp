#include "Platform/Linux/LazyTextRecognizer.h"

#include "Platform/Linux/EngineModule.h"

#include <QThreadPool>

namespace fs = std::filesystem;

LazyTextRecognizer::LazyTextRecognizer(fs::path module) : m_module(std::move(module))
{
    if (m_module.empty()) m_module = EngineModule::besideProgram(moduleName);
}

TextRecognizer* LazyTextRecognizer::engine()
{
    std::call_once(m_once, [this] {
        auto create = reinterpret_cast<TextRecognizer* (*)()>(
            EngineModule::symbol(m_module, factoryName, "text engine"));
        if (create)
            m_engine.reset(create());
        else
            m_error = QStringLiteral("Text recognition is not available on this system.");
        m_loaded.store(true);
    });
    return m_engine.get();
}

TextRecognizer::Recognition LazyTextRecognizer::recognize(const QImage& image, Level level, bool codes)
{
    if (TextRecognizer* e = engine()) return e->recognize(image, level, codes);
    return Recognition{{}, {}, true, m_error};
}

void LazyTextRecognizer::coolDown()
{
    if (!m_loaded.load()) return;
    if (TextRecognizer* e = engine()) {
        e->coolDown();
        // The engine's libraries are tens of megabytes of code and tables, resident since the
        // last read.
        EngineModule::releasePages(m_module);
    }
}

void LazyTextRecognizer::warmUp()
{
    // Loading the module takes tens of milliseconds: never on the caller's (main) thread when
    // this recogniser is shared, as the app's is.
    auto self = std::static_pointer_cast<LazyTextRecognizer>(weak_from_this().lock());
    auto load = [self, this] {
        if (TextRecognizer* e = engine()) e->warmUp();
    };
    if (self)
        QThreadPool::globalInstance()->start(load);
    else
        load();
}
