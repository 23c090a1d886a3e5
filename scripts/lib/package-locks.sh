# Sourced by the scripts that install or remove Debian packages
# (scripts/install-deps, scripts/test-release). Another apt-get or dpkg at
# work (as on a freshly booted machine, whose daily update starts with it)
# holds the package system's locks, and apt-get would fail at once:
#
#   wait_for_package_locks CALLER
#
# waits until no process holds them, up to SOLVIC_APT_LOCK_WAIT seconds
# (default 600), saying so once; it fails with status 100 (apt-get's own) if
# they are still held then. As another apt-get may take the lock between
# this wait and the next one's start, apt-get is given the same patience:
#
#   apt-get "${package_lock_wait[@]}" install ...
#
# (or `DPkg::Lock::Timeout` in an APT_CONFIG file, for a command line that
# runs as the README gives it). CALLER names the script in its messages.

package_lock_wait=(-o "DPkg::Lock::Timeout=${SOLVIC_APT_LOCK_WAIT:-600}")

# The processes holding a POSIX lock on FILE, from /proc/locks (dpkg and apt
# lock with fcntl, which flock(1) cannot see).
package_lock_holders() {
  local inode
  inode=$(stat -c %i "$1" 2>/dev/null) || return 0
  awk -v inode="$inode" '{ split($6, id, ":"); if (id[3] == inode) print $5 }' /proc/locks |
    sort -u | tr '\n' ' '
}

wait_for_package_locks() {
  local caller=$1 limit=${SOLVIC_APT_LOCK_WAIT:-600} waited=0 said=0 holders lock
  while :; do
    holders=""
    for lock in /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
      /var/cache/apt/archives/lock; do
      holders+=$(package_lock_holders "$lock")
    done
    [ -n "$holders" ] || return 0
    if [ $said -eq 0 ]; then
      echo "$caller: waiting for another apt-get or dpkg (process ${holders% }) to finish," \
        "up to $limit seconds"
      said=1
    fi
    if [ $waited -ge "$limit" ]; then
      echo "$caller: the package system is still locked by process ${holders% } after" \
        "$limit seconds" >&2
      return 100
    fi
    sleep 2
    waited=$((waited + 2))
  done
}
