# Sourced by the Wine test scripts. copy_prefix [-l] DEST: a copy of $WINEPREFIX at DEST (-l: hard
# links). Tests running at the same time in the shared prefix create and remove files in it (their
# temporary folders); a file gone while it is copied is not needed by the copy, any other failure is.
copy_prefix() {
  local link="" errors
  if [ "$1" = "-l" ]; then link="l"; shift; fi
  errors=$(mktemp)
  if ! cp -a$link "$WINEPREFIX" "$1" 2>"$errors"; then
    if grep -v 'No such file or directory' "$errors" | grep -q .; then
      cat "$errors" >&2
      rm -f "$errors"
      return 1
    fi
  fi
  rm -f "$errors"
  [ -f "$1/system.reg" ] || { echo "copy_prefix: no Wine prefix copied to $1" >&2; return 1; }
}
