// SPDX-License-Identifier: GPL-3.0-or-later
// The standard streams may be descriptors in non-blocking mode, set so by the
// program that shares them (a shell, the other end of a pipe); a read or write
// that would wait there fails with EAGAIN instead, which is no failure.
#pragma once

namespace zx {

// After such an EAGAIN (or EWOULDBLOCK): waits until `fd` is ready for
// `events` (POLLIN or POLLOUT) or has an error or hang-up to report, which the
// read or write tried again then gives. False, errno kept, when the wait
// itself failed.
bool waitUntilReady(int fd, short events);

} // namespace zx
