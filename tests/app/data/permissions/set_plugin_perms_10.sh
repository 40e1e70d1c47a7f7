#!/bin/bash
export LANG=C.UTF-8
export LC_ALL=C.UTF-8
export PATH=/usr/bin:/bin:/usr/sbin:/sbin
umask 022
REAL_USER=
for id in "$PKEXEC_UID" "$SUDO_UID"; do
    case "$id" in ''|*[!0-9]*) continue ;; esac
    REAL_USER=$(getent passwd "$id" | cut -d: -f1)
    [ -n "$REAL_USER" ] && break
done
[ -z "$REAL_USER" ] && REAL_USER="root"
if [ "$REAL_USER" != "root" ]; then
    REAL_USER_HOME=$(getent passwd "$REAL_USER" | cut -d: -f6)
else
    REAL_USER_HOME="${HOME:-/root}"
fi
case "$REAL_USER_HOME" in /*) ;; *) REAL_USER_HOME= ;; esac
LOGDIR="$REAL_USER_HOME/Library/Logs"
LOGFILE="$LOGDIR/stowbay_sh_log.txt"
as_user() { if [ "$REAL_USER" != "root" ]; then runuser -u "$REAL_USER" -- "$@"; else "$@"; fi; }
if [ -n "$REAL_USER_HOME" ]; then
    as_user mkdir -p "$LOGDIR" 2>/dev/null
    printf '%s\n' "=== Plugin permissions script start ===" "User: $(whoami)" "Real User: $REAL_USER" "Real Home: $REAL_USER_HOME" | as_user tee "$LOGFILE" >/dev/null 2>&1
fi
echo "=== Plugin permissions script start ==="
echo "User: $(whoami)"
echo "Real User: $REAL_USER"
echo "PWD: $(pwd)"
echo "PATH: $PATH"
own_tree() { [ -d "$2" ] && [ ! -L "$2" ] && find -P "$2" -xdev \( -type d -o -type f -links 1 \) -execdir chown -h "$1" -- {} +; }
mode_tree() { [ -d "$2" ] && [ ! -L "$2" ] && $1 find -P "$2" -xdev \( -type d -o -type f -links 1 \) -execdir chmod u=rwX,go=rX -- {} +; }
if [ -d '/Library/Audio/Plug-Ins/VST' ] && [ ! -L '/Library/Audio/Plug-Ins/VST' ]; then chown -h "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST'; chmod 775 '/Library/Audio/Plug-Ins/VST'; fi
if [ -d '/Library/Audio/Plug-Ins/VST3' ] && [ ! -L '/Library/Audio/Plug-Ins/VST3' ]; then chown -h "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST3'; chmod 775 '/Library/Audio/Plug-Ins/VST3'; fi
if [ -d '/Library/Application Support/Avid/Audio/Plug-Ins' ] && [ ! -L '/Library/Application Support/Avid/Audio/Plug-Ins' ]; then chown -h "$REAL_USER":'sudo' '/Library/Application Support/Avid/Audio/Plug-Ins'; chmod 775 '/Library/Application Support/Avid/Audio/Plug-Ins'; fi
if [ -d '/Library/Audio/Plug-Ins/Components' ] && [ ! -L '/Library/Audio/Plug-Ins/Components' ]; then chown -h "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/Components'; chmod 775 '/Library/Audio/Plug-Ins/Components'; fi
if [ -d '/Users/Shared/Documents' ] && [ ! -L '/Users/Shared/Documents' ]; then chown -h "$REAL_USER":'sudo' '/Users/Shared/Documents'; chmod 775 '/Users/Shared/Documents'; fi
as_user mkdir -p '/Users/Shared/Documents/Brenmoor'
own_tree "$REAL_USER":'sudo' '/Users/Shared/Documents/Brenmoor'; mode_tree as_user '/Users/Shared/Documents/Brenmoor'
if [ -n "$REAL_USER_HOME" ]; then
  USER_DATA="$REAL_USER_HOME"'/Library/Application Support/Brenmoor'
  as_user mkdir -p "$USER_DATA"
  mode_tree as_user "$USER_DATA"
fi
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST/Jo'\''s Synth.vst'; mode_tree as_user '/Library/Audio/Plug-Ins/VST/Jo'\''s Synth.vst'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST/A.vst'; mode_tree as_user '/Library/Audio/Plug-Ins/VST/A.vst'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST/Ünïcödé Synth.vst'; mode_tree as_user '/Library/Audio/Plug-Ins/VST/Ünïcödé Synth.vst'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST/A.vst'; mode_tree as_user '/Library/Audio/Plug-Ins/VST/A.vst'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST3/Jo'\''s Synth.vst3'; mode_tree as_user '/Library/Audio/Plug-Ins/VST3/Jo'\''s Synth.vst3'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST3/A.vst3'; mode_tree as_user '/Library/Audio/Plug-Ins/VST3/A.vst3'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST3/Ünïcödé Synth.vst3'; mode_tree as_user '/Library/Audio/Plug-Ins/VST3/Ünïcödé Synth.vst3'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/VST3/A.vst3'; mode_tree as_user '/Library/Audio/Plug-Ins/VST3/A.vst3'
own_tree "$REAL_USER":'sudo' '/Library/Application Support/Avid/Audio/Plug-Ins/Jo'\''s Synth.aaxplugin'; mode_tree as_user '/Library/Application Support/Avid/Audio/Plug-Ins/Jo'\''s Synth.aaxplugin'
own_tree "$REAL_USER":'sudo' '/Library/Application Support/Avid/Audio/Plug-Ins/A.aaxplugin'; mode_tree as_user '/Library/Application Support/Avid/Audio/Plug-Ins/A.aaxplugin'
own_tree "$REAL_USER":'sudo' '/Library/Application Support/Avid/Audio/Plug-Ins/Ünïcödé Synth.aaxplugin'; mode_tree as_user '/Library/Application Support/Avid/Audio/Plug-Ins/Ünïcödé Synth.aaxplugin'
own_tree "$REAL_USER":'sudo' '/Library/Application Support/Avid/Audio/Plug-Ins/A.aaxplugin'; mode_tree as_user '/Library/Application Support/Avid/Audio/Plug-Ins/A.aaxplugin'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/Components/Jo'\''s Synth.component'; mode_tree as_user '/Library/Audio/Plug-Ins/Components/Jo'\''s Synth.component'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/Components/A.component'; mode_tree as_user '/Library/Audio/Plug-Ins/Components/A.component'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/Components/Ünïcödé Synth.component'; mode_tree as_user '/Library/Audio/Plug-Ins/Components/Ünïcödé Synth.component'
own_tree "$REAL_USER":'sudo' '/Library/Audio/Plug-Ins/Components/A.component'; mode_tree as_user '/Library/Audio/Plug-Ins/Components/A.component'
exit 0