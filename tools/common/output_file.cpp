/* The tools' output (see output_file.h): resolves OUT through its symbolic
 * links, decides between a temporary file renamed at the end and writing in
 * place, and keeps the temporary name where the signal handler can remove
 * it. All writes go through the file descriptor, so a full disk or a closed
 * pipe is seen at the write that hits it, with errno. */
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include "set_error.h"

namespace {
constexpr int kMaxLinks = 40;
constexpr char kTemporaryName[] = ".partial-XXXXXX"; /* short: fits beside any legal name */
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

/* The temporary file the signal handler removes; written only while no
 * signal handler can run on it half-written (armed is cleared first). */
char gTemporary[PATH_MAX + sizeof kTemporaryName];
volatile sig_atomic_t gArmed = 0;

extern "C" void RemoveTemporaryAndDie(int signal) {
  if (gArmed) unlink(gTemporary);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void InstallHandlersOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : kCleanupSignals) {
    struct sigaction old {};
    sigaction(signal, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue; /* started with it ignored (nohup): keep that */
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

/* Holds the cleanup signals back while the temporary name and the armed
 * flag change together, so that a signal sees either no file or a file it
 * removes. */
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : kCleanupSignals) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &saved_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsHeld(const SignalsHeld &) = delete;
  SignalsHeld &operator=(const SignalsHeld &) = delete;

 private:
  sigset_t saved_;
};

void Arm(const std::string &temporary) {
  gArmed = 0;
  std::memcpy(gTemporary, temporary.c_str(), temporary.size() + 1);
  gArmed = 1;
}

mode_t Umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

std::string DirectoryOf(const std::string &path) {
  std::string::size_type slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

/* "cannot write OUT: <strerror(errnum)>" */
std::string WriteError(const std::string &path, int errnum) {
  return "cannot write " + path + ": " + std::strerror(errnum);
}

/* Follows OUT's symbolic links to the name that will be written. `exists`
 * tells whether that name exists (then `info` is its stat). */
bool ResolveTarget(const std::string &out, std::string &target, bool &exists, struct stat &info,
                   bool &magic, std::string &error) {
  target = out;
  magic = false;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    magic = magic || target.rfind("/proc/", 0) == 0 || target.rfind("/dev/fd/", 0) == 0;
    if (lstat(target.c_str(), &info) != 0) {
      if (errno != ENOENT) return SetError(error, WriteError(out, errno));
      exists = false;
      return true;
    }
    if (!S_ISLNK(info.st_mode)) {
      exists = true;
      return true;
    }
    char link[PATH_MAX];
    ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
    if (n < 0) return SetError(error, WriteError(out, errno));
    std::string next(link, size_t(n));
    target = next[0] == '/' ? next : DirectoryOf(target) + "/" + next;
  }
  return SetError(error, WriteError(out, ELOOP));
}

bool IsInput(const struct stat &info, const OutputRules &rules) {
  for (const std::string &input : rules.inputs) {
    struct stat in {};
    if (input == "-" || input.find("://") != std::string::npos) continue;
    if (stat(input.c_str(), &in) == 0 && in.st_dev == info.st_dev && in.st_ino == info.st_ino)
      return true;
  }
  return false;
}

bool OpenStandardOutput(const OutputRules &rules, OutputFile &o, std::string &error) {
  struct stat info {};
  if (fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode) && IsInput(info, rules))
    return SetError(error, "cannot write standard output: it is the input file");
  o.fd = STDOUT_FILENO;
  o.seekable = false; /* a header patch would land wherever the shell opened it */
  return true;
}

bool OpenInPlace(const std::string &out, const std::string &target, OutputFile &o,
                 std::string &error) {
  o.fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (o.fd < 0) return SetError(error, WriteError(out, errno));
  o.seekable = lseek(o.fd, 0, SEEK_CUR) >= 0;
  return true;
}

bool OpenTemporary(const std::string &out, const std::string &target, bool exists,
                   const struct stat &info, OutputFile &o, std::string &error) {
  std::string name = DirectoryOf(target) + "/" + kTemporaryName;
  if (name.size() >= sizeof gTemporary) return SetError(error, WriteError(out, ENAMETOOLONG));
  InstallHandlersOnce();
  SignalsHeld held;
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return SetError(error, WriteError(out, errno));
  Arm(name);
  o.fd = fd;
  o.temporary = name;
  o.target = target;
  o.seekable = true;
  if (exists) {
    if (fchown(fd, info.st_uid, info.st_gid) != 0) { /* only root may give a file away */ }
    fchmod(fd, info.st_mode & 07777);
  } else {
    fchmod(fd, 0666 & ~Umask());
  }
  return true;
}
}  // namespace

OutputFile::~OutputFile() { OutputAbandon(*this); }

bool OutputNamesInput(const std::string &out, const OutputRules &rules) {
  struct stat info {};
  if (out == "-") return fstat(STDOUT_FILENO, &info) == 0 && S_ISREG(info.st_mode) && IsInput(info, rules);
  return stat(out.c_str(), &info) == 0 && IsInput(info, rules);
}

bool OutputOpen(const std::string &out, const OutputRules &rules, OutputFile &o, std::string &error) {
  OutputAbandon(o);
  o.path = out;
  o.target.clear();
  o.seekable = false;
  if (out == "-") return OpenStandardOutput(rules, o, error);
  struct stat info {};
  bool exists = stat(out.c_str(), &info) == 0; /* follows links, also /dev/stdout's */
  if (!exists && errno != ENOENT) return SetError(error, WriteError(out, errno));
  if (exists && IsInput(info, rules)) return SetError(error, "cannot write " + out + ": it is the input file");
  if (exists && S_ISDIR(info.st_mode)) return SetError(error, WriteError(out, EISDIR));
  if (exists && !S_ISREG(info.st_mode)) return OpenInPlace(out, out, o, error);
  std::string target;
  bool named = false, magic = false;
  struct stat found {};
  if (!ResolveTarget(out, target, named, found, magic, error)) return false;
  /* A descriptor's name (/dev/stdout redirected to a file, /proc/self/fd/N):
   * the file the shell opened is written in place, not replaced. */
  if (exists && (magic || !named || found.st_dev != info.st_dev || found.st_ino != info.st_ino))
    return OpenInPlace(out, out, o, error);
  if (exists && !rules.force) return SetError(error, out + " exists (use -f or --force to replace it)");
  if (exists && ((info.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0))
    return SetError(error, "cannot write " + out + ": the file is read-only");
  return OpenTemporary(out, target, exists, info, o, error);
}

bool OutputWrite(OutputFile &o, const void *bytes, size_t size, std::string &error) {
  auto *at = static_cast<const uint8_t *>(bytes);
  while (size > 0) {
    ssize_t n = write(o.fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return SetError(error, WriteError(o.path == "-" ? "standard output" : o.path, n < 0 ? errno : EIO));
    at += n;
    size -= size_t(n);
  }
  return true;
}

bool OutputPatch(OutputFile &o, uint64_t offset, const void *bytes, size_t size, std::string &error) {
  if (!o.seekable) return SetError(error, WriteError(o.path, ESPIPE));
  ssize_t n = pwrite(o.fd, bytes, size, off_t(offset));
  if (n == ssize_t(size)) return true;
  return SetError(error, WriteError(o.path, n < 0 ? errno : ENOSPC));
}

bool OutputCommit(OutputFile &o, std::string &error) {
  if (o.temporary.empty()) {
    struct stat info {};
    off_t end = lseek(o.fd, 0, SEEK_CUR);
    bool ok = o.fd == STDOUT_FILENO || fstat(o.fd, &info) != 0 || !S_ISREG(info.st_mode) || end < 0 ||
              ftruncate(o.fd, end) == 0; /* a regular file written in place ends where we did */
    ok = (o.fd == STDOUT_FILENO || close(o.fd) == 0) && ok;
    int saved = errno;
    o.fd = -1;
    return ok || (error = WriteError(o.path, saved), false);
  }
  if (fsync(o.fd) != 0 || close(o.fd) != 0) {
    error = WriteError(o.path, errno);
    o.fd = -1;
    OutputAbandon(o);
    return false;
  }
  o.fd = -1;
  SignalsHeld held; /* the rename and the disarming go together */
  if (rename(o.temporary.c_str(), o.target.c_str()) != 0) {
    error = WriteError(o.path, errno);
    OutputAbandon(o);
    return false;
  }
  gArmed = 0;
  o.temporary.clear();
  return true;
}

void OutputAbandon(OutputFile &o) {
  if (o.fd >= 0 && o.fd != STDOUT_FILENO) close(o.fd);
  o.fd = -1;
  if (!o.temporary.empty()) {
    SignalsHeld held;
    unlink(o.temporary.c_str());
    gArmed = 0;
  }
  o.temporary.clear();
}
