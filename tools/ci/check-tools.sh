#!/usr/bin/env bash
# Every tool CI needs is there; names each one that is missing.
set -euo pipefail
missing=
for tool in cmake ctest make g++ clang++ faketime crashmail crashwrite groff mandoc man \
            x86_64-w64-mingw32-g++-posix wine wineboot od /usr/bin/time binkd logrotate \
            systemd-analyze flock setpriv setfacl runuser dpkg-buildpackage dh lintian dpkg-deb; do
  command -v "$tool" >/dev/null || missing="$missing $tool"
done
[ -e /usr/src/googletest/CMakeLists.txt ] || missing="$missing googletest-sources(googletest)"
[ -e /usr/include/gtest/gtest.h ] || missing="$missing gtest-headers(libgtest-dev)"
if [ -n "$missing" ]; then
  echo "missing:$missing" >&2
  exit 1
fi
echo "all tools there"
