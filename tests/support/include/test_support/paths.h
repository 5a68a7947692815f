// Where the harness lives, for tests that run its scripts or helper programs.
#pragma once
#include <string>

namespace tolve::test {

std::string source_dir();   // the repository's top folder
std::string harness_dir();  // tests/harness
// True when this process runs inside tests/harness/isolate (the test names reach loopback).
bool in_test_namespace();

}  // namespace tolve::test
