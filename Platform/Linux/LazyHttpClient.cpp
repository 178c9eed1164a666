/*
 * Hands get and post to a network engine that the first of them loads. Both go through engine(),
 * which keeps either the module's client or the fallback.
 */
#include "Platform/Linux/LazyHttpClient.h"

#include "Platform/Linux/EngineModule.h"

LazyHttpClient::LazyHttpClient(std::filesystem::path module)
    : m_module(EngineModule::orBeside(std::move(module), moduleName))
{
}

HttpClient& LazyHttpClient::engine()
{
    // Requests are made on the main thread only, so no lock.
    if (!m_tried) {
        // Set before the load, so a failed one isn't repeated.
        m_tried = true;
        m_engine.reset(EngineModule::create<HttpClient>(m_module, factoryName, "network engine"));
        // Fills the gap, because a reference is returned.
        if (!m_engine) m_engine = unavailable();
    }
    return *m_engine;
}

void LazyHttpClient::get(const Request& request, Completion completion)
{
    engine().get(request, std::move(completion));
}

void LazyHttpClient::post(const Request& request, const QByteArray& body, Completion completion)
{
    engine().post(request, body, std::move(completion));
}
