/* Opens the input as a host stream (see stream_source.h). The host dispatch
 * path loads the plug-in with BASS_PluginLoad and calls BASS_StreamCreate*;
 * the direct path dlopens the plug-in itself and calls its exported
 * VARDEK_StreamCreate* constructors. The user-procedure way serves the file
 * through stdio. Standard input ("-") is read whole into memory first and
 * then served through the user procedures (or as a memory block with --open
 * memory): the host would mark a front-to-back-only file as one the plug-in
 * must refuse, and the plug-in needs to seek (to its tag at the end, to
 * frames when asked). */
#include "stream_source.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cstdio>
#include <cstring>
#include "set_error.h"

struct UserFileState {
  FILE *file = nullptr; /* closed by the host's call to UserClose */
  uint64_t length = 0;
};

namespace {
using DirectFile = HostStream(VARDEK_CALL *)(HostBool, const void *, uint32_t, uint32_t, uint32_t);
using DirectUrl = HostStream(VARDEK_CALL *)(const char *, uint32_t, uint32_t, HostDownloadProc,
                                            void *);
using DirectUser = HostStream(VARDEK_CALL *)(uint32_t, uint32_t, const HostFileProcs *, void *);

void VARDEK_CALL UserClose(void *user) {
  auto *state = static_cast<UserFileState *>(user);
  if (state->file) fclose(state->file);
  state->file = nullptr;
}
uint64_t VARDEK_CALL UserLength(void *user) { return static_cast<UserFileState *>(user)->length; }
uint32_t VARDEK_CALL UserRead(void *buffer, uint32_t length, void *user) {
  return uint32_t(fread(buffer, 1, length, static_cast<UserFileState *>(user)->file));
}
HostBool VARDEK_CALL UserSeek(uint64_t offset, void *user) {
  return fseeko(static_cast<UserFileState *>(user)->file, off_t(offset), SEEK_SET) == 0;
}
const HostFileProcs kUserProcs = {UserClose, UserLength, UserRead, UserSeek};

bool IsUrl(const std::string &input) {
  return input.rfind("http://", 0) == 0 || input.rfind("https://", 0) == 0;
}

/* libvardek.so in the lib directory beside the program's bin directory. */
std::string DefaultPluginPath() {
  static std::string known;
  if (!known.empty()) return known;
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path = n > 0 ? std::string(self, size_t(n)) : std::string("vardek");
  std::string::size_type slash = path.rfind('/');
  std::string bin = slash == std::string::npos ? "." : path.substr(0, slash);
  return known = bin + "/../lib/libvardek.so";
}

bool IsStandardInput(const std::string &input) { return input == "-"; }

bool ReadStandardInput(std::vector<uint8_t> &out, std::string &error) {
  uint8_t buffer[1 << 16];
  size_t got;
  while ((got = fread(buffer, 1, sizeof buffer, stdin)) > 0) out.insert(out.end(), buffer, buffer + got);
  if (ferror(stdin)) return SetError(error, std::string("cannot read standard input: ") + std::strerror(errno));
  if (out.empty()) return SetError(error, "standard input is empty");
  return true;
}

/* The whole of a regular file, or false with the system's reason. */
bool ReadWholeFile(const std::string &path, std::vector<uint8_t> &out, std::string &reason) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return reason = std::strerror(errno), false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0;
  if (ok && S_ISDIR(info.st_mode)) errno = EISDIR, ok = false;
  out.clear();
  uint8_t buffer[1 << 16];
  for (ssize_t n = 0; ok;) {
    n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    out.insert(out.end(), buffer, buffer + n);
  }
  if (!ok) reason = std::strerror(errno);
  close(fd);
  return ok;
}

/* The plug-in, loaded once per process: `info` over many files opens every
 * one through the same plug-in. Only the calling thread loads. */
struct LoadedPlugin {
  std::string path;
  bool direct = false;
  HostPlugin plugin = 0;
  void *library = nullptr;
  const PluginInfo *info = nullptr;
};
LoadedPlugin loaded;

bool LoadPluginOnce(const std::string &path, bool direct, std::string &error) {
  if ((loaded.plugin || loaded.library) && loaded.path == path && loaded.direct == direct) return true;
  loaded = LoadedPlugin{path, direct};
  if (direct) {
    loaded.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!loaded.library) return SetError(error, "cannot load plug-in " + path + ": " + dlerror());
    auto entry = reinterpret_cast<PluginEntryProc>(dlsym(loaded.library, "BASSplugin"));
    loaded.info = entry ? static_cast<const PluginInfo *>(entry(0)) : nullptr;
    return true;
  }
  loaded.plugin = BASS_PluginLoad(path.c_str(), 0);
  if (!loaded.plugin)
    return SetError(error, "cannot load plug-in " + path + ": " + HostErrorText(BASS_ErrorGetCode()));
  loaded.info = BASS_PluginGetInfo(loaded.plugin);
  return true;
}

bool LoadPlugin(const CliOptions &o, StreamSource &s, std::string &error) {
  if (!LoadPluginOnce(o.plugin.empty() ? DefaultPluginPath() : o.plugin, o.direct, error)) return false;
  s.plugin = loaded.plugin;
  s.library = loaded.library;
  s.info = loaded.info;
  return true;
}

template <typename T> T Constructor(StreamSource &s, const char *name, std::string &error) {
  T proc = reinterpret_cast<T>(dlsym(s.library, name));
  if (!proc) error = std::string("the plug-in does not export ") + name;
  return proc;
}

HostStream OpenUrl(const CliOptions &o, StreamSource &s, uint32_t flags, std::string &error) {
  if (!o.direct) return BASS_StreamCreateURL(o.input.c_str(), 0, flags, nullptr, nullptr);
  auto create = Constructor<DirectUrl>(s, "VARDEK_StreamCreateURL", error);
  return create ? create(o.input.c_str(), 0, flags, nullptr, nullptr) : 0;
}

HostStream OpenPathOrBlock(const CliOptions &o, StreamSource &s, uint32_t flags,
                           std::string &error) {
  bool mem = o.open == OpenWay::Memory;
  const void *what = mem ? static_cast<const void *>(s.memory.data()) : o.input.c_str();
  uint64_t length = mem ? s.memory.size() : 0;
  if (!o.direct) return BASS_StreamCreateFile(mem, what, 0, length, flags);
  auto create = Constructor<DirectFile>(s, "VARDEK_StreamCreateFile", error);
  return create ? create(mem, what, 0, uint32_t(length), flags) : 0;
}

/* The file behind the user procedures: the path, or standard input's bytes. */
UserFileState *OpenUserFile(const CliOptions &o, StreamSource &s) {
  if (IsStandardInput(o.input))
    return new UserFileState{fmemopen(s.memory.data(), s.memory.size(), "rb"), s.memory.size()};
  auto *state = new UserFileState{fopen(o.input.c_str(), "rb")};
  struct stat info {};
  if (state->file && fstat(fileno(state->file), &info) == 0) state->length = uint64_t(info.st_size);
  return state;
}

HostStream OpenUser(const CliOptions &o, StreamSource &s, uint32_t flags, std::string &error) {
  struct stat info {};
  if (!IsStandardInput(o.input) && stat(o.input.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    return SetError(error, "cannot open " + o.input + ": " + std::strerror(EISDIR), HostStream(0));
  s.user = OpenUserFile(o, s);
  if (!s.user->file) return SetError(error, "cannot open " + o.input + ": " + std::strerror(errno), HostStream(0));
  if (!o.direct) return BASS_StreamCreateFileUser(HOST_FILE_SYSTEM_NOBUFFER, flags, &kUserProcs, s.user);
  auto create = Constructor<DirectUser>(s, "VARDEK_StreamCreateFileUser", error);
  return create ? create(HOST_FILE_SYSTEM_NOBUFFER, flags, &kUserProcs, s.user) : 0;
}

HostStream OpenInput(const CliOptions &o, StreamSource &s, uint32_t flags, std::string &error) {
  if (IsUrl(o.input)) return OpenUrl(o, s, flags, error);
  if (IsStandardInput(o.input)) {
    if (!ReadStandardInput(s.memory, error)) return 0;
    return o.open == OpenWay::Memory ? OpenPathOrBlock(o, s, flags, error) : OpenUser(o, s, flags, error);
  }
  std::string reason;
  if (o.open == OpenWay::Memory && !ReadWholeFile(o.input, s.memory, reason))
    return SetError(error, "cannot open " + o.input + ": " + reason, HostStream(0));
  if (o.open == OpenWay::User) return OpenUser(o, s, flags, error);
  return OpenPathOrBlock(o, s, flags, error);
}
}  // namespace

std::string HostErrorText(int32_t code) {
  std::string text = "host error " + std::to_string(code) + " (" + BASS_ErrorGetText(code) + ")";
  const char *reason = code != HOST_OK ? BASS_ErrorGetReason() : nullptr;
  return reason && *reason ? text + ": " + reason : text;
}

/* "ftp://..." and the like: a URL of a scheme the host does not fetch (and
 * no file of that name exists). */
static bool UnsupportedUrl(const std::string &input, std::string &scheme) {
  std::string::size_type colon = input.find("://");
  if (colon == std::string::npos || colon == 0 || IsUrl(input)) return false;
  for (char c : input.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  struct stat info {};
  scheme = input.substr(0, colon);
  return stat(input.c_str(), &info) != 0;
}

bool OpenStreamSource(const CliOptions &o, uint32_t flags, StreamSource &s, std::string &error) {
  std::string scheme;
  if (UnsupportedUrl(o.input, scheme))
    return SetError(error, "cannot open " + o.input + ": unsupported URL scheme " + scheme + " (http and https are)");
  if (!LoadPlugin(o, s, error)) return false;
  s.stream = OpenInput(o, s, flags, error);
  if (s.stream) return true;
  if (error.empty()) error = "cannot open " + o.input + ": " + HostErrorText(BASS_ErrorGetCode());
  CloseStreamSource(s);
  return false;
}

/* The plug-in stays loaded until the process exits: unloading it would also
 * unload the codec libraries beneath it, whose process-wide state then reads
 * as leaked to leak checkers, and a one-shot command gains nothing by it. */
void CloseStreamSource(StreamSource &s) {
  if (s.stream) BASS_StreamFree(s.stream);
  s.stream = 0;
  if (s.user) UserClose(s.user); /* when the host never took the file */
  delete s.user;
  s.user = nullptr;
}
