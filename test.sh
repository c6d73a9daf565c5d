#!/usr/bin/env bash
# Sets up the machine, builds everything with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (build-test), and runs every test under them.
# QV_OPTIMISED=1 builds and tests the optimised configuration players run instead, with the
# system's g++ (build-release), so that CI builds the whole tree with both compilers.
# QV_TSAN=1 builds the ThreadSanitizer configuration with clang (build-tsan): the game, the test
# programs that hold the threaded tests and the game's content; without arguments it runs those
# tests (the resource loader, the mixer and its audio thread, the screenshot writer, the texture
# hand-over and a recorded dive in the whole game), with arguments the tests they name. The GL
# driver's own calls to the functions the sanitizer watches are left out through tests/tsan.supp;
# any report fails the test. The programs hold only the threaded tests' files (tests/CMakeLists.txt).
# QV_BUILD_ONLY=1 stops after the build (CI builds the next tree while this one's tests run).
# QV_CONTENT_FROM=<tree> copies the game's generated content from another built tree of these
# sources instead of making it again (CI's second and third trees).
# Warnings are errors here (QV_WERROR), so a build that warns fails in CI.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/setup.sh
launcher=()
# The compiler cache takes paths below this tree relative to it, so another clone of the tree (CI's)
# finds what this one compiled.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}" CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
targets=()
if [ "${QV_OPTIMISED:-0}" = 1 ]; then
  dir=build-release
  # Line tables and functions (-g1), not every variable: enough for a crash's backtrace, and the
  # tree compiles in about a tenth less time (CI builds it from nothing beside another tree).
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_SANITIZE=OFF -DQV_TESTS=ON -DQV_WERROR=ON \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DQV_CONTENT_FROM="${QV_CONTENT_FROM:-}" "${launcher[@]}"
elif [ "${QV_TSAN:-0}" = 1 ]; then
  dir=build-tsan
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DQV_TSAN=ON -DQV_TESTS=ON -DQV_WERROR=ON \
    -DQV_CONTENT_FROM="${QV_CONTENT_FROM:-}" "${launcher[@]}"
  # Only the programs that hold the threaded tests: the tree builds beside other work in CI.
  targets=(--target quorvane game_content test_core test_resource test_render test_audio test_app test_ui
    test_shell)
else
  dir=build-test
  # Named on the command line rather than through CC and CXX, which a tree configured before
  # with another compiler would ignore: a changed compiler makes cmake start the tree afresh.
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON -DQV_WERROR=ON \
    -DQV_CONTENT_FROM="${QV_CONTENT_FROM:-}" "${launcher[@]}"
fi
cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
[ "${QV_BUILD_ONLY:-0}" = 1 ] && exit 0
# What the tests and the programs they start cache (the GL driver's shaders above all) stays in the
# build's folder, out of the user's cache; set after the build, so the compiler cache stays put.
export XDG_CACHE_HOME="$PWD/$dir/cache" MESA_SHADER_CACHE_DIR="$PWD/$dir/cache"
# The software GL driver draws each game's frames on as many threads as the machine has processors:
# a game on its real clock then takes four of them at its 80 frames a second, and the suite runs many
# games side by side. Two threads a game leave every test the same frames and keep the machine from
# being asked for several times what it has.
export LP_NUM_THREADS="${LP_NUM_THREADS:-2}"
# intercept_tls_get_addr=0: up to LLVM 16 the runtime takes some dynamic TLS blocks of the GL
# driver's threads for an older glibc's layout, and its leak scan at exit then dies in its own
# tracer ("Tracer caught signal 11") with no leak found, failing a game that ended cleanly.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ "${QV_TSAN:-0}" = 1 ]; then
  # A report does not stop the program (the rest of the run may show more) but fails it at its
  # exit, the game started by a session test included.
  export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp:halt_on_error=0:exitcode=66:second_deadlock_stack=1:history_size=4"
  if [ $# -eq 0 ]; then
    threaded=(
      '^ManagerTest\.'                                  # the resource loader thread
      '^(AllocMain\.PoolsUnderConcurrentUse|WorkerPool\.)' # the allocator's lock, the raster workers
      '^(AudioThreads|Music|Voices|DiskOutput)\.'        # the mixer, its audio thread, the music thread
      '^(ContainedSound|SandboxLanes)\.'                # sounds decoded in their lane beside the pictures'
      '^(UploadQueueTest|TextureTest|ContainedDecoder)\.' # textures between the loader, its decoders and the renderer
      '^LoadingPictures\.'                              # sprites given pictures still loading
      'Screenshot'                                      # the screenshot writer beside the loader
      '^DiveEndToEnd\.ARecordedDiveEndsTheSameOnOpenGL$' # a recorded dive, whole game
      '^RealClockStart\.'                               # dive starts and the level card on the real clock
    )
    set -- -R "$(IFS='|'; echo "${threaded[*]}")"
  fi
fi
cd "$dir"
ctest --output-on-failure -j"$(nproc)" "$@"
