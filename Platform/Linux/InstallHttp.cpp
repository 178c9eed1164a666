/*
 * Registers LazyHttpClient as the HttpClient service that callers get by interface.
 */
#include "Platform/Linux/InstallLinux.h"
#include "Platform/Linux/LazyHttpClient.h"
#include "Platform/Platform.h"

namespace Platform {
void installLinuxHttp()
{
    install<HttpClient>(std::make_shared<LazyHttpClient>());
}
} // namespace Platform
