#!/usr/bin/env bash
# Finds executables and shared objects the dynamic loader would refuse to
# start because their read-only-after-relocation range begins on a page that
# no loadable segment maps: the loader's mprotect of that range then fails
# with "cannot apply additional memory protection after relocation". A
# linker can lay a file out that way when a thread-local section without
# file contents opens the range and the next section's alignment pushes the
# first writable segment onto the next page.
#
#   check_relro.sh DIR...       checks every ELF file under each DIR
#   check_relro.sh --table NAME reads one file's program headers, as
#                               "readelf -lW" prints them, from stdin
# Prints one line per bad file and exits 1 if there is one.
set -euo pipefail

page=4096

# Reads "readelf -lW" output on stdin; prints the first unmapped page of the
# relro range in hex, or nothing when the range is covered.
unmapped_relro_page() {
  local -a starts=() ends=()
  local relro_va="" relro_size=""
  local type offset va pa filesz memsz rest
  while read -r type offset va pa filesz memsz rest; do
    case "$type" in
      LOAD)
        starts+=($(( (16#${va#0x} / page) * page )))
        ends+=($(( ((16#${va#0x} + 16#${memsz#0x} + page - 1) / page) * page )))
        ;;
      GNU_RELRO)
        relro_va=$((16#${va#0x}))
        relro_size=$((16#${memsz#0x}))
        ;;
    esac
  done
  [ -n "$relro_va" ] || return 0
  # The loader protects whole pages from the one holding the range's start up
  # to the last page the range fills completely.
  local first=$(( (relro_va / page) * page ))
  local last=$(( ((relro_va + relro_size) / page) * page ))
  local p i covered
  for (( p = first; p < last; p += page )); do
    covered=0
    for i in "${!starts[@]}"; do
      if (( p >= starts[i] && p < ends[i] )); then covered=1; break; fi
    done
    if (( !covered )); then printf '0x%x\n' "$p"; return 0; fi
  done
}

if [ "${1:-}" = "--table" ]; then
  bad=$(unmapped_relro_page)
  if [ -n "$bad" ]; then
    echo "${2:-stdin}: relro range starts on unmapped page $bad"
    exit 1
  fi
  exit 0
fi

[ "$#" -gt 0 ] || { echo "usage: $0 DIR... | --table NAME" >&2; exit 2; }
status=0
count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = "177ELF" ] || continue
  count=$((count + 1))
  bad=$(readelf -lW "$file" 2>/dev/null | unmapped_relro_page)
  if [ -n "$bad" ]; then
    echo "$file: relro range starts on unmapped page $bad"
    status=1
  fi
done < <(find "$@" -type f \( -name '*.so' -o -name '*.so.*' -o -perm -u+x \) \
            -not -path '*/CMakeFiles/*' -print0)
[ "$count" -gt 0 ] || { echo "no ELF file found under $*" >&2; exit 2; }
exit "$status"
