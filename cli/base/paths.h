// What the program needs to know of paths before it opens anything.
#ifndef TRIEQ_CLI_PATHS_H
#define TRIEQ_CLI_PATHS_H

#include <sys/types.h>

#include <string>

namespace trieq_cli {

// Which file a name or a descriptor reaches: its device and inode.
struct FileId {
  bool known = false;  // false: nothing there, or a descriptor of no regular file
  dev_t device = 0;
  ino_t inode = 0;
  // Whether both are known and the same file.
  bool Is(const FileId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};
// The file `path` names (after links), whatever kind it is.
FileId IdOfPath(const std::string& path);
// The file open on `fd` when it is a regular file: a pipe, a terminal or a
// socket shared by standard input and output is no file written over.
FileId IdOfRegularDescriptor(int fd);
// Whether anything is there, a dangling link included.
bool PathExists(const std::string& path);
bool IsDirectory(const std::string& path);
// A device, a pipe or a socket, or a link to one.
bool IsSpecialFile(const std::string& path);
// The folder part ("." for a bare name, "/" for a name at the root).
std::string DirectoryOf(const std::string& path);
// The name after the last '/'.
std::string BaseName(const std::string& path);
// The longest name the folder `dir` takes, in bytes (pathconf's
// _PC_NAME_MAX; NAME_MAX where it cannot say).
long MaxNameLength(const std::string& dir);
// The extension of the last name, lower case, without the dot; "" for none.
std::string ExtensionOf(const std::string& path);

}  // namespace trieq_cli

#endif
