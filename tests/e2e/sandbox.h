// End-to-end tests run the real msgfind binary in a fresh temporary folder
// per case, with argv[0] and TZ pinned, and capture its exit status,
// standard output and standard error.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "emulator.h"

namespace msgfind::e2e {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output: msgfind never writes there
  std::string err;  // standard error
};

// What the fault shim (tests/faults/shim.cpp) does inside msgfind's process.
// The shim is preloaded when any member is set.
struct FaultPlan {
  std::string rules;          // MSGFIND_FAULTS: "FAMILY@CALLS=ACTION;..."
  std::string append;         // MSGFIND_FAULT_APPEND: the bytes an "append" action adds to an export
  std::string log;            // MSGFIND_FAULT_LOG: the file that lists the opens, closes and writes
  long max_open_files = 0;    // MSGFIND_FAULT_NOFILE: RLIMIT_NOFILE, set once msgfind is loaded
  long descriptors_left = 0;  // MSGFIND_FAULT_NOFILE=+N: that many free descriptors once msgfind is loaded

  bool empty() const {
    return rules.empty() && append.empty() && log.empty() && max_open_files == 0 && descriptors_left == 0;
  }
};

struct RunSettings {
  std::string argv0 = "msgfind";
  bool no_argv = false;    // start with an empty argument list
  const char* tz = "UTC";  // nullptr leaves TZ unset
  mode_t umask = 022;
  bool unprivileged = false;            // run as nobody when the tests run as root
  bool close_stderr = false;            // start with descriptor 2 closed
  bool close_stdin = false;             // start with descriptor 0 closed
  bool close_stdout = false;            // start with descriptor 1 closed
  std::string stderr_path;              // send standard error to this file instead (relative: in dir())
  long max_open_files = 0;              // RLIMIT_NOFILE, when set
  long max_address_space = 0;           // RLIMIT_AS in bytes, when set
  FaultPlan faults;                     // the fault shim's plan, when set
  std::vector<std::string> env;         // more NAME=VALUE entries
  std::function<void()> while_running;  // run by the test while msgfind runs
  int stderr_fd = -1;                   // send standard error to this descriptor instead (a pipe)
  int stdout_fd = -1;                   // send standard output to this descriptor instead (a pipe)
  bool ignore_sigpipe = false;          // start with SIGPIPE ignored, as some shells leave it
  bool stderr_reader_gone = false;      // standard error is a pipe whose reader has gone (... 2>&1 | head -0)
  // In a process group of its own, whose parent (the test) is in another
  // group of the session: a stop signal then stops it even when the test's
  // own group is orphaned (the tests started in the background), where the
  // kernel would discard it.
  bool own_process_group = false;
  long max_file_size = 0;  // RLIMIT_FSIZE in bytes, when set; standard error is then read
                           // through a pipe, so the limit does not cut it
  // Run by the test while msgfind runs, after while_running, with msgfind's
  // process id: for a test that signals the run or waits for its end.
  std::function<void(pid_t)> with_process;
};

// The FIFO at `path` opened for writing once msgfind has opened it for
// reading, as a blocking descriptor; -1 when no reader came within a minute
// (msgfind ended before it read the FIFO), where a plain open would wait
// for ever.
int OpenFifoWriter(const std::string& path);

// The msgfind binary the tests run: this build's, or the one named by
// MSGFIND_E2E_BINARY in the tests' environment (a portable archive's).
std::string BinaryUnderTest();

// Whether the fault shim can be preloaded into msgfind: not into a static
// binary.
bool PreloadReachesMsgfind();

// Whether msgfind runs through an emulator (a cross-compiled build, whose
// tests run under the same emulator): it runs as the emulator's program, so
// it always has an argument list (`no_argv` cannot hold).
inline bool Emulated() { return kEmulator[0] != nullptr; }

// Whether a run with `unprivileged` set lacks the rights to read or write
// what its mode denies: as root it runs as nobody; otherwise the tests' user
// must lack those rights itself.
bool UnprivilegedRunsPossible();

// A sanitizer build reserves far more address space of its own than any
// limit these tests set, and so does an emulator (which sets no such limit
// for its program either), so `max_address_space` fits neither.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSpaceCanBeLimited = false;
#else
inline constexpr bool kAddressSpaceCanBeLimited = kEmulator[0] == nullptr;
#endif

class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The folder msgfind runs in; relative paths below are taken from it.
  const std::string& dir() const { return dir_; }

  void Write(const std::string& path, const std::string& bytes, mode_t mode = 0644) const;
  void MakeDir(const std::string& path, mode_t mode = 0755) const;
  // The file's bytes; one its owner may not read (mode 0222) is read with
  // the owner's read right lent for the read and taken back, as root reads
  // it anyway.
  std::string Read(const std::string& path) const;
  mode_t Mode(const std::string& path) const;
  bool Exists(const std::string& path) const;
  void MakeFifo(const std::string& path) const;

  RunResult Run(const std::vector<std::string>& args, const RunSettings& settings = {}) const;

 private:
  std::string root_;  // holds dir_ and the captured output
  std::string dir_;
};

// Whether the run `pid`, given to with_process, has ended; it is left for
// Run to reap.
bool HasEnded(pid_t pid);

// Whether the run `pid`, given to with_process, is stopped by a signal and
// not yet continued.
bool IsStopped(pid_t pid);

// Waits until `done` holds, looking every 10 ms, for at most `seconds`.
// Returns whether it came to hold.
bool WaitUntil(const std::function<bool()>& done, int seconds);

// Replaces each fatal-log timestamp at the start of a line by "<time>",
// after checking its shape.
std::string MaskTimestamps(const std::string& err);

// The path of the example export shipped with the project.
std::string ExampleExport();

// The Python 3 interpreter found when configuring.
std::string PythonInterpreter();

}  // namespace msgfind::e2e
