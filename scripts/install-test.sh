#!/usr/bin/env bash
# The install, from a build folder whose program and pages are built:
#   scripts/install-test.sh <build folder> <mime_types.txt>
# A prefix the menu entry could not carry, as `make install` is given it, is refused before
# anything is written under it. An install into a fresh home makes GIO's "Open With" (`gio mime`)
# offer Tovik for every type of the list, and leaves a type's double-click to the program a
# defaults list names for it, the user's own or the desktop's; a type no list names opens with
# Tovik (as README.md says).
set -euo pipefail

build=$(realpath "$1")
types=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install-test: $*" >&2; exit 1; }

# Every character the menu entry's Exec line or the Nautilus script would have to escape, each
# given to `make install`, which hands the prefix on as it was given (make reads `$p` in a value
# as a variable of its own); the install it prints is then run on this build.
repo=$(cd "$(dirname "$0")/.." && pwd)
for bad in 'bad%prefix' "it's" 'a"b' 'bad$prefix' 'a$(HOME)b' 'a`b' 'a\b'; do
  prefix="$work/refused/$bad"
  line=$(make -s -n -C "$repo" install PREFIX="$prefix" | grep -F -- 'cmake --install ') ||
    fail "make install PREFIX=$prefix runs no install"
  eval "given=(${line#*--prefix })"
  [ "${given[*]}" = "$prefix" ] || fail "make install PREFIX=$prefix installs into ${given[*]}"
  if cmake --install "$build" --prefix "${given[0]}" >"$work/refused.log" 2>&1; then
    fail "the prefix $prefix was taken"
  fi
  if [ -e "$prefix" ]; then fail "the refused prefix $prefix holds: $(find "$prefix")"; fi
  grep -q 'CMake Error at .*install_prefix.cmake' "$work/refused.log" ||
    fail "the prefix $prefix was refused for another reason: $(cat "$work/refused.log")"
done

# A fresh home, whose desktop has another picture viewer installed for every user. The viewer
# lies in a system data folder of the test's own, ahead of the machine's.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_DIRS="$work/xdg" XDG_DATA_DIRS="$work/system:/usr/share"
export XDG_CURRENT_DESKTOP=XFCE LC_ALL=C.UTF-8
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CONFIG_DIRS" "$work/system/applications"
printf '[Desktop Entry]\nType=Application\nName=Viewer\nExec=true %%f\nMimeType=image/png;\n' \
  >"$work/system/applications/viewer.desktop"
update-desktop-database -q "$work/system/applications"

cmake --install "$build" --prefix "$HOME/.local" >"$work/install.log" 2>&1 ||
  fail "the install failed: $(cat "$work/install.log")"
[ -f "$XDG_DATA_HOME/applications/mimeinfo.cache" ] || fail "the install wrote no MIME cache"

# Each file manager's action shows "Convert with Tovik", under the key each one labels its menu
# item with (PCManFM labels a file-manager action with its tooltip, the others with its name).
# A key's value in one group of a desktop file.
desktop_value() { # file group key
  awk -v group="[$2]" -v key="$3" '
    /^\[/ { inside = ($0 == group) }
    inside && index($0, key "=") == 1 { print substr($0, length(key) + 2) }' "$1"
}
while IFS='|' read -r file group keys; do
  [ -f "$XDG_DATA_HOME/$file" ] || fail "the install wrote no $file"
  for key in $keys; do
    label=$(desktop_value "$XDG_DATA_HOME/$file" "$group" "$key")
    [ "$label" = "Convert with Tovik" ] || fail "$file shows its $key as \"$label\""
  done
done <<'EOF'
file-manager/actions/tovik-convert.desktop|Desktop Entry|Name Tooltip
nemo/actions/tovik-convert.nemo_action|Nemo Action|Name
kio/servicemenus/tovik-convert.desktop|Desktop Action convert|Name
EOF

# The default `gio mime` names for a type, and whether it offers Tovik among the choices.
default_for() { gio mime "$1" | sed -n 's/^Default application for .*: //p'; }
offers_tovik() {
  gio mime "$1" | sed -n '/^Recommended applications:/,$p' | grep -qx $'\tapp.tovik.desktop.desktop'
}

while read -r type; do
  case $type in '' | '#'*) continue ;; esac
  offers_tovik "$type" || fail "Open With does not offer Tovik for $type: $(gio mime "$type")"
done <"$types"

# Without a defaults list the first program found for a type is its default, and the user's
# own folder is looked in first.
[ "$(default_for image/png)" = app.tovik.desktop.desktop ] ||
  fail "with no defaults list, image/png opens with $(default_for image/png)"

# A defaults list naming the viewer for pictures keeps them the viewer's: the user's own, the
# desktop's in the configuration folders, the desktop's in the data folders.
for list in "$XDG_CONFIG_HOME/mimeapps.list" "$XDG_CONFIG_DIRS/xfce-mimeapps.list" \
            "$work/system/applications/xfce-mimeapps.list"; do
  printf '[Default Applications]\nimage/png=viewer.desktop\n' >"$list"
  [ "$(default_for image/png)" = viewer.desktop ] ||
    fail "with $list, image/png opens with $(default_for image/png)"
  offers_tovik image/png || fail "with $list, Open With does not offer Tovik: $(gio mime image/png)"
  rm "$list"
done
echo "install-test: passed"
