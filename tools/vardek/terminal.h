/* The player's terminal: raw key input and its undoing. RawTerminal puts the
 * standard input terminal into non-canonical, no-echo mode and gives it back
 * exactly as it found it, on every way out: the destructor, exit(), and the
 * signals that end a player (SIGINT, SIGTERM, SIGHUP, SIGQUIT), which only
 * raise a flag the player's loop reads. Used by play_command.cpp from the
 * main thread only. */
#ifndef VARDEK_TERMINAL_H
#define VARDEK_TERMINAL_H

#include <string>

enum class Key { None, Pause, Back, Forward, Louder, Softer, Next, Previous, Quit };

class RawTerminal {
 public:
  /* Takes the terminal when standard input and output are both terminals. */
  RawTerminal();
  ~RawTerminal();
  RawTerminal(const RawTerminal &) = delete;
  RawTerminal &operator=(const RawTerminal &) = delete;

  bool Active() const { return active_; }
  /* Waits up to `timeoutMs` for input and returns the next key, if any. */
  Key ReadKey(int timeoutMs);
  /* Gives the terminal back now (safe to call twice). */
  void Restore();

 private:
  bool active_ = false;
  std::string pending_; /* bytes read but not yet a whole key */
};

/* Installs the handlers for the ending signals (for terminal or not). */
void CatchEndingSignals();
/* The ending signal that came, or 0. */
int EndingSignal();

#endif
