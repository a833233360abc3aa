// Output that never leaves half a file: everything is written to a hidden
// temporary file beside its destination and renamed onto it only when whole.
// The temporary file of the run in progress is removed when a signal stops
// the program.
#ifndef TRIEQ_CLI_SAFE_OUTPUT_H
#define TRIEQ_CLI_SAFE_OUTPUT_H

#include <string>

namespace trieq_cli {

// Creates a hidden temporary file beside `path` (in its folder, so that it can
// be renamed over it), with the permissions an ordinary new file would get.
// Stores its name in `tempPath` and returns its descriptor; throws RunError,
// naming `path`, when the folder takes no new file.
int CreateTempBeside(const std::string& path, std::string* tempPath);

// CreateTempBeside, and the file registered for the signal handler, with no
// moment at which a signal finds it made but not registered.
int CreateRegisteredTempBeside(const std::string& path, std::string* tempPath);

// The temporary file that a second signal removes; one at a time.
void RegisterTemp(const std::string& tempPath);
void UnregisterTemp();

// Removes the registered temporary file when SIGINT, SIGTERM or SIGHUP
// arrives a second time, or the first time when none is registered; the first
// with one registered only raises Interrupted(), and the run stops after its
// block.
void InstallSignalHandlers();
bool Interrupted();

// Writes `text` to `path` through a temporary file beside it, put in place
// only once the whole text is written; "-" is standard output. Without
// `replace`, a file that exists by then is left alone. A signal meanwhile is
// held back until the temporary file is gone. Throws RunError.
void WriteTextFile(const std::string& path, const std::string& text, bool replace);

}  // namespace trieq_cli

#endif
