#pragma once

#include "Platform/HttpClient.h"

#include <filesystem>
#include <memory>

// Qt Network and what it brings (TLS, proxies, Kerberos: some ten libraries) are a module of
// their own, loaded at the first request: a session that never checks for updates or sends
// feedback never maps them.
class LazyHttpClient : public HttpClient {
public:
    // `module` empty: the network engine beside the running program.
    explicit LazyHttpClient(std::filesystem::path module = {});

    // Without the module every request fails with unavailableText().
    void get(const Request& request, Completion completion) override;
    void post(const Request& request, const QByteArray& body, Completion completion) override;

    static constexpr const char* moduleName = "libKettlewingHttpEngine.so";
    static constexpr const char* factoryName = "kettlewing_http_create";

private:
    HttpClient& engine();

    std::filesystem::path m_module;
    bool m_tried = false;
    std::shared_ptr<HttpClient> m_engine;
};
