/*
 * A call with an exception handler of its own on its stack frame, as a
 * __try/__except block makes one: a fault or an exception that the called
 * code does not handle itself reaches streamtest_guard_handler, which, when
 * it is the library's, unwinds the stack back to this frame and resumes at
 * streamtest_guard_resume.
 *
 *   uint64_t streamtest_guarded_call(uint64_t (*thunk)(void*), void* context, CallState* state)
 *
 * returns thunk(context), or what the handler chose when the call faulted.
 * The frame keeps state just below its frame pointer (the frame the handler
 * is given), so that each call's fault is its own.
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
    subq $48, %rsp
    .seh_stackalloc 48
    .seh_endprologue
    .seh_handler streamtest_guard_handler, @except
    movq %r8, -8(%rbp)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
streamtest_guard_resume:
    /*
     * Not to be removed: the call's return address must not be the first
     * instruction of the epilogue. The unwinder takes a return address at
     * an epilogue for a frame already leaving, and skips its handler, so a
     * fault in the called code would pass this frame by.
     */
    nop
    addq $48, %rsp
    popq %rbp
    retq
    .seh_endproc
