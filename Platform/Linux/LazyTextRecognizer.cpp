#include "Platform/Linux/LazyTextRecognizer.h"

#include "Platform/SystemLog.h"

#include <QThreadPool>
#include <dlfcn.h>

namespace fs = std::filesystem;

LazyTextRecognizer::LazyTextRecognizer(fs::path module) : m_module(std::move(module))
{
    if (m_module.empty()) {
        std::error_code ec;
        m_module = fs::read_symlink("/proc/self/exe", ec).parent_path() / moduleName;
    }
}

TextRecognizer* LazyTextRecognizer::engine()
{
    std::call_once(m_once, [this] {
        // Never closed: engines and their threads live as long as the app.
        void* handle = ::dlopen(m_module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            m_error = QStringLiteral("Text recognition is not available on this system.");
            systemLog(QStringLiteral("text engine not loaded: %1").arg(QString::fromLocal8Bit(::dlerror())));
            return;
        }
        auto create = reinterpret_cast<TextRecognizer* (*)()>(::dlsym(handle, factoryName));
        if (!create) {
            m_error = QStringLiteral("Text recognition is not available on this system.");
            systemLog(QStringLiteral("text engine module has no factory"));
            return;
        }
        m_engine.reset(create());
    });
    return m_engine.get();
}

TextRecognizer::Recognition LazyTextRecognizer::recognize(const QImage& image, Level level, bool codes)
{
    if (TextRecognizer* e = engine()) return e->recognize(image, level, codes);
    return Recognition{{}, {}, true, m_error};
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
