// The entry point of the network engine module that LazyHttpClient loads.
#include "Platform/Linux/QtHttpClient.h"

extern "C" __attribute__((visibility("default"))) HttpClient* kettlewing_http_create()
{
    return new QtHttpClient();
}
