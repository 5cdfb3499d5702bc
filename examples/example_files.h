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
#include <unistd.h>

/* Writes the path of share/kavrel/NAME into path (size bytes) and returns path,
 * or returns NULL when the program cannot tell where it lies. */
static const char* exampleFile(const char* name, char* path, size_t size) {
  ssize_t length = readlink("/proc/self/exe", path, size);
  char* slash;
  if (length <= 0 || (size_t)length >= size) return NULL;
  path[length] = '\0';
  slash = strrchr(path, '/');
  if (slash == NULL) return NULL;
  size -= (size_t)(slash - path);
  if ((size_t)snprintf(slash, size, "/../share/kavrel/%s", name) >= size) return NULL;
  return path;
}

#endif /* KAVREL_EXAMPLE_FILES_H */
