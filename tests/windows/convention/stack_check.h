/* Calls across the library boundary with the stack pointer checked around
 * each one. A call goes through StackCheck_CallWords, which pushes the
 * arguments itself, calls, and measures how many bytes the callee removed
 * from the stack; CheckedCall compares that with what the declared procedure
 * type promises (__stdcall: all argument bytes; __cdecl: none) and logs a
 * fault when they differ, then puts the stack pointer back so the caller goes
 * on intact. A callee of the wrong convention, or one that takes a 64-bit
 * argument as 32 bits, so fails loudly instead of passing by the luck of a
 * frame pointer repairing the stack. A call that faults instead of coming
 * back (a callee further in moved the stack under its caller, which then
 * returned to a wrong address) is abandoned, logged by name as well, and the
 * caller goes on.
 *
 * The helper and the fault log live in this suite's bass.dll (the convention
 * host double) and are shared by its tak_deco_lib.dll and the test program.
 * Single threaded, as the suite is. i686 only. */
#ifndef VARDEK_STACK_CHECK_H
#define VARDEK_STACK_CHECK_H

#include <stdint.h>

#include <cstring>
#include <type_traits>

#ifdef VARDEK_BUILDING_STACK_CHECK
#define STACK_CHECK_API __declspec(dllexport)
#else
#define STACK_CHECK_API __declspec(dllimport)
#endif

/* What *popped says for a call abandoned after a fault. */
constexpr int32_t kStackCheckNoReturn = 0x7fffffff;

extern "C" {
/* Pushes count 32-bit words (words[0] last, so it is the first argument),
 * calls function, stores the bytes the callee popped in *popped and returns
 * edx:eax (0 after a fault). The stack pointer is restored whatever the
 * callee did. */
STACK_CHECK_API uint64_t StackCheck_CallWords(const void *function, const uint32_t *words,
                                              uint32_t count, int32_t *popped);
/* The fault log: one line per unbalanced call since the last clear. */
STACK_CHECK_API void StackCheck_Fault(const char *what, int32_t expected, int32_t popped);
STACK_CHECK_API uint32_t StackCheck_FaultCount(void);
STACK_CHECK_API const char *StackCheck_FaultText(uint32_t index);
STACK_CHECK_API void StackCheck_Clear(void);
}

namespace stack_check {

/* What the declared type says the callee pops. */
template <typename F>
struct Convention;
template <typename R, typename... A>
struct Convention<R(__attribute__((stdcall)) *)(A...)> {
  static constexpr bool kCalleePops = true;
};
template <typename R, typename... A>
struct Convention<R(__attribute__((cdecl)) *)(A...)> {
  static constexpr bool kCalleePops = false;
};

/* One argument as the stack words it occupies, low word first. */
template <typename T>
uint32_t PutWords(uint32_t *words, T value) {
  static_assert(sizeof(T) <= 8 && (std::is_integral_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>),
                "arguments are integers and pointers");
  if constexpr (sizeof(T) == 8) {
    uint64_t wide;
    std::memcpy(&wide, &value, 8);
    words[0] = uint32_t(wide), words[1] = uint32_t(wide >> 32);
    return 2;
  } else if constexpr (std::is_pointer_v<T>) {
    words[0] = uint32_t(reinterpret_cast<uintptr_t>(value));
    return 1;
  } else {
    words[0] = uint32_t(value); /* narrower integers fill one whole stack slot */
    return 1;
  }
}

template <typename R>
R FromResult(uint64_t result) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(uintptr_t(uint32_t(result)));
  } else if constexpr (sizeof(R) == 8) {
    return R(result);
  } else {
    return R(uint32_t(result));
  }
}

/* Calls function(args...) as its declared type says, checking the stack.
 * `what` names the slot in the fault log. */
template <typename R, typename... P, typename... A>
R CheckedCallAs(const char *what, bool calleePops, const void *function, A... args) {
  static_assert(sizeof...(P) == sizeof...(A));
  uint32_t words[16];
  uint32_t count = 0;
  ((count += PutWords<P>(words + count, static_cast<P>(args))), ...);
  int32_t popped = 0;
  const uint64_t result = StackCheck_CallWords(function, words, count, &popped);
  const int32_t expected = calleePops ? int32_t(4 * count) : 0;
  if (popped != expected) StackCheck_Fault(what, expected, popped);
  return FromResult<R>(result);
}

template <typename F>
struct Caller;
template <typename R, typename... P>
struct Caller<R (*)(P...)> {
  template <typename... A>
  static R Call(const char *what, bool calleePops, const void *function, A... args) {
    return CheckedCallAs<R, P...>(what, calleePops, function, args...);
  }
};
template <typename R, typename... P>
struct Caller<R(__attribute__((stdcall)) *)(P...)> : Caller<R (*)(P...)> {};

}  // namespace stack_check

/* CheckedCall("slot", pointer, args...): pointer's declared type decides the
 * convention expected and how the arguments are laid out. */
template <typename F, typename... A>
auto CheckedCall(const char *what, F function, A... args) {
  return stack_check::Caller<F>::Call(what, stack_check::Convention<F>::kCalleePops,
                                      reinterpret_cast<const void *>(function), args...);
}

#endif
