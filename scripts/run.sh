#!/usr/bin/env bash
# Installs what is missing, builds the suite, makes its default data and
# starts the main program.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHARNET_TESTS=OFF
cmake --build "$here/build/release"
bin="$here/build/release/bin"
"$here/scripts/make-data.sh" "$bin"
# The wizard libraries are registered in the registry store, as an installer
# would, so that the console finds them by class id. Registering again is
# harmless.
if [ -x "$bin/RegServer" ]; then
  "$bin/RegServer" "$bin/Kestrin.so" "$bin/Sorvane.so"
fi
for program in Console Pendrick; do
  if [ -x "$bin/$program" ]; then
    # Without a display Qt aborts with a long message about plugins.
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
      echo "Built $bin/$program, but there is no graphical session to start it in" \
        "(DISPLAY is not set). Run this again from a desktop session." >&2
      exit 1
    fi
    echo "Starting $program"
    if [ "$program" = Pendrick ]; then
      echo "Pendrick has no window: it shows an icon in the notification area. Ctrl+C here ends it."
    fi
    exec "$bin/$program"
  fi
done
echo "Built the libraries in $here/build/release; no program of the suite is built yet."
