/*
 * Where the example programs find the files that come with them: in
 * ../share/kavrel beside the folder of the running program. The build tree and an
 * installed tree are laid out alike (bin/ and share/kavrel/ side by side), so a
 * program runs without arguments from either, and from an installed tree that was
 * moved elsewhere.
 */
#ifndef KAVREL_EXAMPLE_FILES_H
#define KAVREL_EXAMPLE_FILES_H

#include <stdio.h>
#include <string.h>
#if defined(_WIN32)
#include <windows.h>
#define KAVREL_EXAMPLE_SEPARATOR '\\'
#else
#include <unistd.h>
#define KAVREL_EXAMPLE_SEPARATOR '/'
#endif

/* The path of the running program, as UTF-8 text, in path (size bytes); its
 * length, or 0 when it cannot be told. */
static size_t exampleProgramPath(char* path, size_t size) {
#if defined(_WIN32)
  wchar_t wide[4096];
  DWORD n = GetModuleFileNameW(NULL, wide, sizeof wide / sizeof wide[0]);
  int length;
  if (n == 0 || n >= sizeof wide / sizeof wide[0]) return 0;
  length = WideCharToMultiByte(CP_UTF8, 0, wide, (int)n, path, (int)size, NULL, NULL);
  if (length <= 0 || (size_t)length >= size) return 0;
  path[length] = '\0';
  return (size_t)length;
#else
  ssize_t length = readlink("/proc/self/exe", path, size);
  if (length <= 0 || (size_t)length >= size) return 0;
  path[length] = '\0';
  return (size_t)length;
#endif
}

/* Writes the path of share/kavrel/NAME into path (size bytes) and returns path,
 * or returns NULL when the program cannot tell where it lies. */
static const char* exampleFile(const char* name, char* path, size_t size) {
  char* slash;
  char* c;
  if (exampleProgramPath(path, size) == 0) return NULL;
  slash = strrchr(path, KAVREL_EXAMPLE_SEPARATOR);
  if (slash == NULL) return NULL;
  size -= (size_t)(slash - path);
  if ((size_t)snprintf(slash, size, "/../share/kavrel/%s", name) >= size) return NULL;
  for (c = slash; *c != '\0'; ++c)
    if (*c == '/') *c = KAVREL_EXAMPLE_SEPARATOR;
  return path;
}

#endif /* KAVREL_EXAMPLE_FILES_H */
