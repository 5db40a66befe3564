/* Raw key input for `vardek play` (see terminal.h). The saved settings live
 * in one static record so that the exit-time hook can restore them too;
 * signal handlers only set a flag (async-signal-safe), the main loop sees it
 * and leaves through the normal path, which restores the terminal. Arrow keys
 * arrive as ESC [ A..D. */
#include "terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace {
struct termios saved;
volatile sig_atomic_t saving = 0;  /* `saved` holds the settings to restore */
volatile sig_atomic_t endingSignal = 0;

void RestoreSaved() {
  if (saving) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  saving = 0;
}

void OnEndingSignal(int signal) { endingSignal = signal; }

Key Decode(std::string &pending) {
  while (!pending.empty()) {
    char c = pending[0];
    if (c == '\x1b') {
      if (pending.size() < 3) return Key::None; /* the rest has yet to come */
      char code = pending[2];
      pending.erase(0, 3);
      if (code == 'A') return Key::Louder;
      if (code == 'B') return Key::Softer;
      if (code == 'C') return Key::Forward;
      if (code == 'D') return Key::Back;
      continue;
    }
    pending.erase(0, 1);
    switch (c) {
      case ' ': return Key::Pause;
      case 'n': return Key::Next;
      case 'p': return Key::Previous;
      case 'q': case 'Q': return Key::Quit;
      case '+': return Key::Louder;
      case '-': return Key::Softer;
      default: break;
    }
  }
  return Key::None;
}
}  // namespace

void CatchEndingSignals() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
}

int EndingSignal() { return endingSignal; }

RawTerminal::RawTerminal() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= tcflag_t(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  saving = 1;
  std::atexit(RestoreSaved);
  active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  if (!active_) saving = 0;
}

RawTerminal::~RawTerminal() { Restore(); }

void RawTerminal::Restore() {
  RestoreSaved();
  active_ = false;
}

Key RawTerminal::ReadKey(int timeoutMs) {
  if (Key key = Decode(pending_); key != Key::None) return key;
  struct pollfd in {STDIN_FILENO, POLLIN, 0};
  if (poll(&in, active_ ? 1 : 0, timeoutMs) <= 0) return Key::None; /* no terminal: just wait */
  char bytes[32];
  ssize_t got = read(STDIN_FILENO, bytes, sizeof bytes);
  if (got > 0) pending_.append(bytes, size_t(got));
  return Decode(pending_);
}
