// readback_alloc_probe: an LD_PRELOAD library that counts the heap allocations of a program
// that swaps its buffers with glutSwapBuffers, to prove that a frame allocates nothing, and
// follows its live heap and resident memory from frame to frame, to prove that nothing leaks.
// It interposes malloc, calloc, realloc, free and the aligned allocators (and so operator new
// and delete, which call them), and glutSwapBuffers, forwarding every call to the next
// definition (dlsym(RTLD_NEXT)). It changes nothing the program sees.
//
//     LD_PRELOAD=libreadback_alloc_probe.so READBACK_ALLOC_PROBE_OUT=probe.txt readback-demo
//
// Environment:
//   READBACK_ALLOC_PROBE_OUT=<file>      where to write the report; without it nothing is
//                                        counted or written.
//   READBACK_ALLOC_PROBE_FRAMES=<A>:<B>  the window of frames counted: from the return of the
//                                        A-th glutSwapBuffers to the return of the B-th, so
//                                        B - A whole frames. Default 100:1100; anything that
//                                        is not two numbers with 0 <= A < B gives the default.
//
// The report is plain key=value lines, written when the A-th swap returns (window_complete=0),
// when the B-th swap returns (window_complete=1) and when the process ends through exit() or a
// return from main (process_ended=1); each write replaces the file whole (written aside, then
// renamed), so a reader never sees half a report. Keys, in this order:
//   swaps=<n>                    glutSwapBuffers calls so far
//   frames=<A>:<B>               the window in force
//   window_complete=<0|1>        1 once the B-th swap has returned
//   frame_allocations=<n>        allocations in the window, every thread and library
//   frame_allocations_own=<n>    of those, made by the program's own code: on the main
//                                thread, the innermost caller outside the C and C++ runtimes
//                                (libc, libm, libstdc++, libgcc_s, the loader) and this probe
//                                lies in the executable. std::string or std::ostringstream
//                                growth in the program's code counts; work inside OpenGL,
//                                GLX, X11 or the toolkit does not.
//   frame_allocations_other=<n>  frame_allocations - frame_allocations_own
//   own_site=<offset>            up to 8 lines, one per distinct place in the executable that
//                                allocated in the window: the hexadecimal offset of that
//                                call in the executable, for
//                                `addr2line -f -C -i -e <program> <offset>`
//   mib_blocks_allocated=<n>     allocations of exactly 1048576 bytes over the whole run
//   mib_blocks_freed=<n>         how many of those were freed (or moved by realloc)
//   mib_blocks_allocated_own=<n> the 1048576-byte blocks that the program's own code made
//   mib_blocks_freed_own=<n>     how many of those were freed
//   heap_floor_first_quarter=<bytes>
//   heap_floor_last_quarter=<bytes>
//                                the lowest live heap (the malloc_usable_size of every block
//                                allocated and not yet freed, every thread and library, from
//                                the probe's start) at the return of a swap in the first and
//                                in the last quarter of the window (swaps A to A + (B-A)/4,
//                                and B - (B-A)/4 to B); -1 before the first such swap. The
//                                driver keeps blocks in flight at some swaps and not at
//                                others; the lowest is what a leak raises.
//   resident_kib_floor_first_quarter=<KiB>
//   resident_kib_floor_last_quarter=<KiB>
//                                the same for resident memory (/proc/self/statm), which also
//                                sees what is mapped outside the heap
//   process_ended=<0|1>
// An allocation is any call of malloc, calloc, realloc (except one that only frees),
// posix_memalign, aligned_alloc, memalign, valloc or pvalloc.
#pragma once
