// The temporary files of the runs in progress (several when many files are
// equalised at once), registered so that a signal that stops the program
// removes them all; files/publish.h puts a finished one in place.
#ifndef TRIEQ_CLI_TEMP_FILES_H
#define TRIEQ_CLI_TEMP_FILES_H

#include <signal.h>

#include <string>

namespace trieq_cli {

// Creates a hidden temporary file beside `path` (in its folder, so that it can
// be renamed over it), with the permissions an ordinary new file would get,
// registered for the signal handler from before it exists. Stores its name in
// `tempPath` and its slot in `slot`, for UnregisterTemp once the name is gone
// (renamed or removed); returns its descriptor. Throws RunError, naming
// `path`, when the folder takes no new file.
int CreateRegisteredTempBeside(const std::string& path, std::string* tempPath, int* slot);

// Creates a temporary file in $TMPDIR (else /tmp) and removes its name at
// once, so that nothing is left behind whatever stops the program; returns
// its descriptor, open for reading and writing. Throws RunError naming `what`.
int CreateAnonymousTemp(const std::string& what);

// The temporary files that exist at once, at most.
constexpr int kMaxTemps = 256;
void UnregisterTemp(int slot);

// SIGINT, SIGTERM or SIGHUP ends the program at once, whatever it is waiting
// on: every registered temporary file is removed (a file being made is
// waited for, and none is made after), one line goes to standard error, and
// the program ends by the signal itself. A reader that goes away (SIGPIPE)
// shows as a failed write.
void InstallSignalHandlers();

// Holds SIGINT, SIGTERM and SIGHUP back from the calling thread while it
// lives; one that came in the meantime is taken when it ends, in this thread
// or another.
class SignalsHeldBack {
 public:
  SignalsHeldBack();
  ~SignalsHeldBack();
  SignalsHeldBack(const SignalsHeldBack&) = delete;
  SignalsHeldBack& operator=(const SignalsHeldBack&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace trieq_cli

#endif
