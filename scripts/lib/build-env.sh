# Sourced by the build and test scripts: job counts from the processors this
# process may use, and ccache for every compile when it is installed.
#
#   JOBS        compilers at once (default: the processors, nproc)
#   TEST_JOBS   tests at once (default: three a processor, since most of
#               them wait for the virtual unit, a browser, wine or qemu)
#   UNITY=1     unity builds (solvic_unity, for -DCMAKE_UNITY_BUILD)
#   UNITY=tests only the test programs as unity builds; the library and the
#               programs compiled one file at a time, as they ship
#               (solvic_unity_tests, for -DSOLVIC_UNITY_TESTS)
#   SOLVIC_CCACHE=0   compile without ccache
#
# ccache's base directory is the top of the tree and the working directory is
# left out of its hashes, so that a build in a fresh clone elsewhere, or in
# another build directory at the same depth, takes what earlier builds on
# this machine compiled.

solvic_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
solvic_cores=$(nproc)
: "${JOBS:=$solvic_cores}"
: "${TEST_JOBS:=$((solvic_cores * 3))}"
export JOBS TEST_JOBS
# UNITY=1: each target's sources compiled together in a few large units.
solvic_unity=$([ "${UNITY:-0}" = 1 ] && echo ON || echo OFF)
solvic_unity_tests=$([ "${UNITY:-0}" = tests ] && echo ON || echo OFF)
case "${UNITY:-0}" in
  0 | 1 | tests) ;;
  *)
    echo "UNITY is 1, tests or 0, not ${UNITY}" >&2
    exit 2
    ;;
esac

if [ "${SOLVIC_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$solvic_root}
  export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}
fi
