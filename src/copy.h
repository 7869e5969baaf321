// The two ways standard input is copied to standard output through the
// rule. Each ends the process with status 1 on a read or write error, after
// writing all that was read before it. Each returns whether it wrote any
// byte.
#pragma once

namespace lfsqueeze::copy {

// Each read's output is written before the next read: what a pipe or a
// terminal gives leaves as soon as it came. last_was_break is the rule's
// state from the input before (false at the start).
bool stream(bool last_was_break = false);

// Into a regular file, where no reader waits: the output is written in
// writes of exactly one block each (the read size) that end on the file's
// block boundaries, which file systems take faster than pieces that end
// inside a page, and which the page cache keeps in larger pieces for
// whoever reads the file later; made of the squeezed reads where they lie.
// (Where the output starts inside a block of the file, or after a write of
// what was pending when the input paused, one shorter write comes back to
// a boundary.) What stdin is says when the rest is
// written:
enum class input {
    // A regular file, whose reads never wait: the first short read (the
    // end, or a file still growing) ends the gathering; what is pending is
    // written and the rest is streamed.
    never_waits,
    // A pipe, a socket, a terminal, a device: everything pending is written
    // before any read that would wait for input, so a line that arrived is
    // in the file as soon as nothing more is waiting.
    waits,
};
bool gather(input from);

}  // namespace lfsqueeze::copy
