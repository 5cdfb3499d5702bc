// The file operations behind OutputFile (output_file.h), with one implementation
// for POSIX systems (output_files_posix.cpp) and one for Windows
// (output_files_windows.cpp). Paths are UTF-8 text; *why gets the system's
// sentence when an operation fails.
#pragma once

#include <cstdio>
#include <string>

namespace kavrel_cli::platform {

// The characters that end a folder's name in a path: "/", or "\\/" on Windows.
extern const char kFolderSeparators[];

// What a path to write names now (links followed).
enum class Existing { Nothing, RegularFile, Folder, Stream };

// Looks at path. A stream (a pipe, a device) holds nothing to lose and is
// written as it is: it is opened for writing into *stream, or left nullptr with
// *why when it cannot be.
Existing examineForWriting(const std::string& path, std::FILE** stream, std::string* why);

// Creates a new file of a name no other file has, beside path (path followed by
// ".partial-" and a few random characters), for writing only by this process
// until it is moved into place; *temporary gets its name. nullptr with *why.
std::FILE* createTemporaryBeside(const std::string& path, std::string* temporary, std::string* why);

// Hands what the system still holds of the file to the disk.
bool syncToDisk(std::FILE* file, std::string* why);

// Moves the closed temporary file to path, with the permissions a plain create
// would have given it. Without replace, a file at path (also one that appeared
// meanwhile) stays, and *taken tells it.
bool moveIntoPlace(const std::string& temporary, const std::string& path, bool replace, bool* taken,
                   std::string* why);

void removeFile(const std::string& path);

}  // namespace kavrel_cli::platform
