// Where the packet core's vector ways are built: on x86-64, where SSE2 is
// always there and the newer instructions are looked for at run time.
// TOLVAR_PORTABLE leaves them out, so that the ways of other processors can
// be tested here too. Included only by the core's own sources.
#pragma once

#if defined(__x86_64__) && !defined(TOLVAR_PORTABLE)
#define TOLVAR_X86_64 1
#endif
#if defined(__SSE2__) && !defined(TOLVAR_PORTABLE)
#define TOLVAR_SSE2 1
#endif
