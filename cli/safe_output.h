// Output that never leaves half a file: everything is written to a hidden
// temporary file beside its destination and renamed onto it only when whole.
// The temporary files of the runs in progress (several when many files are
// equalised at once) are removed when a signal stops the program.
#ifndef TRIEQ_CLI_SAFE_OUTPUT_H
#define TRIEQ_CLI_SAFE_OUTPUT_H

#include <string>

namespace trieq_cli {

// Creates a hidden temporary file beside `path` (in its folder, so that it can
// be renamed over it), with the permissions an ordinary new file would get.
// Stores its name in `tempPath` and returns its descriptor; throws RunError,
// naming `path`, when the folder takes no new file.
int CreateTempBeside(const std::string& path, std::string* tempPath);

// Creates a temporary file in $TMPDIR (else /tmp) and removes its name at
// once, so that nothing is left behind whatever stops the program; returns
// its descriptor, open for reading and writing. Throws RunError naming `what`.
int CreateAnonymousTemp(const std::string& what);

// CreateTempBeside, and the file registered for the signal handler (its slot
// in *slot, as RegisterTemp returns it), with no moment at which a signal
// finds it made but not registered.
int CreateRegisteredTempBeside(const std::string& path, std::string* tempPath, int* slot);

// The temporary files that a second signal removes, up to kMaxTemps at once.
// RegisterTemp returns the slot to hand to UnregisterTemp; -1 when all are
// taken (the file is then not removed by a signal, only by its owner).
constexpr int kMaxTemps = 256;
int RegisterTemp(const std::string& tempPath);
void UnregisterTemp(int slot);

// Removes the registered temporary files when SIGINT, SIGTERM or SIGHUP
// arrives a second time, or the first time when none is registered; the first
// with one registered only raises Interrupted(), and the runs stop after
// their block. A reader that goes away (SIGPIPE) shows as a failed write.
void InstallSignalHandlers();
bool Interrupted();

// Writes `text` to `path` through a temporary file beside it, put in place
// only once the whole text is written; "-" is standard output. Without
// `replace`, a file that exists by then is left alone. A signal meanwhile is
// held back until the temporary file is gone. Throws RunError.
void WriteTextFile(const std::string& path, const std::string& text, bool replace);

}  // namespace trieq_cli

#endif
