/*
 * A call with an exception handler of its own on its stack frame, as a
 * __try/__except block makes one: a fault that the called code does not
 * handle itself reaches streamtest_guard_handler, which unwinds the stack
 * back to this frame and resumes at streamtest_guard_resume.
 *
 *   uint64_t streamtest_guarded_call(uint64_t (*thunk)(void*), void* context)
 *
 * returns thunk(context), or what the handler chose when the call faulted.
 */
    .text
    .globl streamtest_guarded_call
    .globl streamtest_guard_resume
    .def streamtest_guarded_call; .scl 2; .type 32; .endef
    .seh_proc streamtest_guarded_call
streamtest_guarded_call:
    pushq %rbp
    .seh_pushreg %rbp
    movq %rsp, %rbp
    .seh_setframe %rbp, 0
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler streamtest_guard_handler, @except
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
streamtest_guard_resume:
    nop
    addq $32, %rsp
    popq %rbp
    retq
    .seh_endproc
