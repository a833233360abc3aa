#include "base/paths.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

namespace trieq_cli {

FileId IdOfPath(const std::string& path) {
  FileId id;
  struct stat s;
  if (stat(path.c_str(), &s) != 0) return id;
  id.known = true;
  id.device = s.st_dev;
  id.inode = s.st_ino;
  return id;
}

FileId IdOfRegularDescriptor(int fd) {
  FileId id;
  struct stat s;
  if (fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) return id;
  id.known = true;
  id.device = s.st_dev;
  id.inode = s.st_ino;
  return id;
}

bool PathExists(const std::string& path) {
  struct stat s;
  return lstat(path.c_str(), &s) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool IsSpecialFile(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0 && !S_ISREG(s.st_mode) && !S_ISDIR(s.st_mode);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

long MaxNameLength(const std::string& dir) {
  const long most = pathconf(dir.c_str(), _PC_NAME_MAX);
  return most > 0 ? most : NAME_MAX;
}

std::string ExtensionOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace trieq_cli
