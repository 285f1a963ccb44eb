#!/usr/bin/env bash
# Installs what is missing, builds Tabulix with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-test/, and runs every test.
# Exits non-zero when the build or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build_type="${TABULIX_TEST_BUILD_TYPE:-RelWithDebInfo}"
# Warnings are errors here, so that none creeps back into any build.
cmake -S . -B build-test -DCMAKE_BUILD_TYPE="$build_type" -DTABULIX_SANITIZE=ON -DTABULIX_WERROR=ON
cmake --build build-test -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
# glibc keeps some locale data for the life of the process; see the file.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
cd build-test
ctest --output-on-failure -j2 --no-tests=error
