#!/usr/bin/env bash
# Runs the tests' window manager (openbox) on $DISPLAY in the foreground, with its
# configuration and everything it writes in FOLDER, so that nothing of the user's own
# desktop is read or changed. It is ready once `xdotool get_num_desktops` succeeds.
#   scripts/window-manager.sh FOLDER
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder=${1:?usage: window-manager.sh FOLDER}

mkdir -p "$folder/openbox" "$folder/cache" "$folder/data"
cp "$root/scripts/openbox-rc.xml" "$folder/openbox/rc.xml"
export XDG_CONFIG_HOME=$folder XDG_CACHE_HOME=$folder/cache XDG_DATA_HOME=$folder/data
exec openbox --sm-disable --config-file "$folder/openbox/rc.xml"
