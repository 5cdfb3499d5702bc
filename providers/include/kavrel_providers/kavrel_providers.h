/*
 * The router of resource names (libkavrel_providers.so): which provider serves
 * which name, as the targets configuration's "providers" declares (docs/providers.md).
 * Tools look these functions up by name; a host program needs none of them.
 */
#ifndef KAVREL_PROVIDERS_KAVREL_PROVIDERS_H
#define KAVREL_PROVIDERS_KAVREL_PROVIDERS_H

#include <stdint.h>

/* On Windows the router's DLL exports every function it defines. */
#if defined(_WIN32)
#define KAVREL_PROVIDERS_C_API
#elif defined(__GNUC__)
#define KAVREL_PROVIDERS_C_API __attribute__((visibility("default")))
#else
#define KAVREL_PROVIDERS_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The sentence about this thread's last failure, of an open through any provider
 * or of the functions below; "" when it has none. Valid until the thread's next call. */
KAVREL_PROVIDERS_C_API const char* kavrelproviders_lastErrorText(void);

/* The name of the provider ("sim", "remote", "driver", "replay") that an open of
 * resource goes to. Fails with the configuration's code when it cannot be read. */
KAVREL_PROVIDERS_C_API int32_t kavrelproviders_providerOf(const char* resource,
                                                          const char** provider);

/* Called once per route, in the order they are tried: the provider, its names
 * (", " between them; a name ending in '*' stands for every name it begins),
 * its source (a driver's folder, a replay's recording, else ""), and whether the
 * configuration declares it (else it is a default). */
typedef void (*KavrelProviderRouteVisitor)(const char* provider, const char* names,
                                           const char* source, int32_t declared, void* context);
KAVREL_PROVIDERS_C_API int32_t kavrelproviders_listRoutes(KavrelProviderRouteVisitor visit,
                                                          void* context);

/* Loads the simulated target's library, so that its kavrelsim_ functions can be
 * looked up by name before any session opened; kStatusNotSupported without one. */
KAVREL_PROVIDERS_C_API int32_t kavrelproviders_loadSim(void);

#ifdef __cplusplus
}
#endif

#endif /* KAVREL_PROVIDERS_KAVREL_PROVIDERS_H */
