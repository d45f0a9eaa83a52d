// Reading a file through a memory mapping while another program may shorten
// the file: a page past the file's new end cannot be read, and touching it
// raises SIGBUS. A read run through RunGuardedAgainstBusFault turns such a
// fault, raised on this thread while the read runs, into a false result; any
// other SIGBUS goes on to the disposition that was there before.
#pragma once

// Runs read(context) with the guard armed: true when it ran to its end,
// false when a mapped page could not be read. The read must hold nothing
// that needs a destructor or a release when it is cut short (it resumes at
// the guard), and write only what the caller can take back.
bool RunGuardedAgainstBusFault(void (*read)(void*), void* context);
