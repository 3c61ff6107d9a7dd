#!/bin/sh
# Runs a test program as an unprivileged user: root ignores file and folder
# permissions, so the checks that depend on them only really run this way.
# Exit code 77 tells CTest the run was skipped.
if [ "$(id -u)" -ne 0 ]; then
    exec "$@"
fi
if ! setpriv --reuid=65534 --regid=65534 --clear-groups test -x "$1"; then
    echo "übersprungen: der Benutzer nobody kann $1 nicht ausführen"
    exit 77
fi
exec setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp "$@"
