# Sourced by the scripts that build what the Debian packages ship (the
# release, test-deb, test-arm64 and CI's Release build): exports CFLAGS,
# CXXFLAGS and LDFLAGS as a Debian package build has them, from
# dpkg-buildflags with every hardening feature on (stack protector, fortify,
# format checks, RELRO and immediate binding), and adds the two that Debian 12's
# dpkg-buildflags does not give yet: stack clash protection and, on x86,
# control-flow protection. CMake reads the variables at the first configure
# of a build directory. A user's own build is not touched: only these
# scripts source this file.
#
#   package_flags ARCH    ARCH is a Debian architecture: amd64, arm64, ...
#
# The build type's optimization stays (-O3 for Release), and there is no
# debug information (-g), since the packages are shipped stripped and with
# no -dbgsym. dpkg-buildflags' own -ffile-prefix-map is left out: it maps the
# directory it runs in, and the release maps its tree itself.

package_flags() {
  local arch=$1 flag compile="" cppflags ldflags
  command -v dpkg-buildflags >/dev/null || {
    echo "package-flags: dpkg-buildflags is missing (apt-get install dpkg-dev)" >&2
    return 1
  }
  export DEB_BUILD_MAINT_OPTIONS=hardening=+all
  for flag in $(DEB_HOST_ARCH=$arch dpkg-buildflags --get CXXFLAGS); do
    case "$flag" in
      -g | -O[0-9s] | -ffile-prefix-map=*) ;;
      *) compile+=" $flag" ;;
    esac
  done
  cppflags=$(DEB_HOST_ARCH=$arch dpkg-buildflags --get CPPFLAGS)
  ldflags=$(DEB_HOST_ARCH=$arch dpkg-buildflags --get LDFLAGS)
  compile+=" $cppflags -fstack-clash-protection"
  case "$arch" in
    amd64 | i386) compile+=" -fcf-protection" ;;
  esac
  compile=${compile# }
  # Anything the caller set already comes after, so that it can add to these.
  export CFLAGS="$compile${CFLAGS:+ $CFLAGS}"
  export CXXFLAGS="$compile${CXXFLAGS:+ $CXXFLAGS}"
  export LDFLAGS="$ldflags${LDFLAGS:+ $LDFLAGS}"
}
