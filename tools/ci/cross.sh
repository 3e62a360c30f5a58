#!/usr/bin/env bash
# ./dev cross: build the module, the development host, the tools and the tests
# for the appliance (aarch64) with Debian's cross toolchain, check the arm64
# module's exports, run the test suite under qemu-user, then build the arm64
# Debian packages with dpkg-buildpackage -a arm64, run lintian and
# hardening-check on them and probe them from an unpacked root.
#
# Needs Debian 12 and root the first time (it adds the arm64 architecture and
# installs the cross toolchain, qemu-user and the arm64 development packages,
# only those that are missing).  Builds into build-cross/ (or
# QUORVANE_CROSS_BUILD_DIR); the packages land in build-cross/pkg/.  Each step
# prints its time; a summary ends the run.
set -euo pipefail

# shellcheck source=tools/ci/lib.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
build=$(work_dir "${QUORVANE_CROSS_BUILD_DIR:-build-cross}")
overlay=$build/arm64-overlay
ctest_jobs=${QUORVANE_CROSS_CTEST_JOBS:-$jobs}

# shellcheck source=tools/ci/deb.sh
. "$here/tools/ci/deb.sh"

# The arm64 packages are Multi-Arch: same, so they install beside the amd64
# ones that ./dev test uses.  nlohmann-json3-dev is architecture-independent.
# pkg-config:arm64 gives aarch64-linux-gnu-pkg-config, which the package
# build's CMake uses.
packages="$(packages_for build tests deb cross) nlohmann-json3-dev $(packages_for_arch arm64 devhost tools tests)"

# ACE's packages are not Multi-Arch: installing libace-7.0.8:arm64 would
# remove the amd64 libace-7.0.8 and libace-dev that the native build uses.
# Their arm64 .debs are unpacked into the build directory instead, with an
# ACE.pc that points there (the packaged one says /usr/lib, which only a
# native build can use), and the runtime package's control files in
# DEBIAN/, whose shlibs file gives the package build's dpkg-shlibdeps the
# dependency an installed libace-7.0.8:arm64 would give.
make_overlay() {
  local pc=$overlay/usr/lib/aarch64-linux-gnu/pkgconfig/ACE.pc
  [ -f "$pc" ] && [ -f "$overlay/usr/include/ace/ACE.h" ] && [ -f "$overlay/DEBIAN/shlibs" ] && return 0
  rm -rf "$overlay" "$build/arm64-debs"
  mkdir -p "$build/arm64-debs"
  (cd "$build/arm64-debs" && apt-get download -q -o APT::Sandbox::User=root libace-dev:arm64 libace-7.0.8:arm64 >/dev/null)
  for deb in "$build"/arm64-debs/*.deb; do
    dpkg -x "$deb" "$overlay"
  done
  dpkg-deb -e "$build"/arm64-debs/libace-7.0.8_*_arm64.deb "$overlay/DEBIAN"
  sed -i -e "s|^prefix=.*|prefix=$overlay/usr|" -e 's|^exec_prefix=.*|exec_prefix=${prefix}|' \
    -e 's|^libdir=.*|libdir=${prefix}/lib/aarch64-linux-gnu|' -e 's|^includedir=.*|includedir=${prefix}/include|' \
    "$pc"
}

begin "packages (cross toolchain, qemu-user, arm64 libraries)"
# shellcheck disable=SC2086 # package names are words
ensure_packages $packages
end

begin "ACE for arm64 (unpacked into $build/arm64-overlay)"
make_overlay
end

# Configured every time (a few seconds), so that a build directory made by an
# older version of this script gets today's settings.
begin "configure $build"
cmake -S . -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/aarch64-linux-gnu.cmake" \
  -DQUORVANE_ARM64_OVERLAY="$overlay" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_LIBDIR=lib/aarch64-linux-gnu \
  -DQUORVANE_BENCHMARKS=OFF >/dev/null
end

begin "build (aarch64, $jobs jobs)"
cmake --build "$build" -j "$jobs"
end

begin "exports of the arm64 module"
aarch64-linux-gnu-readelf -h "$build/lib/libquorvane.so" | grep -E "Class|Machine"
exported=$(aarch64-linux-gnu-nm -D --defined-only "$build/lib/libquorvane.so")
printf '%s\n' "$exported"
# The two factories, as functions (T), and nothing else at all: no other
# function (T, W, i), and no data either.
factories=$'T _make_JSON_RPC_Quorvane_Login_Handler\nT _make_Quorvane_Instance_Handler'
if [ "$(awk '{ print $2, $3 }' <<<"$exported" | sort)" != "$factories" ]; then
  echo "the arm64 module must export its two factories and nothing else" >&2
  exit 1
fi
echo "only the two factories are exported"
end

# Left out under emulation, each for a reason of its own:
#  fault_soak_test  gives every login a 2 s total timeout, a budget set for
#                   native speed: under qemu (8 login threads and 8 emulators,
#                   all emulated, on 2 cores) a login can need longer and end
#                   as "timed out" instead of with its fault's error, and its
#                   2,000 logins take many minutes.  Its resident-size check
#                   would also measure the emulator.  ./dev test and
#                   ./dev check run it natively.
excluded='^(fault_soak_test)$'

begin "tests under qemu-aarch64"
ctest --test-dir "$build" -j "$ctest_jobs" --output-on-failure -E "$excluded" "$@"
end

begin "arm64 Debian packages (dpkg-buildpackage -a arm64 in $build/pkg/src)"
# The build profile pkg.quorvane.ace-overlay takes ACE from the overlay
# (debian/rules); every other build dependency is installed for arm64.
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
deb_source_copy "$build/pkg/src"
# CC and CXX name the cross compilers for dpkg-architecture's check; debhelper
# hands CMake the same ones.
QUORVANE_ACE_OVERLAY=$overlay CC=aarch64-linux-gnu-gcc CXX=aarch64-linux-gnu-g++ deb_build "$build/pkg/src" --host-arch=arm64 --build-profiles=pkg.quorvane.ace-overlay
deb_summary "$build"/pkg/*_"$version"_arm64.deb
module_deb=$build/pkg/quorvane-module_${version}_arm64.deb
devhost_deb=$build/pkg/quorvane-devhost_${version}_arm64.deb
end

begin "lintian on the arm64 packages"
deb_lintian "$build/pkg/quorvane_${version}_arm64.changes"
end

begin "hardening-check on the arm64 packages"
deb_hardening arm64 "$module_deb" "$devhost_deb"
end

begin "quorvane-host probe from the unpacked arm64 packages, under qemu"
root=$(mktemp -d -t quorvane-arm64-root.XXXXXX)
trap 'rm -rf "$root"' EXIT
dpkg -x "$module_deb" "$root"
dpkg -x "$devhost_deb" "$root"
# The unpacked quorvane-host must find the development host and the module
# relative to itself (LD_DEBUG=files names what the loader opens); ACE comes
# from the overlay, as the appliance has its own.
probe=$(cd "${TMPDIR:-/tmp}" && qemu-aarch64 -E "LD_LIBRARY_PATH=$overlay/usr/lib/aarch64-linux-gnu" -E LD_DEBUG=files \
  "$root/usr/bin/quorvane-host" probe 2>"$root.err") || { cat "$root.err" >&2; exit 1; }
printf '%s\n' "$probe"
grep -q '"name": *"Quorvane_Proxy"' <<<"$probe" || deb_fail "the arm64 packages' probe reported no Quorvane_Proxy"
loaded=$(grep -o '/[^ ]*/libquorvane[-a-z]*\.so' "$root.err" | xargs -r realpath -m | sort -u)
rm -f "$root.err"
expected=$(realpath -m "$root/usr/lib/aarch64-linux-gnu/quorvane-devhost/libquorvane-devhost.so" \
  "$root/usr/lib/aarch64-linux-gnu/quorvane/libquorvane.so" | sort -u)
[ "$loaded" = "$expected" ] || deb_fail "probe loaded $(echo $loaded), not the unpacked $(echo $expected)"
printf 'loaded %s\n' $loaded
end

say "done; step times:"
step_times
