/* The stack-checked call and the fault log (see stack_check.h). Part of the
 * convention host double (bass.dll), exported to the suite's other modules.
 * Single threaded. */

#include "stack_check.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

/* Where each call in progress came from, innermost last: the stack pointer
 * just after StackCheck_CallWords saved its registers. A fault inside a call
 * resumes at stack_check_landing with that stack pointer. */
extern "C" {
uint32_t stack_check_sp[32];
uint32_t stack_check_depth;
void stack_check_landing(void);
}

/* uint64_t StackCheck_CallWords(function, words, count, popped), cdecl:
 * esi keeps the stack pointer from before the arguments, so whatever the
 * callee pops, esi - esp afterwards is what it left behind. A call that does
 * not come back ends at the landing with *popped = kNoReturn. */
asm(R"(
  .text
  .globl _StackCheck_CallWords
  .def _StackCheck_CallWords; .scl 2; .type 32; .endef
_StackCheck_CallWords:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl %esp, %esi
  movl _stack_check_depth, %eax
  movl %esi, _stack_check_sp(,%eax,4)
  incl _stack_check_depth
  movl 12(%ebp), %edx
  movl 16(%ebp), %ecx
1:
  testl %ecx, %ecx
  jz 2f
  pushl -4(%edx,%ecx,4)
  decl %ecx
  jmp 1b
2:
  call *8(%ebp)
  decl _stack_check_depth
  movl %esi, %ecx
  subl %esp, %ecx
  movl 16(%ebp), %ebx
  shll $2, %ebx
  subl %ecx, %ebx
  movl 20(%ebp), %ecx
  movl %ebx, (%ecx)
  movl %esi, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret

  .globl _stack_check_landing
_stack_check_landing:
  movl 32(%esp), %ecx
  movl $0x7fffffff, (%ecx)
  xorl %eax, %eax
  xorl %edx, %edx
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret

  .section .drectve
  .ascii " -export:StackCheck_CallWords"
  .text
)");

namespace {

std::vector<std::string> &Faults() {
  static std::vector<std::string> faults;
  return faults;
}

DWORD g_lastCode = 0;
void *g_lastAddress = nullptr;

/* A fault inside a checked call (a return to a wrong address, most often,
 * after a callee of another convention moved the stack under its caller):
 * abandon the call and resume at the landing of the innermost one. */
LONG CALLBACK ResumeAfterFault(EXCEPTION_POINTERS *pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  const bool fault = code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_ILLEGAL_INSTRUCTION ||
                     code == EXCEPTION_PRIV_INSTRUCTION || code == EXCEPTION_STACK_OVERFLOW;
  if (!fault || stack_check_depth == 0) return EXCEPTION_CONTINUE_SEARCH;
  g_lastCode = code;
  g_lastAddress = pointers->ExceptionRecord->ExceptionAddress;
  --stack_check_depth;
  pointers->ContextRecord->Esp = stack_check_sp[stack_check_depth];
  pointers->ContextRecord->Eip = DWORD(reinterpret_cast<uintptr_t>(&stack_check_landing));
  return EXCEPTION_CONTINUE_EXECUTION;
}

struct HandlerInstaller {
  HandlerInstaller() { AddVectoredExceptionHandler(1, ResumeAfterFault); }
} g_installer;

}  // namespace

extern "C" {

void StackCheck_Fault(const char *what, int32_t expected, int32_t popped) {
  char line[240];
  if (popped == kStackCheckNoReturn) {
    std::snprintf(line, sizeof line,
                  "%s: the call did not come back (exception %08lX at %p): the stack broke inside it",
                  what, static_cast<unsigned long>(g_lastCode), g_lastAddress);
  } else {
    std::snprintf(line, sizeof line, "%s: the callee popped %d argument bytes, its declared type says %d",
                  what, int(popped), int(expected));
  }
  Faults().push_back(line);
}

uint32_t StackCheck_FaultCount(void) { return uint32_t(Faults().size()); }

const char *StackCheck_FaultText(uint32_t index) {
  return index < Faults().size() ? Faults()[index].c_str() : "";
}

void StackCheck_Clear(void) { Faults().clear(); }

}  // extern "C"
