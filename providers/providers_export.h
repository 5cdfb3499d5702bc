// Marks what libkavrel_providers.so exports to the libraries that link it.
#pragma once

#if defined(_WIN32)
#define KAVREL_PROVIDERS_API __declspec(dllexport)
#else
#define KAVREL_PROVIDERS_API __attribute__((visibility("default")))
#endif
