/* The stack-checked call and the fault log (see stack_check.h). Part of the
 * convention host double (bass.dll), exported to the suite's other modules.
 * Single threaded. */

#include "stack_check.h"

#include <cstdio>
#include <string>
#include <vector>

/* uint64_t StackCheck_CallWords(function, words, count, popped), cdecl:
 * esi keeps the stack pointer from before the arguments, so whatever the
 * callee pops, esi - esp afterwards is what it left behind. */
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
  .section .drectve
  .ascii " -export:StackCheck_CallWords"
  .text
)");

namespace {

std::vector<std::string> &Faults() {
  static std::vector<std::string> faults;
  return faults;
}

}  // namespace

extern "C" {

void StackCheck_Fault(const char *what, int32_t expected, int32_t popped) {
  char line[200];
  std::snprintf(line, sizeof line, "%s: the callee popped %d argument bytes, its declared type says %d",
                what, int(popped), int(expected));
  Faults().push_back(line);
}

uint32_t StackCheck_FaultCount(void) { return uint32_t(Faults().size()); }

const char *StackCheck_FaultText(uint32_t index) {
  return index < Faults().size() ? Faults()[index].c_str() : "";
}

void StackCheck_Clear(void) { Faults().clear(); }

}  // extern "C"
