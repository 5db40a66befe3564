/* `vardek play FILE|URL... [--device NAME] [--start S] [--volume V]`: plays
 * the files in order through the host's output engine, gaplessly. Each
 * stream is opened (stream_source) while the one before it plays; an END
 * mixtime sync on the playing stream starts the next in the same update, so
 * the device gets one unbroken run of samples. A file that cannot be opened
 * is reported and skipped; the exit code is 1 when any failed.
 *
 * On a terminal (terminal.h) one status line shows artist – title, elapsed /
 * total, volume and pause, and keys steer: space, ←/→ (±5 s), ↑/↓ (volume),
 * n/p (next/previous), q. Without one it plays straight through and prints
 * one line per file. Ctrl-C and the other ending signals stop playback and
 * leave through the same path, which closes the device (the file device
 * writes out) and gives the terminal back.
 *
 * Threads: the sync runs on the host's update thread and reads only `Chain`
 * (atomics); everything else runs on the main thread. */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "stream_source.h"
#include "tag_reader.h"
#include "terminal.h"
#include "text_out.h"
#include "set_error.h"

namespace {
constexpr double kSeekSeconds = 5;
constexpr float kVolumeStep = 0.1f;
constexpr int kTickMs = 50;

struct PlayOptions {
  std::vector<std::string> inputs;
  std::string device;  /* ALSA PCM name; empty = the host's default */
  std::string plugin;
  double start = 0;
  float volume = 1.0f;
  bool help = false;
};

const char kPlayUsage[] =
    "usage: vardek play FILE|URL... [--device ALSA-NAME] [--start S] [--volume 0..1]\n"
    "Plays the files in order, without gaps between them.\n"
    "  --device NAME   an ALSA PCM: default, hw:0,0, file:FILE=out.raw,FORMAT=raw, ...\n"
    "  --start S       seconds into the first file\n"
    "  --volume V      0 to 1 (default 1)\n"
    "  --plugin PATH   the plug-in to load\n"
    "Keys on a terminal: space pause, left/right -/+5 s, up/down volume,\n"
    "n/p next/previous, q quit.\n";

bool ParsePlay(int argc, char **argv, PlayOptions &o, std::string &error) {
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return o.help = true;
    bool valued = arg == "--device" || arg == "--start" || arg == "--volume" || arg == "--plugin";
    if (valued && i + 1 >= argc) return SetError(error, arg + " needs a value");
    if (arg == "--device") o.device = argv[++i];
    else if (arg == "--plugin") o.plugin = argv[++i];
    else if (arg == "--start" || arg == "--volume") {
      char *end = nullptr;
      double value = std::strtod(argv[++i], &end);
      bool ok = end != argv[i] && *end == 0 && value >= 0 && (arg == "--start" || value <= 1);
      if (!ok) return SetError(error, "bad " + arg + ": " + argv[i]);
      if (arg == "--start") o.start = value;
      else o.volume = float(value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return SetError(error, "unknown option: " + arg);
    } else {
      o.inputs.push_back(arg);
    }
  }
  return o.inputs.empty() ? (error = "no FILE given", false) : true;
}

/* What the sync on the playing stream hands over to the update thread. */
struct Chain {
  std::atomic<HostStream> next{0};
  std::atomic<bool> started{false}; /* the sync started `next` */
};

void VARDEK_CALL StartNext(HostSync, uint32_t, uint32_t, void *user) {
  auto *chain = static_cast<Chain *>(user);
  HostStream next = chain->next.load();
  if (next && BASS_ChannelPlay(next, 0)) chain->started = true;
}

struct Track {
  size_t index = 0;
  StreamSource source;
  std::string title; /* "Artist – Title", or the file's name */
  double seconds = 0;
};

std::string TagValue(const std::vector<TagItem> &items, const char *key) {
  for (const TagItem &item : items)
    if (strcasecmp(item.key.c_str(), key) == 0) return item.value;
  return "";
}

std::string TitleOf(HostStream stream, const std::string &input) {
  const char *block = BASS_ChannelGetTags(stream, HOST_TAG_APE);
  std::vector<TagItem> items;
  if (block) {
    auto *bytes = reinterpret_cast<const uint8_t *>(block);
    items = ReadApeItems(bytes, ApeBlockSize(bytes));
  }
  std::string artist = TagValue(items, "Artist"), title = TagValue(items, "Title");
  if (title.empty()) return input.substr(input.find_last_of('/') + 1);
  return artist.empty() ? title : artist + " \u2013 " + title;
}

std::string Clock(double seconds) {
  int whole = int(std::max(0.0, seconds));
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", whole / 60, whole % 60);
  return text;
}

class Player {
 public:
  Player(const PlayOptions &options, RawTerminal &terminal) : o_(options), terminal_(terminal) {}

  int Run() {
    size_t first = 0;
    if (!OpenFrom(first, current_)) return Finish();
    if (!InitDevice()) return Finish();
    if (o_.start > 0) Seek(o_.start, true);
    Start(current_);
    while (!EndingSignal() && HaveCurrent()) {
      Step(terminal_.ReadKey(kTickMs));
      if (quit_) break;
    }
    return Finish();
  }

 private:
  bool HaveCurrent() const { return current_.source.stream != 0; }

  /* Opens the first file from `index` on that opens; reports the others. */
  bool OpenFrom(size_t index, Track &track) {
    for (; index < o_.inputs.size(); ++index) {
      CliOptions open;
      open.input = o_.inputs[index];
      open.plugin = o_.plugin;
      std::string error;
      track = Track{};
      if (OpenStreamSource(open, 0, track.source, error)) {
        track.index = index;
        track.title = TitleOf(track.source.stream, open.input);
        uint64_t length = BASS_ChannelGetLength(track.source.stream, BASS_POS_BYTE);
        track.seconds = length == UINT64_MAX ? 0 : BASS_ChannelBytes2Seconds(track.source.stream, length);
        BASS_ChannelSetAttribute(track.source.stream, BASS_ATTRIB_VOL, volume_);
        return true;
      }
      Say("vardek: " + error);
      failed_ = true;
    }
    return false;
  }

  bool InitDevice() {
    if (!o_.device.empty()) BASS_SetConfigPtr(BASS_CONFIG_ALSA_DEVICE, o_.device.c_str());
    HostChannelInfo info{};
    BASS_ChannelGetInfo(current_.source.stream, &info);
    if (BASS_Init(-1, info.freq, 0, nullptr, nullptr)) return true;
    std::string name = o_.device.empty() ? "the default device" : o_.device;
    Say("vardek: cannot open " + name + ": " + HostErrorText(BASS_ErrorGetCode()));
    failed_ = true;
    CloseStreamSource(current_.source);
    return false;
  }

  /* Plays `track` now and lines up the one after it. */
  void Start(Track &track) {
    if (!BASS_ChannelPlay(track.source.stream, 0)) {
      Say("vardek: cannot play " + o_.inputs[track.index] + ": " + HostErrorText(BASS_ErrorGetCode()));
      failed_ = true;
    }
    Announce(track);
    PrepareNext();
  }

  void PrepareNext() {
    chain_.next = 0; /* before the stream goes, so the sync cannot start it */
    chain_.started = false;
    if (next_.source.stream) CloseStreamSource(next_.source);
    if (!OpenFrom(current_.index + 1, next_)) return;
    chain_.next = next_.source.stream;
    sync_ = BASS_ChannelSetSync(current_.source.stream, BASS_SYNC_END | BASS_SYNC_MIXTIME, 0, StartNext, &chain_);
  }

  /* The next track became current: by the sync, or by a key. */
  void Advance() {
    CloseStreamSource(current_.source);
    current_ = std::move(next_);
    next_ = Track{};
    if (!HaveCurrent()) return;
    if (!chain_.started) BASS_ChannelPlay(current_.source.stream, 0);
    Announce(current_);
    PrepareNext();
  }

  void Step(Key key) {
    HostStream stream = current_.source.stream;
    switch (key) {
      case Key::Quit: quit_ = true; return;
      case Key::Pause:
        if (BASS_ChannelIsActive(stream) == BASS_ACTIVE_PAUSED) BASS_ChannelPlay(stream, 0);
        else BASS_ChannelPause(stream);
        break;
      case Key::Forward: Seek(Elapsed() + kSeekSeconds, false); break;
      case Key::Back: Seek(Elapsed() - kSeekSeconds, false); break;
      case Key::Louder: case Key::Softer: {
        float step = key == Key::Louder ? kVolumeStep : -kVolumeStep;
        volume_ = std::clamp(std::round((volume_ + step) * 10) / 10, 0.0f, 1.0f);
        BASS_ChannelSetAttribute(stream, BASS_ATTRIB_VOL, volume_);
        if (next_.source.stream) BASS_ChannelSetAttribute(next_.source.stream, BASS_ATTRIB_VOL, volume_);
        break;
      }
      case Key::Next: Skip(); break;
      case Key::Previous: Back(); break;
      case Key::None: break;
    }
    FollowTheEnd();
    Status();
  }

  /* Once the current track has been heard to its end, the next one (already
   * playing when the sync started it) becomes current; after the last one
   * there is nothing current and the loop ends. */
  void FollowTheEnd() {
    if (BASS_ChannelIsActive(current_.source.stream) != BASS_ACTIVE_STOPPED) return;
    if (next_.source.stream) return Advance();
    CloseStreamSource(current_.source);
  }

  double Elapsed() {
    uint64_t position = BASS_ChannelGetPosition(current_.source.stream, BASS_POS_BYTE);
    return position == UINT64_MAX ? 0 : BASS_ChannelBytes2Seconds(current_.source.stream, position);
  }

  /* Moves within the current track; past its end goes to the next one. */
  void Seek(double seconds, bool quiet) {
    HostStream stream = current_.source.stream;
    seconds = std::max(0.0, seconds);
    if (current_.seconds > 0 && seconds >= current_.seconds) return Skip();
    HostChannelInfo info{};
    BASS_ChannelGetInfo(stream, &info);
    uint64_t bytes = uint64_t(std::llround(seconds * info.freq)) * info.chans * 2;
    if (!BASS_ChannelSetPosition(stream, bytes, BASS_POS_BYTE) && !quiet)
      Say("vardek: cannot seek: " + HostErrorText(BASS_ErrorGetCode()));
  }

  void Skip() {
    BASS_ChannelRemoveSync(current_.source.stream, sync_);
    BASS_ChannelStop(current_.source.stream);
    chain_.started = false;
    if (!next_.source.stream) quit_ = true;
    else Advance();
  }

  void Back() {
    size_t want = current_.index;
    if (Elapsed() < 3 && want > 0) --want; /* near the start: the one before */
    BASS_ChannelRemoveSync(current_.source.stream, sync_);
    BASS_ChannelStop(current_.source.stream);
    Track track;
    while (!OpenFrom(want, track) && want > 0) --want;
    if (!track.source.stream) return;
    CloseStreamSource(current_.source);
    current_ = std::move(track);
    Start(current_);
  }

  void Announce(const Track &track) {
    if (terminal_.Active()) return Status();
    std::printf("playing %s: %s (%s)\n", o_.inputs[track.index].c_str(), track.title.c_str(),
                Clock(track.seconds).c_str());
    std::fflush(stdout);
  }

  void Status() {
    if (!terminal_.Active() || !HaveCurrent()) return;
    bool paused = BASS_ChannelIsActive(current_.source.stream) == BASS_ACTIVE_PAUSED;
    std::printf("\r\x1b[K%s  %s / %s  vol %d%%%s", current_.title.c_str(), Clock(Elapsed()).c_str(),
                Clock(current_.seconds).c_str(), int(std::lround(volume_ * 100)), paused ? "  [paused]" : "");
    std::fflush(stdout);
  }

  /* A message on its own line, the status line redrawn after it. */
  void Say(const std::string &text) {
    if (terminal_.Active()) std::printf("\r\x1b[K");
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
  }

  int Finish() {
    BASS_Free(); /* stops playback; the device writes out what it holds */
    CloseStreamSource(current_.source);
    CloseStreamSource(next_.source);
    if (terminal_.Active()) std::printf("\n");
    std::fflush(stdout);
    terminal_.Restore();
    if (int signal = EndingSignal()) return 128 + signal;
    return failed_ ? 1 : 0;
  }

  const PlayOptions &o_;
  RawTerminal &terminal_;
  Track current_, next_;
  Chain chain_;
  HostSync sync_ = 0;
  float volume_ = o_.volume;
  bool quit_ = false;
  bool failed_ = false;
};
}  // namespace

int RunPlay(int argc, char **argv) {
  PlayOptions options;
  std::string error;
  if (!ParsePlay(argc, argv, options, error)) {
    std::fprintf(stderr, "vardek: %s\n%s", error.c_str(), kPlayUsage);
    return 2;
  }
  if (options.help) return std::fputs(kPlayUsage, stdout), 0;
  CatchEndingSignals();
  RawTerminal terminal;
  Player player(options, terminal);
  return player.Run();
}
