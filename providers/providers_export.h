// Marks what libkavrel_providers.so exports to the libraries that link it. On
// Windows the router's DLL exports every function it defines, as the simulated
// target's do.
#pragma once

#if defined(_WIN32)
#define KAVREL_PROVIDERS_API
#else
#define KAVREL_PROVIDERS_API __attribute__((visibility("default")))
#endif
