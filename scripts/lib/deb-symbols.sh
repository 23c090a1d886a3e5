# Sourced by scripts/test-deb and scripts/test-arm64: checks the symbols file
# in libsolvic1's control area against the library the package holds.
#
#   check_deb_symbols DEB LIBDIR VERSION WORK [NM]
#
# DEB is the libsolvic1 package, LIBDIR the library's directory in it
# (usr/lib/<triplet>), VERSION the project's version, WORK a scratch
# directory, NM the nm that reads the package's architecture (default nm).
# The file must be the one dpkg-gensymbols would write: the header line, the
# package that builds against it, then one " NAME@Base VERSION" line for each
# function the library exports and for nothing else, each with a plain
# upstream version (no Debian revision) that is not later than this one. An
# export without its line fails: packages built against it would get a
# dependency too weak for the function they call.
check_deb_symbols() {
  local deb=$1 libdir=$2 version=$3 work=$4 nm=${5:-nm}
  local control="$work/symbols-control" tree="$work/symbols-tree"
  rm -rf "$control" "$tree"
  dpkg-deb -e "$deb" "$control"
  dpkg-deb -x "$deb" "$tree"
  local symbols="$control/symbols"
  [ -f "$symbols" ] || fail "libsolvic1 has no symbols file in its control area (dpkg-deb -e)"
  [ "$(head -1 "$symbols")" = "libsolvic.so.1 libsolvic1 #MINVER#" ] ||
    fail "libsolvic1's symbols file does not start with \"libsolvic.so.1 libsolvic1 #MINVER#\""
  grep -qx '\* Build-Depends-Package: libsolvic-dev' "$symbols" ||
    fail "libsolvic1's symbols file does not name libsolvic-dev as its Build-Depends-Package"
  local strays
  strays=$(tail -n +2 "$symbols" | grep -v '^\* Build-Depends-Package: ' |
    grep -Ev '^ [A-Za-z_][A-Za-z0-9_]*@Base [0-9]+\.[0-9]+\.[0-9]+$' || true)
  [ -z "$strays" ] ||
    fail "libsolvic1's symbols file has lines that are no \" NAME@Base X.Y.Z\": $strays"
  local name symbol_version
  while read -r name symbol_version; do
    dpkg --compare-versions "$symbol_version" le "$version" ||
      fail "libsolvic1's symbols file gives $name the version $symbol_version, later than $version"
  done < <(sed -n 's/^ \([^@]*\)@Base \(.*\)$/\1 \2/p' "$symbols")

  local library="$tree/$libdir/libsolvic.so.1"
  [ -f "$library" ] || fail "libsolvic1 holds no $libdir/libsolvic.so.1"
  "$nm" -D --defined-only --format=posix "$library" | awk '{print $1}' | sort \
    >"$work/symbols.exported"
  [ -s "$work/symbols.exported" ] || fail "$nm finds no exports in the packaged libsolvic.so.1"
  sed -n 's/^ \([^@]*\)@Base .*$/\1/p' "$symbols" | sort >"$work/symbols.listed"
  if ! diff "$work/symbols.exported" "$work/symbols.listed" >"$work/symbols.diff"; then
    sed -n -e 's/^< /  exported, not in the symbols file: /p' \
      -e 's/^> /  in the symbols file, not exported: /p' "$work/symbols.diff" >&2
    fail "libsolvic1's symbols file does not list exactly the library's exports (above);" \
      "a new export gets a line in cmake/debian/libsolvic1.symbols with the version that adds it"
  fi
  echo "libsolvic1's symbols file: $(wc -l <"$work/symbols.listed") exports, each with its version"
}
