#!/usr/bin/env bash
# Refuses a source tree that holds leftovers of merges, patches and editors: a patch's or a
# merge's *.orig and *.rej, backups (*~), Emacs' lock and autosave files (.#*, #*#) and Vim's
# swap files (*.swp, *.swo). Such a file is never part of the program, and a committed one hides
# that a merge was left half done. It looks at every file git tracks and every untracked file it
# does not ignore (the build folders are ignored), names each leftover and ends 1 when there is
# any; outside a git checkout it says that it could not look.
#
#   tools/leftovers_check.sh [FOLDER]     (the checkout holding FOLDER; the current folder without)
set -euo pipefail
folder=${1:-.}

if ! top=$(git -C "$folder" rev-parse --show-toplevel 2>/dev/null); then
  echo "leftovers_check.sh: $folder is not in a git checkout: not checked for leftovers of merges and editors" >&2
  exit 0
fi
leftovers=()
while IFS= read -r -d '' name; do
  case ${name##*/} in
    *.orig|*.rej|*~|.\#*|\#*\#|*.swp|*.swo) leftovers+=("$name") ;;
  esac
done < <(git -C "$top" ls-files -z --cached --others --exclude-standard)
((${#leftovers[@]} == 0)) && exit 0
echo "leftovers_check.sh: the tree holds ${#leftovers[@]} leftover(s) of merges, patches or editors; remove them (git rm those that are committed):" >&2
printf '  %s\n' "${leftovers[@]}" >&2
exit 1
