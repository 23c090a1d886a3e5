# Sourced by the scripts that fetch Debian's own source package of a
# dependency for the Windows cross build (scripts/fetch-httplib-header,
# scripts/build-mosquitto-windows).
#
#   debian_source CALLER PACKAGE WORK
#
# unpacks PACKAGE's source, Debian's patches applied, into WORK/source/ with
# `apt-get source`, from the deb-src side of the Debian mirror this machine
# uses. The package lists and the source list are WORK's own, so that no
# system file changes. CALLER names the script in its messages.

debian_source() {
  local debian_source_caller=$1 package=$2 work=$3 codename options
  command -v dpkg-source >/dev/null || {
    echo "$debian_source_caller: dpkg-source is missing (Debian: dpkg-dev)" >&2
    return 1
  }
  mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/source"

  # The deb-src twin of every Debian entry of this machine's sources (the
  # suites of its own release, on the mirror it uses), in one-line form.
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "$debian_source_caller: no VERSION_CODENAME in /etc/os-release" >&2; return 1; }
  {
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$file" ] || continue
      # One-line entries: deb [options] URI SUITE COMPONENTS...
      awk -v release="$codename" '
        $1 == "deb" {
          line = $0
          options = ""
          if (match(line, /\[[^]]*\]/)) { options = substr(line, RSTART, RLENGTH) " "; line = substr(line, 1, RSTART - 1) substr(line, RSTART + RLENGTH) }
          n = split(line, field, " ")
          if (n >= 4 && (field[3] == release || index(field[3], release "-") == 1)) {
            rest = field[4]
            for (i = 5; i <= n; i++) rest = rest " " field[i]
            print "deb-src " options field[2] " " field[3] " " rest
          }
        }' "$file"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -f "$file" ] || continue
      # deb822 stanzas: Types, URIs, Suites, Components, Signed-By.
      awk -v release="$codename" '
        function flush(   n, s, u, suites, uris, i, j, key) {
          if (types ~ /(^| )deb( |$)/ && enabled != "no") {
            n = split(suitesField, suites, " ")
            split(urisField, uris, " ")
            key = signedBy == "" ? "" : "[signed-by=" signedBy "] "
            for (i = 1; i <= n; i++)
              if (suites[i] == release || index(suites[i], release "-") == 1)
                for (j in uris) print "deb-src " key uris[j] " " suites[i] " " components
          }
          types = urisField = suitesField = components = signedBy = enabled = ""
        }
        /^[ \t]*#/ { next }
        /^[ \t]*$/ { flush(); next }
        {
          field = tolower($1); sub(/:$/, "", field); $1 = ""; sub(/^ +/, "")
          if (field == "types") types = $0
          else if (field == "uris") urisField = $0
          else if (field == "suites") suitesField = $0
          else if (field == "components") components = $0
          else if (field == "signed-by") signedBy = $0
          else if (field == "enabled") enabled = tolower($0)
        }
        END { flush() }' "$file"
    done
  } | sort -u >"$work/sources.list"
  if [ ! -s "$work/sources.list" ]; then
    echo "$debian_source_caller: no Debian $codename entry in /etc/apt/sources.list(.d)" >&2
    return 1
  fi

  options=(-o "Dir::Etc::sourcelist=$work/sources.list" -o Dir::Etc::sourceparts=-
    -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Get::List-Cleanup=0)
  # As root apt downloads as its own user, who cannot write into this cache.
  [ "$(id -u)" -ne 0 ] || options+=(-o APT::Sandbox::User=root)
  apt-get -qq "${options[@]}" update >&2
  (cd "$work/source" && apt-get -qq "${options[@]}" source "$package" >&2)
}
