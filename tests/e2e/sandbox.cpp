/*
 * Runs the msgfind binary in a temporary folder and hands back its exit status and output. A
 * sandbox creates its root folder with a work folder inside; a test fills the work folder, starts
 * the program there and reads back what it left. A run builds its environment and argument list
 * before the fork, the child redirects, limits and demotes itself before exec, and the parent
 * calls the test's hooks, drains the pipe if there is one, reaps the child and then reads the
 * captured files. Setup errors in the test process are thrown, while the child can only report its
 * own through an exit status.
 */
#include "sandbox.h"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace msgfind::e2e {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// A file that can't be opened yields an empty string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies the file at `from` to `to`, readable and runnable by every user.
std::string CopyForAll(const std::string& from, const std::string& to) {
  // Repeated runs in one sandbox copy to the same name, hence the overwrite. The mode is then set
  // outright, so the source's own mode doesn't decide who may run the copy.
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  if (chmod(to.c_str(), 0755) != 0) Fail("chmod " + to);
  return to;
}

}  // namespace

// A variable that is set but empty counts as unset.
std::string BinaryUnderTest() {
  const char* other = std::getenv("MSGFIND_E2E_BINARY");
  return other != nullptr && *other != '\0' ? other : MSGFIND_BIN;
}

bool PreloadReachesMsgfind() {
  // A dynamically linked program names its interpreter, which loads the
  // preload library; a static one (a portable archive's) takes none.
  std::ifstream in(BinaryUnderTest(), std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) || header.e_ident[EI_CLASS] != ELFCLASS64) {
    Fail("not a 64-bit ELF file: " + BinaryUnderTest());
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    // Headers are stepped by the size the file states: with e_phoff 64 and e_phentsize 56, the
    // third one (i = 2) is read at 64 + 2 * 56 = 176.
    in.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) Fail("cut short: " + BinaryUnderTest());
    if (segment.p_type == PT_INTERP) return true;
  }
  return false;
}

// Root can give up its rights in Run. Another user counts as unprivileged already, unless it may
// write to "/".
bool UnprivilegedRunsPossible() { return geteuid() == 0 || access("/", W_OK) != 0; }

Sandbox::Sandbox() {
  std::string tmpl = (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : "/tmp") + "/msgfind-e2e-XXXXXX";
  // mkdtemp fills in the X's in place, so tmpl holds the real name afterwards. It creates the
  // folder with mode 0700, which is why the mode is widened below.
  if (mkdtemp(tmpl.data()) == nullptr) Fail("mkdtemp");
  root_ = tmpl;
  chmod(root_.c_str(), 0755);  // reachable by the unprivileged user too
  dir_ = root_ + "/work";
  MakeDir("", 0777);
}

Sandbox::~Sandbox() {
  // Restore permissions taken away by a case, then remove everything.
  std::string cmd = "chmod -R u+rwx '" + root_ + "' 2>/dev/null; rm -rf '" + root_ + "'";
  [[maybe_unused]] int ignored = std::system(cmd.c_str());
}

void Sandbox::Write(const std::string& path, const std::string& bytes, mode_t mode) const {
  std::string full = dir_ + "/" + path;
  int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  // A short write counts as a failure too, so a case never runs on a truncated input.
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("write " + full);
  ::close(fd);
  // open applies the umask and leaves an existing file's mode alone. Under umask 022, a requested
  // 0666 would end up as 0644 without this call.
  chmod(full.c_str(), mode);
}

void Sandbox::MakeDir(const std::string& path, mode_t mode) const {
  std::string full = path.empty() ? dir_ : dir_ + "/" + path;
  if (mkdir(full.c_str(), mode) != 0) Fail("mkdir " + full);
  chmod(full.c_str(), mode);
}

std::string Sandbox::Read(const std::string& path) const {
  const std::string full = dir_ + "/" + path;
  // An unreadable file gets the owner's read bit just for the read, then its old mode back, so a
  // later Mode call still sees what the program left: 0200 becomes 0600 and then 0200 again.
  if (access(full.c_str(), R_OK) == 0) return Slurp(full);
  const mode_t mode = Mode(path);
  if (chmod(full.c_str(), mode | S_IRUSR) != 0) Fail("chmod " + full);
  std::string bytes = Slurp(full);
  chmod(full.c_str(), mode);
  return bytes;
}

mode_t Sandbox::Mode(const std::string& path) const {
  struct stat info {};
  if (stat((dir_ + "/" + path).c_str(), &info) != 0) Fail("stat " + path);
  // Drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes 0644.
  return info.st_mode & 07777;
}

bool Sandbox::Exists(const std::string& path) const {
  struct stat info {};
  // lstat doesn't follow links, so a dangling symbolic link exists here, whereas Mode would fail
  // on it.
  return lstat((dir_ + "/" + path).c_str(), &info) == 0;
}

void Sandbox::MakeFifo(const std::string& path) const {
  if (mkfifo((dir_ + "/" + path).c_str(), 0644) != 0) Fail("mkfifo " + path);
}

int OpenFifoWriter(const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    // Without O_NONBLOCK the open waits for a reader; with it, it fails
    // with ENXIO until one is there.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      // Back to blocking mode, so that writes to a full pipe wait instead of failing with EAGAIN.
      // The caller owns the descriptor.
      if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) return fd;
      close(fd);
      return -1;
    }
    if ((errno != ENXIO && errno != EINTR) || std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

RunResult Sandbox::Run(const std::vector<std::string>& args, const RunSettings& settings) const {
  // Captured output lives beside the work folder, not in it, so the program doesn't find it among
  // its inputs.
  const std::string out_path = root_ + "/stdout";
  const std::string err_path = settings.stderr_path.empty()          ? root_ + "/stderr"
                               : settings.stderr_path.front() == '/' ? settings.stderr_path
                                                                     : dir_ + "/" + settings.stderr_path;
  // The test's own entries go in first and so win over those of the same name added below.
  std::vector<std::string> env_strings = settings.env;
  if (settings.tz != nullptr) env_strings.push_back(std::string("TZ=") + settings.tz);
  const FaultPlan& faults = settings.faults;
  if (!faults.rules.empty()) env_strings.push_back("MSGFIND_FAULTS=" + faults.rules);
  if (!faults.append.empty()) env_strings.push_back("MSGFIND_FAULT_APPEND=" + faults.append);
  if (!faults.log.empty()) env_strings.push_back("MSGFIND_FAULT_LOG=" + faults.log);
  if (faults.max_open_files > 0) env_strings.push_back("MSGFIND_FAULT_NOFILE=" + std::to_string(faults.max_open_files));
  if (faults.descriptors_left > 0) {
    env_strings.push_back("MSGFIND_FAULT_NOFILE=+" + std::to_string(faults.descriptors_left));
  }
  // The build folder may be closed to other users (a clone in a private
  // temporary folder): the unprivileged user runs copies from the sandbox.
  const bool drop_rights = settings.unprivileged && geteuid() == 0;
  const std::string binary = drop_rights ? CopyForAll(BinaryUnderTest(), root_ + "/msgfind") : BinaryUnderTest();
  const std::string preload = faults.empty() ? ""
                              : drop_rights  ? CopyForAll(MSGFIND_SHIM, root_ + "/shim.so")
                                             : MSGFIND_SHIM;
  // Through an emulator, the preload is msgfind's and not the emulator's:
  // the emulator sets it in msgfind's environment.
  std::vector<std::string> emulated;
  for (const char* word : kEmulator) {
    if (word != nullptr) emulated.push_back(word);
  }
  // The emulator's words come first, then its options, the binary and finally the program's
  // arguments: emulator, -0, argv0, -E, LD_PRELOAD=shim, binary, args.
  if (!emulated.empty()) {
    emulated.insert(emulated.end(), {"-0", settings.argv0});
    if (!preload.empty()) emulated.insert(emulated.end(), {"-E", "LD_PRELOAD=" + preload});
    emulated.push_back(binary);
  }
  if (!preload.empty()) {
    if (emulated.empty()) env_strings.push_back("LD_PRELOAD=" + preload);
    // The sanitizers' runtime wants to come first; a preloaded shim in
    // front of it is fine for these tests. The first entry of a name wins.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env_strings.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
  }
  // Nothing else is inherited from the test's environment. An ASAN_OPTIONS added above stays in
  // force because this copy comes later.
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* v = std::getenv(keep)) env_strings.push_back(std::string(keep) + "=" + v);
  }
  // These pointers, like those in argv, point into the strings, so neither string vector may
  // change from here until exec.
  std::vector<char*> env;
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  std::vector<std::string> argv_strings = emulated.empty() ? std::vector<std::string>{settings.argv0} : emulated;
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // With no_argv the program gets an argument list holding just the null terminator. An emulator
  // needs its own words, so the setting has no effect there.
  if (!settings.no_argv || !emulated.empty()) {
    for (std::string& a : argv_strings) argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const std::string program = emulated.empty() ? binary : emulated.front();

  // The pipe standard error goes to: read by the test (a file-size limit),
  // or with its reader gone.
  int err_pipe[2] = {-1, -1};
  // A file-size limit doesn't apply to pipes, so error messages still arrive whole when the
  // program may not grow a file any further.
  if ((settings.max_file_size > 0 || settings.stderr_reader_gone) && pipe2(err_pipe, O_CLOEXEC) != 0) Fail("pipe");
  if (settings.stderr_reader_gone) {
    ::close(err_pipe[0]);
    err_pipe[0] = -1;
  }

  pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // Status 125 means the child's setup failed, 127 that exec did. The files are opened and the
    // folder entered while the child still has the test's rights.
    if (out < 0 || err < 0 || chdir(dir_.c_str()) != 0) _exit(125);
    dup2(settings.stdout_fd >= 0 ? settings.stdout_fd : out, 1);
    dup2(err_pipe[1] >= 0 ? err_pipe[1] : settings.stderr_fd >= 0 ? settings.stderr_fd : err, 2);
    ::close(out);
    ::close(err);
    int devnull = ::open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    ::close(devnull);
    // msgfind starts with standard input, output and error alone, whatever
    // the test process holds open.
    close_range(3, ~0U, 0);
    // Closing comes after the redirections, which would otherwise fill these numbers again.
    if (settings.close_stderr) ::close(2);
    if (settings.close_stdin) ::close(0);
    if (settings.close_stdout) ::close(1);
    // An ignored signal stays ignored across exec, unlike one with a handler.
    if (settings.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
    if (settings.own_process_group) setpgid(0, 0);
    umask(settings.umask);
    if (settings.max_open_files > 0) {
      rlimit limit{static_cast<rlim_t>(settings.max_open_files), static_cast<rlim_t>(settings.max_open_files)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (settings.max_address_space > 0) {
      rlimit limit{static_cast<rlim_t>(settings.max_address_space), static_cast<rlim_t>(settings.max_address_space)};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (settings.max_file_size > 0) {
      rlimit limit{static_cast<rlim_t>(settings.max_file_size), static_cast<rlim_t>(settings.max_file_size)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (drop_rights) {
      // The user id goes last: once it is given up, the process may no longer change its groups.
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    execve(program.c_str(), argv.data(), env.data());
    _exit(127);
  }
  // While the parent held a write end, the read loop below would never see the end of the pipe.
  if (err_pipe[1] >= 0) ::close(err_pipe[1]);
  // The hooks run before the pipe is drained, so a child that fills it blocks until they return.
  if (settings.while_running) settings.while_running();
  if (settings.with_process) settings.with_process(pid);
  std::string piped;
  if (err_pipe[0] >= 0) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      piped.append(buffer, static_cast<size_t>(n));
    }
    ::close(err_pipe[0]);
  }
  int wstatus = 0;
  // Retried until it succeeds, so a hook must not reap the child itself. HasEnded and IsStopped
  // look without reaping.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult result;
  // Death by a signal is reported as a shell does: signal 9 gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = Slurp(out_path);
  // Empty when the test named its own file for standard error, which it then reads itself.
  result.err = settings.max_file_size > 0 ? piped : settings.stderr_path.empty() ? Slurp(err_path) : "";
  return result;
}

// WNOWAIT leaves the status in place for Run to collect. With WNOHANG the call also succeeds when
// there is nothing to report; si_pid then stays 0, hence the comparison.
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

bool IsStopped(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid &&
         info.si_code == CLD_STOPPED;
}

// The condition is asked before the clock, so it is checked at least once even with zero seconds.
bool WaitUntil(const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

namespace {

// The length of a "YYYY/MM/DD hh:mm:ss " stamp at the front of `s`, or 0.
size_t StampLength(std::string_view s) {
  size_t year = 0;
  while (year < s.size() && std::isdigit(static_cast<unsigned char>(s[year]))) ++year;
  if (year < 4) return 0;
  // Each 0 stands for any digit, and other characters must match exactly. Years may have more than
  // four digits: "2024/01/02 03:04:05 " gives 4 + 16 = 20, a five-digit year 21.
  const std::string_view rest = "/00/00 00:00:00 ";
  if (s.size() < year + rest.size()) return 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = s[year + i];
    bool ok = rest[i] == '0' ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == rest[i];
    if (!ok) return 0;
  }
  return year + rest.size();
}

}  // namespace

std::string MaskTimestamps(const std::string& err) {
  std::string masked;
  for (size_t start = 0; start < err.size();) {
    size_t end = err.find('\n', start);
    // The line keeps its newline, and a last line without one is taken as it is. "2024/01/02
    // 03:04:05 done" becomes "<time> done"; a stamp further into a line stays.
    end = end == std::string::npos ? err.size() : end + 1;
    std::string_view line(err.data() + start, end - start);
    if (size_t n = StampLength(line)) {
      masked += "<time> ";
      line.remove_prefix(n);
    }
    masked += line;
    start = end;
  }
  return masked;
}

std::string ExampleExport() { return MSGFIND_EXAMPLE; }

std::string PythonInterpreter() { return MSGFIND_PYTHON; }

}  // namespace msgfind::e2e
