#pragma once
// File permissions do not stop root, and the test machines run as root: a
// check that a read-only place refuses a write runs its attempt in a child
// process under an unprivileged user when the tests run as root.

#include <functional>

namespace tavrin::test {

// Runs attempt() and returns its result: in a forked child switched to an
// unprivileged user (its exit status) when running as root, else directly.
// A child that cannot drop its privileges or ends abnormally gives -1.
int runUnprivileged(const std::function<int()> &attempt);

} // namespace tavrin::test
