#include "copy.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

#include "io.h"
#include "squeeze.h"

namespace lfsqueeze::copy {
namespace {

#if !defined(LFSQUEEZE_BUFFER_KIB)
#error "LFSQUEEZE_BUFFER_KIB (the read size) is set by the build"
#endif
constexpr std::size_t read_size = std::size_t{LFSQUEEZE_BUFFER_KIB} * 1024;

// Each read fills a slot of its own. Streaming uses the first only, so the
// others' pages are never touched there. Gathering keeps the output of two
// reads pending at most while a third comes in, unless their output is
// under half of what they read (see join).
constexpr int slots = 3;
alignas(64) unsigned char slot[slots][read_size];

int write_out(const unsigned char* data, std::size_t size) { return io::write_fully(STDOUT_FILENO, data, size); }

// The squeezed reads not yet written, in order, each in its own slot.
struct pending_output {
    struct piece {
        unsigned char* data;
        std::size_t size;
        int holder;  // its slot
    };
    piece pieces[slots];
    int count = 0;
    std::size_t size = 0;  // of all

    // A slot that holds no piece, or -1.
    int free_slot() const {
        for (int s = 0; s < slots; ++s) {
            bool used = false;
            for (int i = 0; i < count; ++i) used = used || pieces[i].holder == s;
            if (!used) return s;
        }
        return -1;
    }

    void add(unsigned char* data, std::size_t n, int holder) {
        if (n == 0) return;
        pieces[count++] = {data, n, holder};
        size += n;
    }

    // Writes the first `n` bytes (at most size), and keeps the rest.
    int write(std::size_t n) {
        if (n == 0) return 0;
        iovec out[slots];
        int used = 0;
        std::size_t taken = 0;
        while (taken < n) {
            piece& p = pieces[used];
            out[used].iov_base = p.data;
            out[used].iov_len = p.size < n - taken ? p.size : n - taken;
            taken += out[used].iov_len;
            ++used;
        }
        // Of the last piece taken, what the write leaves.
        const piece last = pieces[used - 1];
        const std::size_t left = last.size - out[used - 1].iov_len;
        if (const int error = io::write_pieces_fully(STDOUT_FILENO, out, used)) return error;
        int kept = 0;
        if (left > 0) pieces[kept++] = {last.data + (last.size - left), left, last.holder};
        for (int i = used; i < count; ++i) pieces[kept++] = pieces[i];
        count = kept;
        size -= n;
        return 0;
    }

    // Every slot holds a piece and they add up to less than a block: they
    // are moved together into the first one's slot, which frees the others.
    void join() {
        unsigned char* const start = slot[pieces[0].holder];
        std::memmove(start, pieces[0].data, pieces[0].size);
        std::size_t at = pieces[0].size;
        for (int i = 1; i < count; ++i) {
            std::memcpy(start + at, pieces[i].data, pieces[i].size);
            at += pieces[i].size;
        }
        pieces[0] = {start, at, pieces[0].holder};
        count = 1;
    }
};

}  // namespace

bool stream(bool last_was_break) {
    bool wrote = false;
    for (;;) {
        int error = 0;
        const ssize_t n = io::read_input(slot[0], read_size, error);
        if (n < 0) io::read_error(error);
        if (n == 0) return wrote;
        const std::size_t kept = squeeze(slot[0], static_cast<std::size_t>(n), last_was_break);
        if (const int e = write_out(slot[0], kept)) io::write_error(e);
        wrote = wrote || kept > 0;
    }
}

bool gather(input from) {
    pending_output pending;
    bool last_was_break = false;
    bool wrote = false;
    // How far into a block of the file the next byte lands: the writes end
    // on the file's block boundaries, also after a write of what was
    // pending when the input paused, or where the output starts inside the
    // file.
    std::size_t into_block = static_cast<std::size_t>(io::output_offset() % read_size);
    const auto write = [&pending, &wrote, &into_block](std::size_t n) {
        if (n == 0) return;
        if (const int e = pending.write(n)) io::write_error(e);
        wrote = true;
        into_block = (into_block + n) % read_size;
    };
    for (;;) {
        int fill = pending.free_slot();  // the slot this read fills
        if (fill < 0) {
            pending.join();
            fill = pending.free_slot();
        }
        // What has come is in the file before the filter waits for more.
        if (from == input::waits && pending.size > 0 && !io::input_ready()) write(pending.size);
        int error = 0;
        const ssize_t n = io::read_input(slot[fill], read_size, error);
        if (n > 0) {
            const std::size_t kept = squeeze(slot[fill], static_cast<std::size_t>(n), last_was_break);
            pending.add(slot[fill], kept, fill);
        }
        // What was read is written before a read error is reported, and
        // before the streaming that a short read of a file starts.
        if (n <= 0) {
            write(pending.size);
            if (n < 0) io::read_error(error);
            return wrote;
        }
        if (from == input::never_waits && static_cast<std::size_t>(n) < read_size) {
            write(pending.size);
            return stream(last_was_break) || wrote;
        }
        if (pending.size >= read_size - into_block) write(read_size - into_block);
    }
}

}  // namespace lfsqueeze::copy
